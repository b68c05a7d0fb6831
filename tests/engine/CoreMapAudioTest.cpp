// The tile-map node built from a real TMX fixture (headless: no picture is decoded), and the
// audio front end: what it asks of a backend, what it traces, and its state when silent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/AudioEngine.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/TMXTiledMap.h"
#include "tests/engine/CoreTest.h"

namespace zd {
namespace test {
namespace {

using ::testing::ElementsAre;

// Points the asset root at the format fixtures and collects log lines, so a test can load maps by
// short paths and check what was logged. Both settings outlive a single test, which is why
// TearDown puts them back.
class CoreMapTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    previousRoot = FileUtils::getInstance()->getAssetRoot();
    FileUtils::getInstance()->setAssetRoot(std::string(ZD_SOURCE_DIR) + "/tests/fixtures/formats");
    // The sink captures this, so TearDown has to clear it before the fixture and its lines are
    // destroyed.
    setLogSink([this](const std::string& line) { lines.push_back(line); });
    setLogToStdout(false);
  }
  void TearDown() override {
    setLogToStdout(true);
    setLogSink(nullptr);
    FileUtils::getInstance()->setAssetRoot(previousRoot);
    CoreTest::TearDown();
  }
  std::string previousRoot;
  std::vector<std::string> lines;
};

TEST_F(CoreMapTest, MapNodeHasTheMapsSizeLayersAndObjectGroups) {
  TMXTiledMap* map = TMXTiledMap::create("maps/objects.tmx");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->getMapSize(), Size(20, 10));
  EXPECT_EQ(map->getTileSize(), Size(32, 32));
  // 20 by 10 tiles of 32 by 32 units: 20 * 32 = 640 and 10 * 32 = 320.
  EXPECT_EQ(map->getContentSize(), Size(640, 320));
  EXPECT_EQ(map->getAnchorPoint(), Vec2(0, 0));
  EXPECT_EQ(map->getProperties().at("chunk").asString(), "plain");

  TMXLayer* ground = map->getLayer("ground");
  ASSERT_NE(ground, nullptr);
  EXPECT_EQ(ground->getParent(), map);
  EXPECT_EQ(map->getLayer("nothing"), nullptr);
  EXPECT_FALSE(ground->isVisible());
  // Half opacity is 127.5 on the 0 to 255 scale, so the tolerance accepts rounding either way.
  EXPECT_NEAR(ground->getOpacity(), 128, 1);
  EXPECT_EQ(ground->getContentSize(), Size(640, 320));
  // The bottom row of the file holds 1..8 repeated; rows count from the top.
  EXPECT_EQ(ground->getTileGIDAt(0, 9), 1u);
  EXPECT_EQ(ground->getTileGIDAt(7, 9), 8u);
  // Row 9 is the last of the ten rows, and column 19 of the repeating pattern holds 19 % 8 + 1 =
  // 4.
  EXPECT_EQ(ground->getTileGIDAt(19, 9), 4u);
  EXPECT_EQ(ground->getTileGIDAt(0, 0), 0u);
  // A column past either edge reads as 0, the same as an empty cell.
  EXPECT_EQ(ground->getTileGIDAt(20, 9), 0u);
  EXPECT_EQ(ground->getTileGIDAt(-1, 9), 0u);

  std::vector<std::string> groups;
  for (TMXObjectGroup* g : map->getObjectGroups()) groups.push_back(g->getGroupName());
  // ElementsAre checks order as well as content, so the groups must come back in this sequence.
  EXPECT_THAT(groups, ElementsAre("Character", "Coin", "Obstacle", "FatalObject"));
  TMXObjectGroup* coins = map->getObjectGroup("Coin");
  ASSERT_NE(coins, nullptr);
  EXPECT_EQ(coins->getObjects().size(), 2u);
  EXPECT_EQ(coins->getObjects()[0].at("x").asInt(), 120);
  EXPECT_EQ(map->getObjectGroup("Nope"), nullptr);
  TMXObjectGroup* character = map->getObjectGroup("Character");
  ASSERT_NE(character, nullptr);
  // A lookup by name gives an empty result when there is no such object, so emptiness stands for
  // absence.
  EXPECT_FALSE(character->getObject("EndPoint").empty());
  EXPECT_TRUE(character->getObject("NoSuchObject").empty());
  EXPECT_TRUE(map->getObjectGroup("Obstacle")->getProperties().count("solid"));

  // The map lives in the tree like any node and goes with it.
  ProbeScene* scene = startScene();
  // The map joins the scene before a frame runs, so the tree holds it when the pool lets go.
  scene->addChild(map);
  frames(1);
  EXPECT_TRUE(ground->isRunning());
  // The scene was the map's remaining owner, so neither map nor ground may be used after this.
  map->removeFromParent();
}

TEST_F(CoreMapTest, UnreadableMapIsNullWithALineNamingTheFile) {
  for (const char* name : {"maps/bad/truncated.tmx", "maps/bad/not_a_map.tmx", "maps/missing.tmx"}) {
    // Cleared for each name, so a line logged for an earlier file cannot satisfy the check for
    // this one.
    lines.clear();
    EXPECT_EQ(TMXTiledMap::create(name), nullptr) << name;
    // Has to stop the test when nothing was logged, because the failure message below reads
    // lines[0].
    ASSERT_FALSE(lines.empty()) << name;
    bool named = false;
    for (auto& l : lines) named |= l.find(name) != std::string::npos;
    EXPECT_TRUE(named) << name << ": " << lines[0];
  }
}

