// Label text through stb_truetype on the game's own fonts: sizes close to the desktop's SDL_ttf
// rasteriser, glyph coverage where the text is, alignment of lines, and fonts that cannot be used.
#include "platform/common/StbTextRasterizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "platform/common/TtfTextRasterizer.h"

namespace zd {
namespace test {
namespace {

namespace fs = std::filesystem;

std::string assetRoot() {
  if (const char* a = std::getenv("ZD_ASSETS")) return a;
  return std::string(ZD_BINARY_DIR) + "/assets";
}

// Alpha coverage summed over the columns x0..x1 of a rendered block.
long coverage(const TextBitmap& b, int x0, int x1) {
  long sum = 0;
  for (int y = 0; y < b.height; ++y)
    for (int x = std::max(0, x0); x < std::min(b.width, x1); ++x)
      sum += b.rgba[(static_cast<size_t>(y) * b.width + x) * 4 + 3];
  return sum;
}

class StbTextRasterizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileUtils::getInstance()->setAssetRoot(assetRoot());
    setLogToStdout(false);
    setLogSink([this](const std::string& line) { lines_.push_back(line); });
  }
  void TearDown() override {
    setLogSink(nullptr);
    setLogToStdout(true);
    FileUtils::getInstance()->setAssetRoot(".");
  }
  std::vector<std::string> lines_;
  StbTextRasterizer stb_;
};

TEST_F(StbTextRasterizerTest, SizesMatchTheDesktopRasteriserOnTheGamesFonts) {
  TtfTextRasterizer ttf;
  ASSERT_TRUE(ttf.isReady());
  struct Case {
    const char* font;
    float size;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"fonts/arial.ttf", 30, "123"},
      {"fonts/arial.ttf", 40, "Rewarded video"},
      {"fonts/ariblk.ttf", 80, "TRY HARDER"},
      {"fonts/autobahn_stencil.ttf", 50, "STORE"},
      {"fonts/arial.ttf", 24, "two\nlines"},
  };
  for (const Case& c : cases) {
    Size a = stb_.measure(c.font, c.size, c.text);
    Size b = ttf.measure(c.font, c.size, c.text);
    EXPECT_NEAR(a.width, b.width, 0.1 * b.width + 2) << c.font << " " << c.text;
    EXPECT_NEAR(a.height, b.height, 0.15 * b.height + 2) << c.font << " " << c.text;
    TextBitmap out;
    ASSERT_TRUE(stb_.render(c.font, c.size, c.text, TextHAlignment::Left, out)) << c.text;
    EXPECT_EQ(out.width, static_cast<int>(a.width));
    EXPECT_EQ(out.height, static_cast<int>(a.height));
    EXPECT_GT(coverage(out, 0, out.width), 0) << c.text;
  }
  EXPECT_TRUE(lines_.empty());
}

TEST_F(StbTextRasterizerTest, LinesAreAlignedWithinTheBlock) {
  // A long first line and a short second one: the short one's ink moves with the alignment.
  const std::string text = "WWWWWWWW\nI";
  Size s = stb_.measure("fonts/arial.ttf", 40, text);
  const int w = static_cast<int>(s.width);
  struct Case {
    TextHAlignment align;
    int inkFrom, inkTo;  // where the "I" must be, in thirds of the width
  };
  for (Case c : {Case{TextHAlignment::Left, 0, 1}, Case{TextHAlignment::Center, 1, 2},
                 Case{TextHAlignment::Right, 2, 3}}) {
    TextBitmap out;
    ASSERT_TRUE(stb_.render("fonts/arial.ttf", 40, text, c.align, out));
    TextBitmap second = out;
    // Only the second line's rows.
    const int half = out.height / 2;
    for (int y = 0; y < half; ++y)
      for (int x = 0; x < out.width; ++x) second.rgba[(static_cast<size_t>(y) * out.width + x) * 4 + 3] = 0;
    for (int third = 0; third < 3; ++third) {
      long ink = coverage(second, third * w / 3, (third + 1) * w / 3);
      if (third >= c.inkFrom && third < c.inkTo) EXPECT_GT(ink, 0) << "third " << third;
      else EXPECT_EQ(ink, 0) << "third " << third;
    }
  }
}

