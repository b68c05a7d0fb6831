// Pictures, sheets and sprites from real files in a temporary asset folder: a PNG's size is known
// without decoding it, textures are shared by path, sheet frames give sprites their untrimmed
// size, and unreadable pictures give one line naming the file and an empty sprite.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/Action.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Sprite.h"
#include "engine/SpriteFrame.h"
#include "engine/Texture2D.h"
#include "tests/engine/CoreTest.h"

namespace zd {
namespace test {
namespace {

namespace fs = std::filesystem;

class CoreTextureTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    static int counter = 0;
    root = fs::temp_directory_path() /
           ("zd-core-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::create_directories(root);
    previousRoot = FileUtils::getInstance()->getAssetRoot();
    FileUtils::getInstance()->setAssetRoot(root.string());
    setLogSink([this](const std::string& line) { lines.push_back(line); });
    setLogToStdout(false);
  }
  void TearDown() override {
    setLogToStdout(true);
    setLogSink(nullptr);
    CoreTest::TearDown();
    // Paths differ per test, so what the caches keep from this one can never be found again.
    SpriteFrameCache::getInstance()->removeAll();
    TextureCache::getInstance()->removeAll();
    FileUtils::getInstance()->setAssetRoot(previousRoot);
    fs::remove_all(root);
  }
  // Writes a w x h PNG whose pixel (x, y) is (x, y, 7, 255).
  void writePng(const std::string& rel, int w, int h) {
    fs::create_directories((root / rel).parent_path());
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        p[0] = static_cast<unsigned char>(x);
        p[1] = static_cast<unsigned char>(y);
        p[2] = 7;
        p[3] = 255;
      }
    ASSERT_TRUE(stbi_write_png((root / rel).c_str(), w, h, 4, px.data(), w * 4));
  }
  void writeText(const std::string& rel, const std::string& text) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel, std::ios::binary) << text;
  }
  bool logged(const std::string& what) const {
    for (auto& l : lines)
      if (l.find(what) != std::string::npos) return true;
    return false;
  }

  fs::path root;
  std::string previousRoot;
  std::vector<std::string> lines;
};

TEST_F(CoreTextureTest, SpriteOfAPictureHasThePicturesSizeAndSharesItsTexture) {
  writePng("pics/box.png", 37, 21);
  Sprite* a = Sprite::create("pics/box.png");
  Sprite* b = Sprite::create("pics/box.png");
  EXPECT_EQ(a->getContentSize(), Size(37, 21));
  ASSERT_NE(a->getTexture(), nullptr);
  EXPECT_EQ(a->getTexture(), b->getTexture());
  EXPECT_EQ(a->getTexture()->getPixelsWide(), 37);
  EXPECT_EQ(a->getTexture()->getPixelsHigh(), 21);
  // The whole picture: the quad covers the node and the texture from corner to corner.
  Quad q = a->computeLocalQuad();
  EXPECT_EQ(q.tr.position, Vec2(37, 21));
  EXPECT_EQ(q.bl.position, Vec2(0, 0));
  EXPECT_FLOAT_EQ(q.tr.u, 1);
  EXPECT_FLOAT_EQ(q.tl.v, 0);  // texture rows count from the top
  EXPECT_FLOAT_EQ(q.bl.v, 1);
  EXPECT_TRUE(lines.empty());

  // Pixels are decoded on demand, rows from the top.
  const std::vector<uint8_t>& px = a->getTexture()->getPixels();
  ASSERT_EQ(px.size(), 37u * 21u * 4u);
  size_t at = (static_cast<size_t>(20) * 37 + 36) * 4;
  EXPECT_EQ(px[at], 36);
  EXPECT_EQ(px[at + 1], 20);
  EXPECT_EQ(px[at + 2], 7);
}

