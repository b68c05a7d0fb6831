// A run on a real GL context reads its whole level and has every picture it can show decoded and
// uploaded when its first frame starts: the tiles of every chunk, the backgrounds later chunks
// bring, the result and pause backdrops. No later frame decodes anything.
#include <string>
#include <vector>

#include "Classes/GameScene.h"
#include "RenderTest.h"
#include "engine/Director.h"
#include "engine/Scene.h"
#include "engine/Texture2D.h"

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
                                             "s2.png",    "rl_bg.png", "bg_pause_layer.png"};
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

}  // namespace
}  // namespace test
}  // namespace zd