// A backend that writes down what it is asked.
class RecordingAudio : public AudioBackend {
 public:
  void preloadMusic(const std::string& f) override { calls.push_back("preloadMusic " + f); }
  void playMusic(const std::string& f, bool loop) override {
    // The loop flag becomes part of the record, so a test can tell whether it reached the backend.
    calls.push_back("playMusic " + f + (loop ? " loop" : " once"));
    playing = true;
  }
  void stopMusic() override {
    calls.push_back("stopMusic");
    playing = false;
  }
  void pauseMusic() override { calls.push_back("pauseMusic"); }
  void resumeMusic() override { calls.push_back("resumeMusic"); }
  bool isMusicPlaying() const override { return playing; }
  void preloadEffect(const std::string& f) override { calls.push_back("preloadEffect " + f); }
  // Only the file name is recorded; loop, pitch, pan and gain are ignored.
  unsigned playEffect(const std::string& f, bool loop, float pitch, float pan, float gain) override {
    calls.push_back("playEffect " + f);
    // Ids start at 1, which keeps them apart from the 0 a silent engine returns.
    return ++lastId;
  }
  void stopAllEffects() override { calls.push_back("stopAllEffects"); }
  std::vector<std::string> calls;
  bool playing = false;
  unsigned lastId = 0;
};

// The audio engine is a singleton, so what one test leaves in it would reach the next. TearDown
// therefore resets the backend, the music state and tracing as well as the log.
class CoreAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setLogSink([this](const std::string& line) { lines.push_back(line); });
    setLogToStdout(false);
  }
  void TearDown() override {
    // Detaching comes before the stop below, which would otherwise be forwarded to a destroyed
    // backend.
    AudioEngine::getInstance()->setBackend(nullptr);  // the test's backend is gone by now
    AudioEngine::getInstance()->stopBackgroundMusic();
    setTraceEnabled(false);
    setLogToStdout(true);
    setLogSink(nullptr);
  }
  // Makes each kind of call once, in a fixed order, so that one run can be compared with a whole
  // list of backend calls or trace lines.
  static void playSession() {
    AudioEngine* a = AudioEngine::getInstance();
    a->preloadBackgroundMusic("raw/335361_bgmusic3.wav");
    a->playBackgroundMusic("raw/335361_bgmusic3.wav", true);
    a->playEffect("raw/187025_jump1.wav");
    a->pauseBackgroundMusic();
    a->resumeBackgroundMusic();
    a->stopAllEffects();
    a->stopBackgroundMusic();
  }
  std::vector<std::string> lines;
};

TEST_F(CoreAudioTest, CallsReachTheBackendAndAreTracedOneLineEach) {
  RecordingAudio backend;
  AudioEngine::getInstance()->setBackend(&backend);
  setTraceEnabled(true);
  playSession();
  EXPECT_THAT(backend.calls,
              ElementsAre("preloadMusic raw/335361_bgmusic3.wav", "playMusic raw/335361_bgmusic3.wav loop",
                          "playEffect raw/187025_jump1.wav", "pauseMusic", "resumeMusic", "stopAllEffects",
                          "stopMusic"));
  // The trace follows the order of the calls but leaves out the loop flag that the backend
  // received.
  EXPECT_THAT(lines, ElementsAre("audio: preload raw/335361_bgmusic3.wav",
                                 "audio: play-music raw/335361_bgmusic3.wav",
                                 "audio: play-effect raw/187025_jump1.wav", "audio: pause-music",
                                 "audio: resume-music", "audio: stop-effects", "audio: stop-music"));
}

TEST_F(CoreAudioTest, NothingIsTracedWhenTracingIsOff) {
  // No backend is set here either, so this also shows that a silent engine logs nothing of its own
  // accord.
  playSession();
  EXPECT_TRUE(lines.empty());
}

TEST_F(CoreAudioTest, SilentEngineKeepsTrackOfTheMusic) {
  AudioEngine* a = AudioEngine::getInstance();
  // With no backend there is no sound to identify, and the id is 0.
  EXPECT_EQ(a->playEffect("raw/x.wav"), 0u);
  a->playBackgroundMusic("raw/song.wav");
  EXPECT_EQ(a->getCurrentMusic(), "raw/song.wav");
  EXPECT_TRUE(a->isBackgroundMusicPlaying());
  a->pauseBackgroundMusic();
  EXPECT_TRUE(a->isMusicPaused());
  // Paused music counts as not playing, although it can still be resumed.
  EXPECT_FALSE(a->isBackgroundMusicPlaying());
  a->resumeBackgroundMusic();
  EXPECT_TRUE(a->isBackgroundMusicPlaying());
  a->stopBackgroundMusic();
  EXPECT_FALSE(a->isBackgroundMusicPlaying());
  EXPECT_FALSE(a->isMusicOn());
  // Pausing music that is not playing does not make it "paused".
  a->pauseBackgroundMusic();
  EXPECT_FALSE(a->isMusicPaused());
}

}  // namespace
}  // namespace test
}  // namespace zd
