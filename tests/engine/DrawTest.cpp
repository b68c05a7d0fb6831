// What the scene graph's nodes look like on screen through the real renderer: sprite frames (with
// flips, rotation in the sheet, trimming, opacity and tint), labels in a TrueType font, tile
// layers of a TMX map, and a fade transition at its midpoint.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "RenderTest.h"
#include "engine/Director.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/Sprite.h"
#include "engine/SpriteFrame.h"
#include "engine/TMXTiledMap.h"
#include "engine/Texture2D.h"
#include "engine/gles/GLRenderer.h"
#include "platform/common/TtfTextRasterizer.h"

namespace zd {
namespace test {
namespace {

// Saturated primaries and their mixes, so a swapped channel, a wrong quarter or a blend with the
// black background gives a clearly different colour.
constexpr Rgb kBlack{0, 0, 0}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255},
    kYellow{255, 255, 0}, kMagenta{255, 0, 255};

// Rectangles count from the sheet's top left corner, while the offset has y pointing up. For
// trim.png the kept square starts at 12,12 and is 16 wide, so its centre is 20,20 against the
// frame's 16,16: 4 right and 4 down, written {4,-4}.
const char* kSheetPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>frames</key>
  <dict>
    <key>quad.png</key>
    <dict>
      <key>frame</key><string>{{0,0},{32,32}}</string>
      <key>offset</key><string>{0,0}</string>
      <key>rotated</key><false/>
      <key>sourceColorRect</key><string>{{0,0},{32,32}}</string>
      <key>sourceSize</key><string>{32,32}</string>
    </dict>
    <key>quad_rot.png</key>
    <dict>
      <key>frame</key><string>{{32,0},{32,32}}</string>
      <key>offset</key><string>{0,0}</string>
      <key>rotated</key><true/>
      <key>sourceColorRect</key><string>{{0,0},{32,32}}</string>
      <key>sourceSize</key><string>{32,32}</string>
    </dict>
    <key>trim.png</key>
    <dict>
      <key>frame</key><string>{{64,0},{16,16}}</string>
      <key>offset</key><string>{4,-4}</string>
      <key>rotated</key><false/>
      <key>sourceColorRect</key><string>{{12,12},{16,16}}</string>
      <key>sourceSize</key><string>{32,32}</string>
    </dict>
  </dict>
  <key>metadata</key>
  <dict>
    <key>format</key><integer>2</integer>
    <key>size</key><string>{96,32}</string>
    <key>textureFileName</key><string>sheet.png</string>
  </dict>
</dict>
</plist>
)";

// Adds picture and font files to the render fixture. They are written under root(), and the tests
// then name them by paths relative to it.
class DrawTest : public RenderTest {
 protected:
  // The sheet: "quad.png" has red, green, blue and yellow quarters (top-left, top-right,
  // bottom-left, bottom-right); "quad_rot.png" is the same picture stored turned 90 degrees
  // clockwise; "trim.png" is a 16 x 16 magenta square trimmed out of a 32 x 32 frame.
  void writeSheet() {
    // Four bytes a pixel, starting at zero, so what no rectangle fills stays transparent. Rows run
    // from the top of the picture down, and each rectangle is given as left, top, right, bottom
    // with the last two exclusive.
    std::vector<uint8_t> px(96 * 32 * 4, 0);
    fillRect(px, 96, 0, 0, 16, 16, kRed);
    fillRect(px, 96, 16, 0, 32, 16, kGreen);
    fillRect(px, 96, 0, 16, 16, 32, kBlue);
    fillRect(px, 96, 16, 16, 32, 32, kYellow);
    // The stored form of quad_rot.png. Turning the picture clockwise moves its bottom-left blue to
    // the top left, top-left red to the top right, bottom-right yellow to the bottom left and
    // top-right green to the bottom right. Drawn upright again it must look like quad.png.
    fillRect(px, 96, 32, 0, 48, 16, kBlue);
    fillRect(px, 96, 48, 0, 64, 16, kRed);
    fillRect(px, 96, 32, 16, 48, 32, kYellow);
    fillRect(px, 96, 48, 16, 64, 32, kGreen);
    fillRect(px, 96, 64, 0, 80, 16, kMagenta);
    writePng(root() + "/sheet.png", 96, 32, px);
    writeText(root() + "/sheet.plist", kSheetPlist);
    // The PNG and the plist must both be written before this call, which reads the plist; sprites
    // can be made by frame name only after it.
    ASSERT_TRUE(SpriteFrameCache::getInstance()->addSpriteFramesWithFile("sheet.plist"));
  }
  // The name must begin with fonts/, the one directory made here. copy_file without options
  // refuses to overwrite and throws, so a second copy to the same name in one root would fail the
  // test.
  void copyFont(const std::string& name) {
    std::filesystem::create_directories(root() + "/fonts");
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                               root() + "/" + name);
  }
};

