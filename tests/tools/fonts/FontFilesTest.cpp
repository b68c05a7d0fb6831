// The fonts copied into the asset tree: each file the game loads opens with SDL2_ttf, is the face
// it should be, and renders the game's texts (including the display face, an OpenType CFF file
// shipped under a .ttf name).
#include <SDL.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

struct FontFile {
    const char* file;       // name under fonts/ in the asset tree
    const char* family;     // face family it must hold
    bool bold;              // whether the face is a bold weight
    const char* sample;     // a text the game shows in it
};

const FontFile kFonts[] = {
    {"arial.ttf", "Liberation Sans", false, "Tap the height position/nyou wanna blink to"},
    {"ariblk.ttf", "Liberation Sans", true, "Level Complete 100%"},
    {"autobahn_stencil.ttf", "Bebas Neue", false, "comming soon 1000c"},
};

void PrintTo(const FontFile& f, std::ostream* os) { *os << f.file; }

class FontFiles : public ::testing::TestWithParam<FontFile> {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(TTF_Init(), 0) << TTF_GetError(); }
    static void TearDownTestSuite() { TTF_Quit(); }
};

// Counts the pixels of a rendered text that are at least half opaque.
int inkedPixels(SDL_Surface* s) {
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0);
    if (!rgba) return -1;
    int count = 0;
    for (int y = 0; y < rgba->h; ++y) {
        const auto* row = static_cast<const Uint8*>(rgba->pixels) + y * rgba->pitch;
        for (int x = 0; x < rgba->w; ++x) count += row[x * 4 + 3] >= 128;
    }
    SDL_FreeSurface(rgba);
    return count;
}

TEST_P(FontFiles, OpensAsTheRightFaceAndRendersText) {
    const FontFile& f = GetParam();
    const char* assets = std::getenv("ZD_ASSETS");
    ASSERT_NE(assets, nullptr) << "ZD_ASSETS is not set";
    fs::path path = fs::path(assets) / "fonts" / f.file;
    ASSERT_TRUE(fs::exists(path)) << path << " is missing: build the zd_assets target";

    TTF_Font* font = TTF_OpenFont(path.c_str(), 38);
    ASSERT_NE(font, nullptr) << path << ": " << TTF_GetError();
    const char* family = TTF_FontFaceFamilyName(font);
    ASSERT_NE(family, nullptr);
    EXPECT_EQ(std::string(family), f.family);
    const char* style = TTF_FontFaceStyleName(font);
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(std::string(style).find("Bold") != std::string::npos, f.bold) << style;

    // Every character of the sample is in the face (no empty boxes).
    for (const char* c = f.sample; *c; ++c)
        EXPECT_TRUE(TTF_GlyphIsProvided(font, Uint16(static_cast<unsigned char>(*c)))) << "'" << *c << "'";

    SDL_Surface* text = TTF_RenderUTF8_Blended(font, f.sample, SDL_Color{255, 255, 255, 255});
    ASSERT_NE(text, nullptr) << TTF_GetError();
    EXPECT_GT(text->w, 100);
    EXPECT_GT(text->h, 20);
    EXPECT_GT(inkedPixels(text), text->w);  // real strokes, not a blank or tiny surface
    SDL_FreeSurface(text);
    TTF_CloseFont(font);
}

INSTANTIATE_TEST_SUITE_P(Assets, FontFiles, ::testing::ValuesIn(kFonts), [](const auto& i) {
    std::string n = i.param.file;
    return n.substr(0, n.find('.'));
});

}  // namespace
