// A real level started as --level starts it, with no input, on the built assets.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Classes/B2Adapter.h"
#include "Classes/BackgroundLayer.h"
#include "Classes/GameScene.h"
#include "Classes/LevelList.h"
#include "Classes/MainChar.h"
#include "engine/FileUtils.h"
#include "engine/TMXMapInfo.h"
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

// Each level card shows the world its level opens in and spends most of its length in. A card's
// world is named by its title (the text of its picture's source); a level's worlds follow its
// chunks' background points (a chunk without one goes on in the world before it), each chunk
// counted by its width. The coin level's card shows its treasure, not a world.
TEST(LevelCards, EachCardShowsTheWorldItsLevelOpensInAndMostlyRunsIn) {
  GameHarness h;
  struct World {
    const char* title;
    const char* picture;  // the single picture, or the far one of three
  };
  const World worlds[] = {
      {"GREEN HILLS", "bg1_far.png"}, {"CRYSTAL CAVE", "bg2.png"}, {"STORMY NIGHT", "bg4.png"}};
  for (int level = 1; level <= 3; ++level) {
    SCOPED_TRACE(level);
    const std::string card = "map" + std::to_string(level);
    std::ifstream f(std::string(ZD_SOURCE_DIR) + "/assets/art/frames/" + card + ".svg");
    std::stringstream svg;
    svg << f.rdbuf();
    const World* shown = nullptr;
    for (const World& w : worlds)
      if (svg.str().find(std::string(">") + w.title + "</text>") != std::string::npos) shown = &w;
    ASSERT_NE(shown, nullptr) << card << ".svg names none of the worlds";
    const LevelDefinition* def = levelDefinition(level);
    if (!def) GTEST_SKIP() << "no level world files in the asset tree (built without assets)";
    std::map<std::string, float> length;
    std::string first, world;
    for (const std::string& chunk : def->maps) {
      zd::TMXMapInfo info;
      ASSERT_TRUE(zd::TMXMapInfo::parseFile(chunk, info)) << chunk;
      for (const zd::TMXObjectGroupInfo& g : info.objectGroups) {
        if (g.name != "Character") continue;
        for (const zd::ValueMap& o : g.objects) {
          auto name = o.find("name");
          if (name == o.end() || name->second.asString() != "BackgroundLoadPoint") continue;
          const int type = o.at("type").asInt();
          world = o.at(type == 1 ? "mapname1" : "mapname").asString();
        }
      }
      if (first.empty()) first = world;
      length[world] += static_cast<float>(info.width * info.tileWidth);
    }
    auto most = std::max_element(length.begin(), length.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_EQ(first, shown->picture) << "level " << level << " opens in another world than "
                                     << shown->title;
    EXPECT_EQ(most->first, shown->picture) << "level " << level << " runs mostly in "
                                           << most->first << ", not in " << shown->title;
    // The locked card shows the same world.
    std::ifstream d(std::string(ZD_SOURCE_DIR) + "/assets/art/frames/" + card + "_d.svg");
    std::stringstream locked;
    locked << d.rdbuf();
    if (level > 1)
      EXPECT_NE(locked.str().find(std::string(">") + shown->title + "</text>"), std::string::npos);
  }
}

// Level 3 opens in the crystal cave and its second chunk brings the cave again: the cave goes on
// covering the view rather than jumping back to where a new picture starts and leaving the
// screen's left part bare while it slides in again.
TEST(RunLevel, TheSameSinglePictureGoesOnAcrossChunks) {
  GameHarness::Options o;
  o.level = 3;
  GameHarness h(o);
  if (!levelDefinition(3)) GTEST_SKIP() << "no level3.world in the asset tree (built without assets)";
  std::ifstream f(std::string(ZD_SOURCE_DIR) + "/tests/replays/level3.input");
  std::stringstream text;
  text << f.rdbuf();
  std::vector<zd::ScriptEvent> script;
  std::string error;
  ASSERT_TRUE(zd::parseInputScript(text.str(), "level3.input", script, error)) << error;
  size_t next = 0;
  h.step();
  GameScene* game = h.game();
  ASSERT_TRUE(game && game->backgroundLayer);
  BackgroundLayer* bg = game->backgroundLayer;
  ASSERT_TRUE(bg->isShowingS2(bg->s2Picture));
  const std::string cave = bg->s2Picture;
  bool chained = false;
  for (int frame = 0; frame < 1500 && !chained; ++frame) {
    zd::Director* d = zd::Director::getInstance();
    while (next < script.size() && script[next].frame <= d->getFrameIndex() + 1)
      d->queueInput(script[next++].event);
    const int index = game->mapIndex;
    h.step();
    ASSERT_FALSE(game->isDead) << "the replay dies at frame " << frame;
    chained = game->mapIndex > index;
    // The pair covers the whole view, from its left edge on.
    const float left = std::min(bg->s2A->getPositionX(), bg->s2B->getPositionX());
    const float right = std::max(bg->s2A->getPositionX() + bg->s2A->getContentSize().width,
                                 bg->s2B->getPositionX() + bg->s2B->getContentSize().width);
    ASSERT_LE(left, 0.f) << "frame " << frame;
    ASSERT_GE(right, game->visibleSize.width) << "frame " << frame;
  }
  ASSERT_TRUE(chained);
  EXPECT_EQ(bg->s2Picture, cave);
  EXPECT_TRUE(bg->isShowingS2(cave));
}