// One way of showing a frame, and the colours expected in the quarters as they appear on screen,
// after flips, opacity and tint.
struct SpriteCase {
  const char* name;
  const char* frame;
  bool flipX, flipY;
  uint8_t opacity;
  Color3B tint;
  Rgb tl, tr, bl, br;
};

// Draws the same four-coloured picture in each variant and samples the middle of every quarter,
// far from edges where filtering could mix colours. Opacity 128 over black leaves 255 * 128 / 255
// = 128. A tint multiplies per channel, so cyan turns red to black and yellow to green, and leaves
// green and blue as they are.
TEST_F(DrawTest, SpriteFramesShowTheirQuartersWhereTheyBelong) {
  writeSheet();
  const Color3B white(255, 255, 255);
  const std::vector<SpriteCase> cases = {
      {"plain", "quad.png", false, false, 255, white, kRed, kGreen, kBlue, kYellow},
      {"flip x", "quad.png", true, false, 255, white, kGreen, kRed, kYellow, kBlue},
      {"flip y", "quad.png", false, true, 255, white, kBlue, kYellow, kRed, kGreen},
      {"flip both", "quad.png", true, true, 255, white, kYellow, kBlue, kGreen, kRed},
      {"rotated in sheet", "quad_rot.png", false, false, 255, white, kRed, kGreen, kBlue, kYellow},
      {"rotated, flip x", "quad_rot.png", true, false, 255, white, kGreen, kRed, kYellow, kBlue},
      {"half opacity", "quad.png", false, false, 128, white, {128, 0, 0}, {0, 128, 0}, {0, 0, 128},
       {128, 128, 0}},
      {"cyan tint", "quad.png", false, false, 255, Color3B(0, 255, 255), kBlack, kGreen, kBlue, kGreen},
  };
  for (const SpriteCase& c : cases) {
    // Each case starts from a fresh stage, so the sprite of the case before cannot be what the
    // samples see.
    resetStage();
    Scene* scene = Scene::create();
    Sprite* s = Sprite::createWithSpriteFrameName(c.frame);
    s->setPosition(200, 300);
    s->setScale(4);
    s->setFlippedX(c.flipX);
    s->setFlippedY(c.flipY);
    s->setOpacity(c.opacity);
    s->setColor(c.tint);
    scene->addChild(s);
    showScene(scene);
    // The 32 x 32 frame at scale 4 covers x 136..264, y 236..364; quarter centres 32 inside.
    EXPECT_TRUE(near(at(168, 332), c.tl)) << c.name << " top-left " << at(168, 332);
    EXPECT_TRUE(near(at(232, 332), c.tr)) << c.name << " top-right " << at(232, 332);
    EXPECT_TRUE(near(at(168, 268), c.bl)) << c.name << " bottom-left " << at(168, 268);
    EXPECT_TRUE(near(at(232, 268), c.br)) << c.name << " bottom-right " << at(232, 268);
  }
}

// Checks the last pixel inside and the first one outside on all four sides. The box is 200 - 64 to
// 200 + 64 across and 300 - 64 to 300 + 64 up, with the upper ends exclusive: column 263 is drawn
// and 264 is not.
TEST_F(DrawTest, ASpriteCoversExactlyItsBox) {
  writeSheet();
  Scene* scene = Scene::create();
  Sprite* s = Sprite::createWithSpriteFrameName("quad.png");
  s->setPosition(200, 300);
  s->setScale(4);
  scene->addChild(s);
  showScene(scene);
  // Screen y points up, so row 250 crosses the lower quarters, blue then yellow, and column 150
  // below goes from blue at the bottom to red at the top.
  EXPECT_TRUE(near(at(136, 250), kBlue)) << at(136, 250);
  EXPECT_TRUE(near(at(135, 250), kBlack)) << at(135, 250);
  EXPECT_TRUE(near(at(263, 250), kYellow)) << at(263, 250);
  EXPECT_TRUE(near(at(264, 250), kBlack)) << at(264, 250);
  EXPECT_TRUE(near(at(150, 236), kBlue)) << at(150, 236);
  EXPECT_TRUE(near(at(150, 235), kBlack)) << at(150, 235);
  EXPECT_TRUE(near(at(150, 363), kRed)) << at(150, 363);
  EXPECT_TRUE(near(at(150, 364), kBlack)) << at(150, 364);
  // The full count, 16384 pixels, also catches anything drawn away from the eight sampled points.
  EXPECT_EQ(countBright(0, 0, 640, 1136, 8), 128 * 128);
}