TEST_F(StbTextRasterizerTest, AFontThatCannotBeUsedIsOneLineAndApproximateSizes) {
  char tmpl[] = "/tmp/zd-stbfont-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;
  fs::create_directories(root + "/fonts");
  std::ofstream(root + "/fonts/broken.ttf") << "not a font at all";
  FileUtils::getInstance()->setAssetRoot(root);
  for (const char* font : {"fonts/broken.ttf", "fonts/missing.ttf"}) {
    lines_.clear();
    TextBitmap out;
    EXPECT_FALSE(stb_.render(font, 30, "abc", TextHAlignment::Left, out)) << font;
    EXPECT_FALSE(stb_.render(font, 30, "abc", TextHAlignment::Left, out)) << font;
    Size s = stb_.measure(font, 30, "abc");
    EXPECT_GT(s.width, 0) << font;
    // One line naming the font, not one per label.
    ASSERT_GE(lines_.size(), 1u) << font;
    for (const std::string& l : lines_) EXPECT_NE(l.find(font), std::string::npos) << l;
    int aboutFont = 0;
    for (const std::string& l : lines_)
      if (l.find("labels draw nothing") != std::string::npos) ++aboutFont;
    EXPECT_EQ(aboutFont, 1) << font;
  }
  fs::remove_all(root);
}

// The game's fonts cut short or with a table pointing past the file: each is refused with one
// line naming the font and why, and nothing of it reaches stb_truetype (which reads past its
// buffer on every one of them otherwise).
TEST_F(StbTextRasterizerTest, ADamagedFontIsRefusedBeforeStbReadsIt) {
  std::ifstream in(assetRoot() + "/fonts/arial.ttf", std::ios::binary);
  const std::string arial((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ifstream in2(assetRoot() + "/fonts/autobahn_stencil.ttf", std::ios::binary);
  const std::string stencil((std::istreambuf_iterator<char>(in2)), std::istreambuf_iterator<char>());
  ASSERT_GT(arial.size(), 100000u);
  ASSERT_GT(stencil.size(), 20000u);
  // The offset of a table's directory entry, by tag.
  auto entry = [](const std::string& font, const char* tag) -> size_t {
    const int tables = static_cast<uint8_t>(font[4]) << 8 | static_cast<uint8_t>(font[5]);
    for (int i = 0; i < tables; ++i)
      if (font.compare(12 + 16 * i, 4, tag) == 0) return 12 + 16 * i;
    return 0;
  };
  auto withByte = [](std::string font, size_t at, char value) {
    font[at] = value;
    return font;
  };
  const size_t glyf = entry(arial, "glyf"), cmap = entry(arial, "cmap"), cff = entry(stencil, "CFF ");
  ASSERT_NE(glyf, 0u);
  ASSERT_NE(cff, 0u);
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  };
  const Case cases[] = {
      {"first 1000 bytes", arial.substr(0, 1000), "lies outside the file"},
      {"first 20000 bytes", arial.substr(0, 20000), "lies outside the file"},
      {"glyf table past the end", withByte(arial, glyf + 8, '\x7f'), "table 'glyf' lies outside the file"},
      {"cmap table past the end", withByte(arial, cmap + 12, '\x7f'), "table 'cmap' lies outside the file"},
      {"OpenType font cut short", stencil.substr(0, 20000), "lies outside the file"},
      {"OpenType data past the end", withByte(stencil, cff + 8, '\x7f'), "table 'CFF ' lies outside the file"},
  };
  char tmpl[] = "/tmp/zd-stbfont-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;
  fs::create_directories(root + "/fonts");
  FileUtils::getInstance()->setAssetRoot(root);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string font = "fonts/damaged" + std::to_string(n++) + ".ttf";
    std::ofstream(root + "/" + font, std::ios::binary) << c.bytes;
    lines_.clear();
    TextBitmap out;
    EXPECT_FALSE(stb_.render(font, 30, "AV Wa 01", TextHAlignment::Left, out));
    stb_.measure(font, 30, "AV Wa 01");
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_NE(lines_[0].find(font + ": not a usable font: "), std::string::npos) << lines_[0];
    EXPECT_NE(lines_[0].find(c.why), std::string::npos) << lines_[0];
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace test
}  // namespace zd