// The size comes from a PNG's first chunk without reading the rest of the file; any other kind
// of picture, and a PNG whose head does not give its size, is read whole as before.
TEST_F(CoreTextureTest, PictureSizeComesFromAPngsHeadAndFromOtherFilesWhole) {
  fs::create_directories(root / "pics");
  // Noise does not compress: the files are many times the head's length.
  std::vector<unsigned char> noise(static_cast<size_t>(160) * 120 * 3);
  unsigned seed = 12345;
  for (auto& b : noise) b = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 16);
  ASSERT_TRUE(stbi_write_png((root / "pics/noise.png").c_str(), 160, 120, 3, noise.data(), 160 * 3));
  ASSERT_TRUE(stbi_write_bmp((root / "pics/noise.bmp").c_str(), 150, 100, 3, noise.data()));
  ASSERT_GT(fs::file_size(root / "pics/noise.png"), 16384u);
  ASSERT_GT(fs::file_size(root / "pics/noise.bmp"), 16384u);
  const std::string signature("\x89PNG\r\n\x1a\n", 8);
  writeText("pics/sig_only.png", signature + std::string(20000, 'x'));
  struct Case {
    const char* file;
    int wide, high;  // 0: not a picture
  } cases[] = {{"pics/noise.png", 160, 120}, {"pics/noise.bmp", 150, 100}, {"pics/sig_only.png", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    lines.clear();
    RefPtr<Texture2D> t(Texture2D::createWithFile(c.file));
    if (c.wide == 0) {
      EXPECT_EQ(t.get(), nullptr);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_TRUE(logged(std::string(c.file) + ": not a readable picture")) << lines[0];
      continue;
    }
    ASSERT_NE(t.get(), nullptr);
    EXPECT_EQ(t->getPixelsWide(), c.wide);
    EXPECT_EQ(t->getPixelsHigh(), c.high);
    EXPECT_TRUE(lines.empty());
  }
  // The PNG read by its head still decodes from the whole file.
  lines.clear();
  RefPtr<Texture2D> png(Texture2D::createWithFile("pics/noise.png"));
  ASSERT_NE(png.get(), nullptr);
  const std::vector<uint8_t>& px = png->getPixels();
  ASSERT_EQ(px.size(), 160u * 120u * 4u);
  EXPECT_EQ(px[(119u * 160u + 159u) * 4u + 2u], noise[(119u * 160u + 159u) * 3u + 2u]);
  EXPECT_TRUE(lines.empty());
}

TEST_F(CoreTextureTest, UnreadablePictureGivesOneLineAndAnEmptySprite) {
  writeText("pics/fake.png", "this is not a picture");
  for (int i = 0; i < 3; ++i) {
    Sprite* s = Sprite::create("pics/fake.png");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getTexture(), nullptr);
    EXPECT_EQ(s->getContentSize(), Size());
  }
  ASSERT_EQ(lines.size(), 1u) << "logged once however often it is asked for";
  EXPECT_TRUE(logged("pics/fake.png"));
  lines.clear();
  EXPECT_EQ(Texture2D::createWithFile("../outside.png"), nullptr);
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(CoreTextureTest, PictureDecodedAheadOnAWorkerHasThePixelsOfOneDecodedWhenAsked) {
  writePng("pics/sheet.png", 300, 200);
  Texture2D* ahead = TextureCache::getInstance()->addImage("pics/sheet.png");
  ASSERT_NE(ahead, nullptr);
  ahead->decodeAhead();
  ahead->decodeAhead();  // one decode under way is enough
  // The worker's result is there by itself, before anything asks for it (screens poll this).
  while (ahead->isDecodingAhead()) std::this_thread::yield();
  Texture2D* plain = Texture2D::createWithFile("pics/sheet.png");
  ASSERT_NE(plain, nullptr);
  const std::vector<uint8_t>& expected = plain->getPixels();
  ASSERT_EQ(expected.size(), 300u * 200u * 4u);
  EXPECT_EQ(ahead->getPixels(), expected);
  EXPECT_FALSE(ahead->isDecodingAhead());
  EXPECT_TRUE(ahead->isOpaque());
  // Let go after an upload, the file decodes again when asked, on this thread.
  ahead->releasePixels();
  EXPECT_FALSE(ahead->hasPixels());
  EXPECT_EQ(ahead->getPixels(), expected);
  // Pixels held already: nothing to decode ahead.
  ahead->decodeAhead();
  EXPECT_EQ(ahead->getPixels(), expected);
  EXPECT_TRUE(lines.empty());
}