TEST_F(DrawTest, ATrimmedFrameSitsAtItsOffsetInsideTheUntrimmedBox) {
  writeSheet();
  Scene* scene = Scene::create();
  Sprite* s = Sprite::createWithSpriteFrameName("trim.png");
  // The size is that of the untrimmed frame, not of the 16 x 16 piece in the sheet. Position and
  // anchor refer to this box, so trimming a picture does not move it.
  ASSERT_EQ(s->getContentSize(), Size(32, 32));
  s->setPosition(400, 600);
  s->setScale(2);
  scene->addChild(s);
  showScene(scene);
  // Box 368..432 x 568..632; the 16 x 16 trim, centred 4 right and 4 down, covers 392..424 x 576..608.
  EXPECT_TRUE(near(at(408, 592), kMagenta)) << at(408, 592);
  EXPECT_TRUE(near(at(393, 577), kMagenta)) << at(393, 577);
  EXPECT_TRUE(near(at(422, 606), kMagenta)) << at(422, 606);
  // These three points lie in the box but in its trimmed margin. Without the offset the square
  // would cover 384..416 x 584..616 and reach 390,592; with the offset's y turned over it would
  // cover 592..624 upwards and reach 408,610.
  EXPECT_TRUE(near(at(390, 592), kBlack)) << at(390, 592);
  EXPECT_TRUE(near(at(408, 610), kBlack)) << at(408, 610);
  EXPECT_TRUE(near(at(408, 574), kBlack)) << at(408, 574);
  // The trimmed square at scale 2 is 32 pixels a side, and nothing else may be lit.
  EXPECT_EQ(countBright(0, 0, 640, 1136, 8), 32 * 32);
}

TEST_F(DrawTest, ALabelDrawsItsTextInsideItsBox) {
  copyFont("fonts/test.ttf");
  Scene* scene = Scene::create();
  Label* label = Label::createWithTTF("Zephyr 42", "fonts/test.ttf", 48);
  label->setPosition(320, 568);
  scene->addChild(label);
  showScene(scene);
  Rect box = label->getBoundingBox();
  // A box of real size is needed first, or the ink counts below would say little about where the
  // text landed.
  ASSERT_GT(box.size.width, 100);
  ASSERT_GT(box.size.height, 40);
  // The box may end between pixels. The casts cut the fraction off, and the margin of about a
  // pixel on each side takes in glyph edges that fall on a partly covered pixel.
  int x0 = static_cast<int>(box.getMinX()) - 1, x1 = static_cast<int>(box.getMaxX()) + 2;
  int y0 = static_cast<int>(box.getMinY()) - 1, y1 = static_cast<int>(box.getMaxY()) + 2;
  int inside = countBright(x0, y0, x1, y1, 128);
  // The high threshold counts solid strokes and leaves out faint smoothed edges.
  EXPECT_GT(inside, 400) << "too little text ink in the label's box";
  // Here the threshold is low on both sides of the comparison, so even a faint glyph edge outside
  // the box makes the whole-screen count larger.
  EXPECT_EQ(countBright(0, 0, 640, 1136, 8), countBright(x0, y0, x1, y1, 8))
      << "text drawn outside the label's box";
  // Text is white: the brightest pixels are grey, never coloured.
  Rgb c = at(static_cast<int>(box.getMinX() + box.size.width / 2), static_cast<int>(box.getMinY() + 1));
  EXPECT_EQ(c.r, c.g);
  EXPECT_EQ(c.g, c.b);
}

