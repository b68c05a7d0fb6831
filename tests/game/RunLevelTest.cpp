// A real level started as --level starts it, with no input, on the built assets.
#include <gtest/gtest.h>

#include <string>

#include "Classes/GameScene.h"
#include "Classes/LevelList.h"
#include "engine/FileUtils.h"
#include "support/GameHarness.h"

TEST(RunLevel, LevelOneWithoutInputEndsAtTheFirstObstacle) {
  GameHarness::Options o;
  o.level = 1;
  o.trace = true;
  GameHarness h(o);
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