TEST_F(CoreTextureTest, DecodeAheadOfABrokenPictureGivesOneLineAndNoPixels) {
  // A whole header and a cut-off image: the size reads, the pixels do not.
  writePng("pics/cut.png", 64, 64);
  fs::resize_file(root / "pics/cut.png", 60);
  Texture2D* t = TextureCache::getInstance()->addImage("pics/cut.png");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->getPixelsWide(), 64);
  t->decodeAhead();
  EXPECT_TRUE(t->getPixels().empty());
  EXPECT_FALSE(t->isOpaque());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(logged("pics/cut.png: picture could not be decoded"));
}

TEST_F(CoreTextureTest, PictureDroppedWhileItsDecodeIsUnderWayWaitsForTheWorker) {
  writePng("pics/gone.png", 512, 512);
  Texture2D* t = TextureCache::getInstance()->addImage("pics/gone.png");
  ASSERT_NE(t, nullptr);
  t->decodeAhead();
  TextureCache::getInstance()->removeAll();  // the last reference goes with the worker running
  EXPECT_NE(TextureCache::getInstance()->addImage("pics/gone.png"), nullptr);
  EXPECT_TRUE(lines.empty());
}

TEST_F(CoreTextureTest, SheetFramesGiveSpritesTheirUntrimmedSize) {
  std::ifstream in(std::string(ZD_SOURCE_DIR) + "/tests/fixtures/formats/sheets/format2.plist");
  ASSERT_TRUE(in.good());
  std::string plist((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  writeText("sheets/format2.plist", plist);
  writePng("textures/atlas.png", 128, 64);  // the sheet names ../textures/atlas.png

  ASSERT_TRUE(SpriteFrameCache::getInstance()->addSpriteFramesWithFile("sheets/format2.plist"))
      << (lines.empty() ? "" : lines[0]);
  EXPECT_TRUE(SpriteFrameCache::getInstance()->hasSpriteFrame("hero.png"));
  Sprite* hero = Sprite::createWithSpriteFrameName("hero.png");
  EXPECT_EQ(hero->getContentSize(), Size(34, 46));
  EXPECT_EQ(hero->getTexture(), TextureCache::getInstance()->addImage("textures/atlas.png"));
  Sprite* coin = Sprite::createWithSpriteFrameName("coin.png");
  EXPECT_EQ(coin->getContentSize(), Size(20, 10));
  EXPECT_TRUE(coin->getSpriteFrame()->isRotated());

  // A sprite changes frame by name; an unknown name leaves it as it was and says so once.
  hero->setSpriteFrame("spike_01.png");
  EXPECT_EQ(hero->getContentSize(), Size(9, 8));
  hero->setSpriteFrame("spike_99.png");
  hero->setSpriteFrame("spike_99.png");
  EXPECT_EQ(hero->getContentSize(), Size(9, 8));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("spike_99.png") != std::string::npos; }),
            1);

  // Frames of the cache animate a sprite on stage.
  ProbeScene* scene = startScene();
  scene->addChild(hero);
  auto* cache = SpriteFrameCache::getInstance();
  hero->runAction(Animate::create(Animation::createWithSpriteFrames(
      {cache->getSpriteFrameByName("hero.png"), cache->getSpriteFrameByName("coin.png")}, 0.1f)));
  frames(1);
  EXPECT_EQ(hero->getContentSize(), Size(34, 46));
  frames(6);
  EXPECT_EQ(hero->getContentSize(), Size(20, 10));
}

TEST_F(CoreTextureTest, SheetWhosePictureIsMissingIsRefusedWithALine) {
  std::ifstream in(std::string(ZD_SOURCE_DIR) + "/tests/fixtures/formats/sheets/format2.plist");
  std::string plist((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  writeText("sheets/format2.plist", plist);
  EXPECT_FALSE(SpriteFrameCache::getInstance()->addSpriteFramesWithFile("sheets/format2.plist"));
  EXPECT_FALSE(SpriteFrameCache::getInstance()->hasSpriteFrame("hero.png"));
  EXPECT_TRUE(logged("sheets/format2.plist"));
}

}  // namespace
}  // namespace test
}  // namespace zd