// On a screen denser than the design area (a phone at 3x shows a design unit as 1.8 pixels) a
// label renders its text at the screen's pixels, not at the design's stretched: the same box,
// twice the pixels, and crisp edges (fewer half-covered pixels than the stretched text has).
TEST_F(DrawTest, ALabelRendersAtTheScreensDensity) {
  copyFont("fonts/test.ttf");
  struct Drawn {
    int textureWide, inkWide;
    double edgeShare;  // half-covered pixels over all pixels with ink
  };
  auto drawAt = [&](float frameScale) {
    resetStage();
    // The surface shows the frame's bottom-left 640x1136 pixels; the label sits inside them.
    Director::getInstance()->getOpenGLView()->setFrameSize(640 * frameScale, 1136 * frameScale);
    Scene* scene = Scene::create();
    Label* label = Label::createWithTTF("Zephyr 42", "fonts/test.ttf", 40);
    label->setPosition(300 / frameScale, 568 / frameScale);
    scene->addChild(label);
    showScene(scene);
    int ink = 0, edge = 0, minX = 640, maxX = -1;
    for (int y = 0; y < 1136; ++y)
      for (int x = 0; x < 640; ++x) {
        int v = at(x, y).r;
        if (v < 16) continue;
        ++ink;
        edge += v < 200;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
      }
    Drawn d{label->getTexture() ? label->getTexture()->getPixelsWide() : 0, maxX - minX + 1,
            ink ? static_cast<double>(edge) / ink : 1.0};
    Director::getInstance()->getOpenGLView()->setFrameSize(640, 1136);
    return d;
  };
  const Drawn one = drawAt(1), two = drawAt(2);
  ASSERT_GT(one.inkWide, 100);
  EXPECT_NEAR(two.textureWide, 2 * one.textureWide, 4) << "the text is not rendered at 2x";
  EXPECT_NEAR(two.inkWide, 2 * one.inkWide, 6) << "the text does not fill the same design box";
  EXPECT_LT(two.edgeShare, one.edgeShare * 0.8) << "the text is stretched, not rendered sharp";
}

// One alignment and the range its first line must fall in, as a fraction of the box's width: 0 is
// the left edge and 1 the right.
struct AlignCase {
  TextHAlignment align;
  float minFraction, maxFraction;  // where the short first line's ink centre may be in the box
};

// The long second line sets the width of the box, which leaves the single narrow letter above it
// free to move. Where that letter's ink sits shows the alignment.
TEST_F(DrawTest, LabelLinesFollowTheirAlignment) {
  copyFont("fonts/test.ttf");
  const std::vector<AlignCase> cases = {
      {TextHAlignment::Left, 0.f, 0.1f},
      {TextHAlignment::Center, 0.45f, 0.55f},
      {TextHAlignment::Right, 0.9f, 1.f},
  };
  for (const AlignCase& c : cases) {
    resetStage();
    Scene* scene = Scene::create();
    Label* label = Label::createWithTTF("I\nWWWWWWWW", "fonts/test.ttf", 40, Size(), c.align);
    label->setPosition(320, 568);
    scene->addChild(label);
    showScene(scene);
    Rect box = label->getBoundingBox();
    ASSERT_GT(box.size.height, 80) << "two lines";
    // The first line's ink: the top third of the box.
    int minX = 10000, maxX = -1;
    // The first line is at the top, where y is largest, so the scan starts a third of the height
    // below the upper edge. With two lines a third stays clear of the second one.
    for (int y = static_cast<int>(box.getMaxY() - box.size.height / 3); y < box.getMaxY(); ++y)
      for (int x = static_cast<int>(box.getMinX()); x < box.getMaxX(); ++x) {
        // The text is white, so one channel is enough to find ink, and the threshold skips the
        // soft edges.
        if (at(x, y).r > 128) {
          minX = std::min(minX, x);
          maxX = std::max(maxX, x);
        }
      }
    // Without ink maxX is still -1 and minX still 10000, and the fraction below would mean
    // nothing.
    ASSERT_GE(maxX, 0) << "no ink in the first line";
    // A wider span would mean that the scan had picked up the second line, whose centre is the
    // same for every alignment.
    EXPECT_LT(maxX - minX, 20) << "the first line is a single narrow letter";
    // The centre of the ink relative to the box. For a box from 170 to 470 and ink from 318 to 322
    // this is (320 - 170) / 300 = 0.5, which fits the centred case.
    float fraction = ((minX + maxX) / 2.f - box.getMinX()) / box.size.width;
    EXPECT_GE(fraction, c.minFraction) << static_cast<int>(c.align);
    EXPECT_LE(fraction, c.maxFraction) << static_cast<int>(c.align);
  }
}

