// A real level started as --level starts it, with no input, on the built assets.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Classes/B2Adapter.h"
#include "Classes/GameScene.h"
#include "Classes/LevelList.h"
#include "Classes/MainChar.h"
#include "engine/FileUtils.h"
#include "platform/common/CommandLine.h"
#include "support/GameHarness.h"

TEST(RunLevel, LevelOneWithoutInputEndsAtTheFirstObstacle) {
  GameHarness::Options o;
  o.level = 1;
  o.trace = true;
  GameHarness h(o);
  if (!levelDefinition(1)) GTEST_SKIP() << "no level1.world in the asset tree (built without assets)";
  for (const std::string& chunk : levelDefinition(1)->maps)
    if (!zd::FileUtils::getInstance()->isFileExist(chunk))
      GTEST_SKIP() << chunk << " is not in the asset tree (built without assets)";
  h.step();  // the level's scene takes over in the first frame
  GameScene* game = h.game();
  ASSERT_NE(game, nullptr);
  ASSERT_TRUE(h.stepUntil([&] { return h.layer(4) != nullptr; }, 36000));
  EXPECT_TRUE(game->isDead);
  EXPECT_FALSE(game->isCompleted);
  EXPECT_EQ(h.sceneName(), "GameScene");
  int music = h.findLog("audio: play-music raw/335361_bgmusic3.wav");
  int stop = h.findLog("audio: stop-music", music);
  int failure = h.findLog("audio: play-effect raw/333785_failure.wav", stop);
  int ngame = h.findLog("ngame 1", failure);
  EXPECT_GE(music, 0);
  EXPECT_GT(stop, music);
  EXPECT_GT(failure, stop);
  EXPECT_GT(ngame, failure);
  for (const std::string& line : h.logLines()) EXPECT_EQ(line.rfind("loadTilemaps:", 0), std::string::npos) << line;
}

// The coin level played by its replay: coins are deployed, eaten and dropped behind all the way,
// and after every frame each body's node shows its body (its centre, minus its angle in
// degrees), those deployed in that frame included, and no static body the character has left
// W / 2 behind is still in the world.
TEST(RunLevel, EveryNodeShowsItsBodyAfterEveryFrameOfTheCoinLevel) {
  GameHarness::Options o;
  o.level = 4;
  GameHarness h(o);
  if (!levelDefinition(4)) GTEST_SKIP() << "no level4.world in the asset tree (built without assets)";
  for (const std::string& chunk : levelDefinition(4)->maps)
    if (!zd::FileUtils::getInstance()->isFileExist(chunk))
      GTEST_SKIP() << chunk << " is not in the asset tree (built without assets)";
  std::ifstream f(std::string(ZD_SOURCE_DIR) + "/tests/replays/level4.input");
  std::stringstream text;
  text << f.rdbuf();
  std::vector<zd::ScriptEvent> script;
  std::string error;
  ASSERT_TRUE(zd::parseInputScript(text.str(), "level4.input", script, error)) << error;
  size_t next = 0;
  int checked = 0;
  for (int frame = 0; frame < 3000; ++frame) {
    zd::Director* d = zd::Director::getInstance();
    while (next < script.size() && script[next].frame <= d->getFrameIndex() + 1) d->queueInput(script[next++].event);
    GameScene* before = h.game();
    const float xBefore = before && before->mainChar ? before->mainChar->getPositionX() : 0;
    h.step();
    GameScene* game = h.game();
    if (!game || !game->mainChar) continue;
    if (!game->isUpdateScheduled()) break;
    const float W = game->visibleSize.width;
    for (b2Body* b = game->world->GetBodyList(); b; b = b->GetNext()) {
      zd::Node* node = b2a::userNode(b);
      if (node) {
        ++checked;
        ASSERT_EQ(node->getPositionX(), b->GetPosition().x * 34) << "frame " << frame;
        ASSERT_EQ(node->getPositionY(), b->GetPosition().y * 34) << "frame " << frame;
        ASSERT_EQ(node->getRotation(), -(b->GetAngle() * 57.29578f)) << "frame " << frame;
      }
      if (b->GetType() == b2_staticBody && b->GetFixtureList() &&
          b->GetFixtureList()->GetType() == b2Shape::e_circle && before == game)
        ASSERT_GE(b->GetPosition().x * 34 + b->GetFixtureList()->GetShape()->m_radius * 34 + W / 2, xBefore)
            << "a coin left behind at frame " << frame;
    }
  }
  EXPECT_TRUE(h.hasLog("complete game"));
  EXPECT_GT(checked, 0);
}
