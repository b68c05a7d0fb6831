// A run on a real GL context reads its whole level and has every picture it can show decoded and
// uploaded when its first frame starts: the tiles of every chunk, the backgrounds later chunks
// bring, the result and pause backdrops, the main menu's backdrop its home buttons lead to. No
// later frame decodes anything. The menus have the pictures of the screens one tap away uploaded
// before any of them opens.
#include <GLES2/gl2.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Classes/CreditLayer.h"
#include "Classes/GameScene.h"
#include "Classes/LvlSelectScene.h"
#include "Classes/MenuScene.h"
#include "Classes/StoreLayer.h"
#include "RenderTest.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Scene.h"
#include "engine/Sprite.h"
#include "engine/Texture2D.h"
#include "platform/ads/Ads.h"

namespace zd {
namespace test {
namespace {

class LevelPicturesTest : public RenderTest {};

std::string chunk(const std::string& characterObjects) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.10" orientation="orthogonal" renderorder="right-down" width="60" height="2" tilewidth="34" tileheight="34" infinite="0">
 <tileset firstgid="1" name="t" tilewidth="34" tileheight="34" tilecount="1" columns="1">
  <image source="tiles.png" width="34" height="34"/>
 </tileset>
 <layer id="1" name="ground" width="60" height="2">
  <data encoding="csv">)" +
         [] {
           std::string d;
           for (int i = 0; i < 120; ++i) d += i ? ",1" : "1";
           return d;
         }() +
         R"(</data>
 </layer>
 <objectgroup name="Character">
)" + characterObjects +
         R"(
 </objectgroup>
</map>
)";
}