// A font that cannot be loaded must neither stop the scene nor fill the log, however many labels
// and frames ask for it.
TEST_F(DrawTest, AMissingFontIsLoggedOnceAndItsLabelsDrawNothing) {
  std::vector<std::string> lines;
  setLogSink([&](const std::string& l) { lines.push_back(l); });
  Scene* scene = Scene::create();
  for (int i = 0; i < 2; ++i) {
    // Two sizes, 30 and 40, of one missing font: the single log line is counted per font file, not
    // per size or label.
    Label* label = Label::createWithTTF("lost", "fonts/missing.ttf", 30 + 10 * i);
    label->setPosition(320, 300 + 200 * i);
    EXPECT_GT(label->getContentSize().width, 0) << "sizes still come from approximate metrics";
    scene->addChild(label);
  }
  showScene(scene);
  // A second frame, so that a message repeated on every draw would be counted too.
  step();
  int mentions = 0;
  for (const std::string& l : lines)
    if (l.find("fonts/missing.ttf") != std::string::npos) ++mentions;
  EXPECT_EQ(mentions, 1);
  EXPECT_EQ(countBright(0, 0, 640, 1136, 8), 0);
}

// Uses the rasterizer directly, without a scene. Layout relies on measure and drawing on render,
// so the two must agree on the size of a block.
TEST_F(DrawTest, TextBlocksMeasureOneLinePerLineBreak) {
  copyFont("fonts/test.ttf");
  TtfTextRasterizer text;
  Size one = text.measure("fonts/test.ttf", 32, "AB");
  Size two = text.measure("fonts/test.ttf", 32, "AB\nAB");
  // The empty line in the middle takes up a line's height as well, which makes three lines.
  Size three = text.measure("fonts/test.ttf", 32, "AB\n\nA");
  EXPECT_GT(one.width, 30);
  EXPECT_EQ(two.width, one.width);
  // Heights are compared with some slack, because spacing between lines need not equal the height
  // of one: two lines are nominally 2 times one, and three are 1.5 times two.
  EXPECT_GT(two.height, 1.8f * one.height);
  EXPECT_GT(three.height, 1.4f * two.height);
  TextBitmap bmp;
  ASSERT_TRUE(text.render("fonts/test.ttf", 32, "AB\nAB", TextHAlignment::Left, bmp));
  // The bitmap must have exactly the measured size, or the text would be stretched or cut when
  // drawn in its box.
  EXPECT_EQ(bmp.width, static_cast<int>(two.width));
  EXPECT_EQ(bmp.height, static_cast<int>(two.height));
  // Four bytes a pixel with no padding at the ends of rows.
  EXPECT_EQ(bmp.rgba.size(), static_cast<size_t>(bmp.width) * bmp.height * 4);
}

// A 4 x 2 map of 16 x 16 tiles from a sheet of two, red (gid 1) and green (gid 2), written under
// the test's asset root as maps/NAME with `csv` as its layer's data.
void writeRedGreenMap(const std::string& root, const std::string& name, const std::string& csv) {
  std::filesystem::create_directories(root + "/maps");
  std::vector<uint8_t> px(32 * 16 * 4, 0);
  fillRect(px, 32, 0, 0, 16, 16, kRed);
  fillRect(px, 32, 16, 0, 32, 16, kGreen);
  writePng(root + "/maps/tiles.png", 32, 16, px);
  writeText(root + "/maps/" + name, R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.10" orientation="orthogonal" renderorder="right-down" width="4" height="2" tilewidth="16" tileheight="16" infinite="0">
 <tileset firstgid="1" name="t" tilewidth="16" tileheight="16" tilecount="2" columns="2">
  <image source="tiles.png" width="32" height="16"/>
 </tileset>
 <layer id="1" name="ground" width="4" height="2">
  <data encoding="csv">
)" + csv + R"(
</data>
 </layer>
</map>
)");
}

