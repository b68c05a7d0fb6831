// The browser's text rasteriser on the game's own fonts, held to the desktop's SDL_ttf one:
// the same block sizes within a few pixels (labels and the layouts around them keep their
// places), glyphs actually drawn, alignment, and a font that cannot be used.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/FileUtils.h"
#include "platform/common/TtfTextRasterizer.h"
#include "platform/common/StbTextRasterizer.h"

namespace {

class WebTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* assets = std::getenv("ZD_ASSETS");
    ASSERT_NE(assets, nullptr);
    zd::FileUtils::getInstance()->setAssetRoot(assets);
  }
  zd::StbTextRasterizer stb;
  zd::TtfTextRasterizer ttf;
};

// Columns holding any coverage, as [first, last]; {-1, -1} when none.
std::pair<int, int> inkColumns(const zd::TextBitmap& b) {
  int first = -1, last = -1;
  for (int x = 0; x < b.width; ++x)
    for (int y = 0; y < b.height; ++y)
      if (b.rgba[(static_cast<size_t>(y) * b.width + x) * 4 + 3] > 64) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  return {first, last};
}

TEST_F(WebTextTest, BlocksMeasureAsTheDesktopsDo) {
  struct Case {
    const char* font;
    float size;
    const char* text;
  } cases[] = {
      {"fonts/arial.ttf", 40, "Rewarded video"},
      {"fonts/arial.ttf", 28, "Tap screen to jump"},
      {"fonts/autobahn_stencil.ttf", 64, "COMPLETE LEVEL"},
      {"fonts/ariblk.ttf", 36, "12\n0.3"},
  };
  for (const Case& c : cases) {
    zd::Size a = stb.measure(c.font, c.size, c.text);
    zd::Size b = ttf.measure(c.font, c.size, c.text);
    EXPECT_NEAR(a.width, b.width, 0.03f * b.width + 2) << c.font << " " << c.text;
    EXPECT_NEAR(a.height, b.height, 0.06f * b.height + 2) << c.font << " " << c.text;
  }
}

TEST_F(WebTextTest, RendersGlyphsWhereTheAlignmentPutsThem) {
  zd::TextBitmap left, right;
  const std::string text = "WIDE LINE\nI";
  ASSERT_TRUE(stb.render("fonts/arial.ttf", 40, text, zd::TextHAlignment::Left, left));
  ASSERT_TRUE(stb.render("fonts/arial.ttf", 40, text, zd::TextHAlignment::Right, right));
  zd::Size size = stb.measure("fonts/arial.ttf", 40, text);
  EXPECT_EQ(left.width, static_cast<int>(size.width));
  EXPECT_EQ(left.height, static_cast<int>(size.height));
  auto ink = inkColumns(left);
  ASSERT_GE(ink.first, 0) << "nothing drawn";
  EXPECT_GT(ink.second - ink.first, left.width * 3 / 4) << "the wide line spans the block";
  // The short second line sits at the left edge in one and at the right edge in the other.
  zd::TextBitmap lowerLeft = left, lowerRight = right;
  int half = left.height / 2 + 2;
  for (int y = 0; y < half; ++y)
    for (int x = 0; x < left.width; ++x) {
      lowerLeft.rgba[(static_cast<size_t>(y) * left.width + x) * 4 + 3] = 0;
      lowerRight.rgba[(static_cast<size_t>(y) * right.width + x) * 4 + 3] = 0;
    }
  EXPECT_LT(inkColumns(lowerLeft).second, left.width / 4);
  EXPECT_GT(inkColumns(lowerRight).first, right.width * 3 / 4);
}

TEST_F(WebTextTest, AFontThatCannotBeUsedDrawsNothingAndStillMeasures) {
  zd::TextBitmap out;
  EXPECT_FALSE(stb.render("fonts/missing.ttf", 30, "x", zd::TextHAlignment::Left, out));
  EXPECT_FALSE(stb.render("../outside.ttf", 30, "x", zd::TextHAlignment::Left, out));
  // A file that is not a font (a picture).
  EXPECT_FALSE(stb.render("ss.png", 30, "x", zd::TextHAlignment::Left, out));
  EXPECT_GT(stb.measure("fonts/missing.ttf", 30, "abc").width, 0);
}

}  // namespace
