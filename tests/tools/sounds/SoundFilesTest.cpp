// The sound files in the asset tree: every effect loads as an SDL2_mixer chunk of the expected
// length and every tune also loads as looping music, with the dummy audio driver.
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct SoundFile {
    const char* name;  // under raw/ in the asset tree
    bool music;
};

const SoundFile kSounds[] = {
    {"88461_jet.wav", false},      {"107788_hit1.wav", false},     {"146726_jump4.wav", false},
    {"187024_jump2.wav", false},   {"187025_jump1.wav", false},    {"197164__sfx9.wav", false},
    {"220181_beep1.wav", false},   {"220182_beep2.wav", false},    {"270320_jump3.wav", false},
    {"333785_failure.wav", false}, {"335361_bgmusic3.wav", true}, {"162064_bgmusic4.wav", true},
    {"329591_bgmusic6.wav", true},
};

void PrintTo(const SoundFile& s, std::ostream* os) { *os << s.name; }

class SoundFiles : public ::testing::TestWithParam<SoundFile> {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
        ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024), 0) << Mix_GetError();
    }
    static void TearDownTestSuite() {
        Mix_CloseAudio();
        SDL_Quit();
    }
};

TEST_P(SoundFiles, LoadsWithTheMixer) {
    const SoundFile& s = GetParam();
    const char* assets = std::getenv("ZD_ASSETS");
    ASSERT_NE(assets, nullptr) << "ZD_ASSETS is not set";
    fs::path path = fs::path(assets) / "raw" / s.name;
    ASSERT_TRUE(fs::exists(path)) << path << " is missing: build the zd_assets target";
    const auto fileFrames = (fs::file_size(path) - 44) / 2;  // mono 16-bit after the header

    Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());
    ASSERT_NE(chunk, nullptr) << Mix_GetError();
    int freq = 0, channels = 0;
    Uint16 format = 0;
    ASSERT_EQ(Mix_QuerySpec(&freq, &format, &channels), 1);
    if (freq == 44100) {
        // No resampling: the chunk holds every frame of the file, in the device's layout.
        EXPECT_EQ(chunk->alen, fileFrames * channels * (SDL_AUDIO_BITSIZE(format) / 8));
    } else {
        EXPECT_GT(chunk->alen, 0u);
    }
    Mix_FreeChunk(chunk);

    if (s.music) {
        Mix_Music* music = Mix_LoadMUS(path.c_str());
        ASSERT_NE(music, nullptr) << Mix_GetError();
        EXPECT_EQ(Mix_PlayMusic(music, -1), 0) << Mix_GetError();
        Mix_HaltMusic();
        Mix_FreeMusic(music);
    }
}

INSTANTIATE_TEST_SUITE_P(Assets, SoundFiles, ::testing::ValuesIn(kSounds), [](const auto& i) {
    std::string n = i.param.name;
    return "raw_" + n.substr(0, n.find('.'));
});

}  // namespace