TEST_F(DrawTest, ATileLayerDrawsEachTileInItsCell) {
  // The top row is 1 2 0 1 and the bottom 2 1 2 0.
  writeRedGreenMap(root(), "tiny.tmx", "1,2,0,1,\n2,1,2,0");
  Scene* scene = Scene::create();
  TMXTiledMap* map = TMXTiledMap::create("maps/tiny.tmx");
  ASSERT_NE(map, nullptr);
  map->setPosition(100, 100);
  map->setScale(2);
  scene->addChild(map);
  showScene(scene);
  const int gids[2][4] = {{1, 2, 0, 1}, {2, 1, 2, 0}};
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 4; ++col) {
      int x = 100 + col * 32 + 16, y = 100 + (1 - row) * 32 + 16;
      Rgb expected = gids[row][col] == 1 ? kRed : gids[row][col] == 2 ? kGreen : kBlack;
      EXPECT_TRUE(near(at(x, y), expected)) << "tile (" << col << ", " << row << ") " << at(x, y);
    }
  EXPECT_EQ(countBright(0, 0, 640, 1136, 8), 6 * 32 * 32);
}

// A tile drawn at any scale but one texel to a pixel shows nothing of the tile beside it in the
// sheet: a red tile next to a green one, the map of red tiles at a 1.5x screen and at the map's
// own 2x, leaves no green at the tiles' edges (the seam lines of a phone's ground).
TEST_F(DrawTest, ATileShowsNothingOfItsNeighbourInTheSheetAtAnyScale) {
  writeRedGreenMap(root(), "red.tmx", "1,1,1,1,\n1,1,1,1");
  struct Case {
    const char* name;
    float frameScale, mapScale;
  };
  for (const Case& c : {Case{"1.5x screen", 1.5f, 1}, Case{"map scaled 2x", 1, 2},
                        Case{"one texel a pixel", 1, 1}}) {
    SCOPED_TRACE(c.name);
    resetStage();
    Director::getInstance()->getOpenGLView()->setFrameSize(640 * c.frameScale, 1136 * c.frameScale);
    Scene* scene = Scene::create();
    TMXTiledMap* map = TMXTiledMap::create("maps/red.tmx");
    ASSERT_NE(map, nullptr);
    map->setPosition(101.3f, 100.7f);
    map->setScale(c.mapScale);
    scene->addChild(map);
    showScene(scene);
    int red = 0, greenish = 0;
    for (int y = 0; y < 1136; ++y)
      for (int x = 0; x < 640; ++x) {
        const Rgb p = at(x, y);
        red += p.r > 128;
        greenish += p.g > 8;
      }
    Director::getInstance()->getOpenGLView()->setFrameSize(640, 1136);
    EXPECT_GT(red, 1000);
    EXPECT_EQ(greenish, 0) << "the green neighbour shows at the tiles' edges";
  }
}

// A single opaque pixel stretched over the 640 x 1136 design area, placed by its centre. It gives
// one flat colour everywhere and costs one quad.
Sprite* fullScreen(Rgb c) {
  std::vector<uint8_t> px(4);
  fillRect(px, 1, 0, 0, 1, 1, c);
  Sprite* s = Sprite::create();
  s->setTexture(Texture2D::createWithPixels(1, 1, std::move(px)));
  s->setPosition(320, 568);
  s->setScale(640, 1136);
  return s;
}