TEST_F(LevelPicturesTest, EveryPictureOfTheLevelIsUploadedByTheFirstFrame) {
  const std::vector<std::string> pictures = {"tiles.png", "far.png",   "mid.png",          "near.png",
                                             "s2.png",    "rl_bg.png", "bg_pause_layer.png",
                                             MenuScene::backdropFile()};
  for (const std::string& p : pictures) {
    std::vector<uint8_t> px(4 * 4 * 4, 0);
    fillRect(px, 4, 0, 0, 4, 4, {10, 20, 30});
    writePng(root() + "/" + p, 4, 4, px);
  }
  writeText(root() + "/a.tmx",
            chunk(R"(<object id="1" name="PlayerShowUpPoint" x="100" y="10"><properties><property name="maptype" value="0"/></properties><point/></object>
  <object id="2" name="BackgroundLoadPoint" x="0" y="0"><properties><property name="type" value="1"/><property name="mapname1" value="far.png"/><property name="mapname2" value="mid.png"/><property name="mapname3" value="near.png"/></properties><point/></object>)"));
  // The second chunk brings the second background style: the run meets it only later.
  writeText(root() + "/b.tmx",
            chunk(R"(<object id="1" name="PlayerShowUpPoint" x="100" y="10"><properties><property name="maptype" value="-1"/></properties><point/></object>
  <object id="2" name="EndPoint" x="1000" y="0"/>
  <object id="3" name="BackgroundLoadPoint" x="0" y="0"><properties><property name="type" value="2"/><property name="mapname" value="s2.png"/></properties><point/></object>)"));
  Scene* scene = GameScene::createScene();
  auto* game = dynamic_cast<GameScene*>(scene->getChildByTag(1));
  ASSERT_NE(game, nullptr);
  game->setMapList({"a.tmx", "b.tmx"});
  game->startGame();
  TextureCache* cache = TextureCache::getInstance();
  // The frame draws the first chunk's background only: every other picture is there unseen.
  showScene(scene);
  for (const std::string& p : pictures) {
    Texture2D* t = cache->addImage(p);
    ASSERT_NE(t, nullptr) << p;
    EXPECT_NE(t->backendHandle, 0u) << p << " is not uploaded by the first frame";
    EXPECT_FALSE(t->hasPixels()) << p << " keeps its decoded pixels after the upload";
  }
}

// The full-screen picture of `layer` (its child sprite drawn from a picture file), or null.
Texture2D* backdropOf(Node* layer) {
  for (Node* child : layer->getChildren())
    if (auto* sprite = dynamic_cast<Sprite*>(child))
      if (sprite->getTexture() && !sprite->getTexture()->getPath().empty()) return sprite->getTexture();
  return nullptr;
}

TEST_F(LevelPicturesTest, TheScreensOneTapAwayHaveTheirBackdropsUploadedBeforeTheyOpen) {
  const char* assets = std::getenv("ZD_ASSETS");
  FileUtils::getInstance()->setAssetRoot(assets ? assets : ZD_BINARY_DIR "/assets");
  TextureCache* cache = TextureCache::getInstance();
  struct Screen {
    std::string picture;
    Node* (*open)(MenuScene* menu);  // opens the screen from the menu; returns its layer
  };
  const std::vector<Screen> screens = {
      {StoreLayer::backdropFile(),
       [](MenuScene* menu) -> Node* {
         menu->menuStoreCallback(nullptr);
         return menu->storeLayer;
       }},
      {CreditLayer::backdropFile(),
       [](MenuScene* menu) -> Node* {
         menu->menuCreditCallback(nullptr);
         return menu->creditLayer;
       }},
      {LvlSelectScene::backdropFile(), [](MenuScene*) -> Node* {
         Scene* next = LvlSelectScene::createScene();
         Director::getInstance()->replaceScene(next);
         return next->getChildByTag(1);
       }},
  };
  for (const Screen& screen : screens) {
    SCOPED_TRACE(screen.picture);
    resetStage();
    cache->removeAll();
    Scene* scene = MenuScene::createScene();
    auto* menu = dynamic_cast<MenuScene*>(scene->getChildByTag(11));
    ASSERT_NE(menu, nullptr);
    showScene(scene);
    EXPECT_EQ(cache->getTextureForKey(screen.picture), nullptr) << "decoded with the menu's first frame";
    for (int i = 0; i < 10; ++i) step();
    Texture2D* ready = cache->getTextureForKey(screen.picture);
    ASSERT_NE(ready, nullptr) << "not made ready while the menu shows";
    const uint32_t handle = ready->backendHandle;
    EXPECT_NE(handle, 0u) << "not uploaded while the menu shows";
    EXPECT_FALSE(ready->hasPixels());
    Node* layer = screen.open(menu);
    ASSERT_NE(layer, nullptr);
    step();
    EXPECT_EQ(backdropOf(layer), ready);
    EXPECT_EQ(ready->backendHandle, handle) << "uploaded again when the screen opened";
    EXPECT_FALSE(ready->hasPixels());
  }
  ads::AdColony::setListener(nullptr);
}

TEST_F(LevelPicturesTest, TheLevelSelectHasTheMenusBackdropUploadedForItsHomeButton) {
  const char* assets = std::getenv("ZD_ASSETS");
  FileUtils::getInstance()->setAssetRoot(assets ? assets : ZD_BINARY_DIR "/assets");
  TextureCache* cache = TextureCache::getInstance();
  showScene(LvlSelectScene::createScene());
  for (int i = 0; i < 6; ++i) step();
  Texture2D* ready = cache->getTextureForKey(MenuScene::backdropFile());
  ASSERT_NE(ready, nullptr);
  EXPECT_NE(ready->backendHandle, 0u);
  EXPECT_FALSE(ready->hasPixels());
}

// A tileset no layer of the level uses is neither read nor decoded by the run.
TEST_F(LevelPicturesTest, ATilesetNoLayerUsesIsNotDecoded) {
  std::vector<uint8_t> px(4 * 4 * 4, 0);
  fillRect(px, 4, 0, 0, 4, 4, {10, 20, 30});
  writePng(root() + "/tiles.png", 4, 4, px);
  writePng(root() + "/unused.png", 4, 4, px);
  std::string map = chunk(R"(<object id="1" name="PlayerShowUpPoint" x="100" y="10"><properties><property name="maptype" value="-1"/></properties><point/></object>
  <object id="2" name="EndPoint" x="1900" y="0"/>)");
  map.replace(map.find(" <layer"), 0,
              " <tileset firstgid=\"50\" name=\"u\" tilewidth=\"34\" tileheight=\"34\" tilecount=\"1\" "
              "columns=\"1\"><image source=\"unused.png\" width=\"4\" height=\"4\"/></tileset>\n");
  writeText(root() + "/a.tmx", map);
  Scene* scene = GameScene::createScene();
  auto* game = dynamic_cast<GameScene*>(scene->getChildByTag(1));
  ASSERT_NE(game, nullptr);
  game->setMapList({"a.tmx"});
  game->startGame();
  showScene(scene);
  EXPECT_NE(TextureCache::getInstance()->getTextureForKey("tiles.png"), nullptr);
  EXPECT_EQ(TextureCache::getInstance()->getTextureForKey("unused.png"), nullptr);
}

// Live GL objects of the current context, counted by asking the context about every name up to
// a bound far above what these runs make.
struct LiveObjects {
  int buffers = 0, textures = 0, programs = 0;
  static LiveObjects count() {
    LiveObjects n;
    for (GLuint name = 1; name < 20000; ++name) {
      n.buffers += glIsBuffer(name) == GL_TRUE;
      n.textures += glIsTexture(name) == GL_TRUE;
      n.programs += glIsProgram(name) == GL_TRUE;
    }
    return n;
  }
};

// Run after run, as the result overlay's retry plays them, the GL objects each run makes (the
// debug overlay's vertex buffer, the pictures, the programs) go with the run: the number alive
// does not grow with the number of runs.
TEST_F(LevelPicturesTest, LiveGLObjectsDoNotGrowWithTheNumberOfRuns) {
  std::vector<uint8_t> px(4 * 4 * 4, 0);
  fillRect(px, 4, 0, 0, 4, 4, {10, 20, 30});
  writePng(root() + "/tiles.png", 4, 4, px);
  writeText(root() + "/a.tmx",
            chunk(R"(<object id="1" name="PlayerShowUpPoint" x="100" y="10"><properties><property name="maptype" value="-1"/></properties><point/></object>
  <object id="2" name="EndPoint" x="1900" y="0"/>)"));
  Director* director = Director::getInstance();
  director->setDebugDrawShown(true);
  auto playRun = [&](bool first) {
    Scene* scene = GameScene::createScene();
    auto* game = dynamic_cast<GameScene*>(scene->getChildByTag(1));
    ASSERT_NE(game, nullptr);
    game->setMapList({"a.tmx"});
    game->startGame();
    if (first) director->runWithScene(scene);
    else director->replaceScene(scene);
    for (int frame = 0; frame < 5; ++frame) director->mainLoop(kFrameDt);
  };
  LiveObjects after[2];
  for (int run = 1; run <= 12; ++run) {
    playRun(run == 1);
    if (HasFatalFailure()) return;
    if (run == 2) after[0] = LiveObjects::count();
  }
  after[1] = LiveObjects::count();
  EXPECT_GT(after[0].buffers, 0);
  EXPECT_EQ(after[1].buffers, after[0].buffers) << "buffers after 2 runs and after 12";
  EXPECT_EQ(after[1].textures, after[0].textures) << "textures after 2 runs and after 12";
  EXPECT_EQ(after[1].programs, after[0].programs) << "programs after 2 runs and after 12";
}

}  // namespace
}  // namespace test
}  // namespace zd