// The first half of the fade darkens the old scene and the second half uncovers the new one. White
// and green tell the two apart, and the midpoint must show neither.
TEST_F(DrawTest, AFadeTransitionIsBlackAtItsMidpoint) {
  Scene* first = Scene::create();
  first->addChild(fullScreen({255, 255, 255}));
  showScene(first);
  ASSERT_TRUE(near(at(320, 568), {255, 255, 255})) << at(320, 568);
  Scene* second = Scene::create();
  second->addChild(fullScreen({0, 255, 0}));
  auto* fade = TransitionFade::create(1.0f, second);
  Director::getInstance()->replaceScene(fade);
  bool sawQuarter = false, sawMidpoint = false;
  // The limit on steps makes a transition that never advances fail at the checks after the loop
  // instead of hanging.
  for (int i = 0; i < 120 && !sawMidpoint; ++i) {
    step();
    // While it runs, the transition itself is the running scene, not either of the scenes it
    // joins.
    ASSERT_EQ(Director::getInstance()->getRunningScene(), fade);
    float p = fade->getProgress();
    if (!sawQuarter && p >= 0.25f) {
      sawQuarter = true;
      // The outgoing scene, a quarter of the way, is half covered by black.
      Rgb c = at(320, 568);
      // Brightness is about 255 * (1 - 2p), so 128 at a quarter. The wide bounds allow for a frame
      // that lands a little past it: p = 0.3 would give 102.
      EXPECT_GT(c.r, 90) << "p " << p << " " << c;
      EXPECT_LT(c.r, 160) << "p " << p << " " << c;
    }
    // The small tolerance takes in rounding in the summed frame times. The check after it demands
    // a frame at the midpoint itself, since one at 0.52 would already show some of the new scene.
    if (p >= 0.5f - 1e-3f) {
      sawMidpoint = true;
      EXPECT_LT(p, 0.5f + 1e-3f);
      EXPECT_EQ(countBright(0, 0, 640, 1136, 2), 0) << "p " << p << ": the midpoint is all black";
    }
  }
  EXPECT_TRUE(sawQuarter);
  EXPECT_TRUE(sawMidpoint);
  // After the transition the incoming scene shows unfaded.
  for (int i = 0; i < 60; ++i) step();
  EXPECT_TRUE(near(at(320, 568), kGreen)) << at(320, 568);
}

}  // namespace
}  // namespace test
}  // namespace zd

namespace zd {
namespace test {
namespace {

// A map `cols` wide and `rows` high whose every cell holds the one 16 x 16 red tile.
TMXTiledMap* filledMap(const std::string& root, int cols, int rows) {
  // Writes the tile picture and the map under the given root and loads the map. A later call with
  // the same root replaces both files.
  std::filesystem::create_directories(root + "/maps");
  std::vector<uint8_t> px(16 * 16 * 4, 0);
  fillRect(px, 16, 0, 0, 16, 16, kRed);
  writePng(root + "/maps/red.png", 16, 16, px);
  std::string data;
  // Puts a comma before every cell but the first, where r + c is 0, so two columns by two rows
  // give 1,1,1,1.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) data += (r + c ? "," : "") + std::string("1");
  writeText(root + "/maps/wide.tmx",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.10\" orientation=\"orthogonal\" "
            "renderorder=\"right-down\" width=\"" + std::to_string(cols) + "\" height=\"" +
                std::to_string(rows) +
                "\" tilewidth=\"16\" tileheight=\"16\" infinite=\"0\">\n"
                " <tileset firstgid=\"1\" name=\"t\" tilewidth=\"16\" tileheight=\"16\" tilecount=\"1\" "
                "columns=\"1\">\n  <image source=\"red.png\" width=\"16\" height=\"16\"/>\n </tileset>\n"
                " <layer id=\"1\" name=\"ground\" width=\"" + std::to_string(cols) + "\" height=\"" +
                std::to_string(rows) + "\">\n  <data encoding=\"csv\">" + data + "</data>\n </layer>\n</map>\n");
  return TMXTiledMap::create("maps/wide.tmx");
}

// The map has 40000 tiles, so sending them all would be far over the upper bound. Counting quads
// shows that tiles out of view are left out, and the lower bound that none in view is missing.
TEST_F(DrawTest, ATileLayerSendsTheTilesInViewAndNoMore) {
  // 400 columns by 100 rows of 16-pixel tiles: the 640 x 1136 view shows 40 by 71 of them.
  struct Case {
    Vec2 position;
    int fullColumns, fullRows;  // cells wholly inside the view
  };
  // At x -3000 the view begins 187.5 tiles into the map, so it touches 41 columns, and 72 rows by
  // the same reckoning. At 300,1000 only the map's lower left corner is in view: 340 / 16 gives 21
  // whole columns and 136 / 16 gives 8 whole rows.
  for (const Case& c : {Case{Vec2(0, 0), 40, 71}, Case{Vec2(-3000, -200), 40, 71},
                        Case{Vec2(300, 1000), 21, 8}}) {
    resetStage();
    Scene* scene = Scene::create();
    TMXTiledMap* map = filledMap(root(), 400, 100);
    ASSERT_NE(map, nullptr);
    map->setPosition(c.position);
    scene->addChild(map);
    showScene(scene);
    // A tile is a quad of four vertices, and the map is the only thing in the scene.
    const int quads = renderer()->getLastFrameStats().vertices / 4;
    SCOPED_TRACE("map at " + std::to_string(c.position.x) + ", " + std::to_string(c.position.y));
    // Every visible tile is there, and at most a border of two cells around them more.
    EXPECT_GE(quads, c.fullColumns * c.fullRows);
    // Two extra cells on each side add four to both counts: for 40 by 71 the limit is 44 * 75 =
    // 3300 quads against 2840 at least.
    EXPECT_LE(quads, (c.fullColumns + 4) * (c.fullRows + 4));
    // A point near the lower right corner. The first two positions put the map over it; the third
    // starts at y 1000, far above, and leaves it black.
    EXPECT_TRUE(near(at(620, 10), c.position.x <= 620 && c.position.y <= 10 ? kRed : kBlack));
  }
}

// A black screen alone would not prove this, as invisible quads could still be sent and blended.
// The vertex count shows that they are dropped before drawing, whether the opacity is the node's
// own or comes from its parent.
TEST_F(DrawTest, FullyTransparentSpritesAndLabelsSendNothing) {
  auto setup = [&](bool hideParent) {
    resetStage();
    Scene* scene = Scene::create();
    Node* parent = Node::create();
    scene->addChild(parent);
    Sprite* s = fullScreen({255, 255, 255});
    parent->addChild(s);
    Label* l = Label::createWithTTF("text", "fonts/test.ttf", 30);
    if (l) parent->addChild(l);
    if (hideParent) parent->setOpacity(0);
    else {
      s->setOpacity(0);
      if (l) l->setOpacity(0);
    }
    showScene(scene);
  };
  // The font has to be there before the first setup, or the label would send nothing for want of a
  // font and not because of its opacity.
  copyFont("fonts/test.ttf");
  for (bool hideParent : {false, true}) {
    setup(hideParent);
    EXPECT_EQ(renderer()->getLastFrameStats().vertices, 0) << "through the parent: " << hideParent;
    EXPECT_TRUE(near(at(320, 568), kBlack));
  }
}

// The sprite below may be skipped only if the cover is opaque in every pixel and reaches every
// edge of what it hides. The cases break one condition at a time, and the quad count tells whether
// the lower sprite was sent.
TEST_F(DrawTest, WhatAnOpaquePictureCoversIsNotDrawn) {
  // An opaque picture file over a sprite: only the picture is sent, and only the picture shows.
  // A picture with one translucent pixel, or a cover a column short, hides nothing.
  struct Case {
    const char* name;
    bool translucentPixel;
    float coverWidth;
    int quads;
  };
  for (const Case& c : {Case{"opaque", false, 640, 1}, Case{"translucent pixel", true, 640, 2},
                        Case{"a column short", false, 639, 2}}) {
    SCOPED_TRACE(c.name);
    resetStage();
    // Each case writes a different picture under the same name, so a cached texture from the case
    // before would hide the change.
    TextureCache::getInstance()->removeAll();
    std::vector<uint8_t> px(8 * 8 * 4, 0);
    fillRect(px, 8, 0, 0, 8, 8, kBlue);
    // The alpha byte of the first pixel, one step below opaque: too little to see, but enough that
    // the picture no longer covers fully.
    if (c.translucentPixel) px[3] = 254;
    writePng(root() + "/cover.png", 8, 8, px);
    Scene* scene = Scene::create();
    Sprite* below = fullScreen({255, 0, 0});
    scene->addChild(below);
    Sprite* cover = Sprite::create("cover.png");
    ASSERT_NE(cover->getTexture(), nullptr);
    // With the anchor at the lower left corner the cover grows right and up from 0,0, so a width
    // of 639 leaves just the last column, x 639, open.
    cover->setAnchorPoint(Vec2());
    cover->setScale(c.coverWidth / 8, 1136.f / 8);
    scene->addChild(cover);
    showScene(scene);
    step();  // the picture is decoded once it is first drawn
    EXPECT_EQ(renderer()->getLastFrameStats().vertices, 4 * c.quads);
    // The tolerance lets through the trace of red that the translucent pixel may add.
    EXPECT_TRUE(near(at(320, 568), kBlue, 4)) << at(320, 568);
    EXPECT_TRUE(near(at(639, 568), c.coverWidth < 640 ? kRed : kBlue, 4)) << at(639, 568);
  }
}

}  // namespace
}  // namespace test
}  // namespace zd
