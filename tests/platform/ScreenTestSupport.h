#pragma once
// Shared pieces of the screen tests: an asset root made of the built assets plus the fixture
// chunks, a test fixture that boots the real game headless on it, and small helpers to tap
// buttons, wait for scenes and play short runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Menu.h"
#include "support/GameHarness.h"

class ResultLayer;

// A temporary asset root: every entry of the built asset tree linked in, the fixture chunks of
// tests/fixtures/screens beside them, and, for every chunk of the four levels that the build does
// not have yet, a fixture chunk under its name (a plain chunk, or a final one for "_end" names).
class ScreenAssets {
 public:
  ScreenAssets();
  ~ScreenAssets();
  const std::string& root() const { return root_; }
  // Chunk names of the level lists that were stood in for by fixtures.
  const std::vector<std::string>& standIns() const { return standIns_; }

 private:
  std::string root_;
  std::vector<std::string> standIns_;
};

// Chunk lists of fixture runs: one chunk that ends on a spike; two chained chunks that complete.
extern const std::vector<std::string> kDeathRun;
extern const std::vector<std::string> kCompleteRun;
extern const char* const kFixtureMusic;

class ScreensTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Boots the game on a fresh store (plus `settings`), with advert tracing on.
  void boot(std::vector<std::pair<std::string, std::string>> settings = {}, int rewardAmount = 25);

  // The centre of a node in scene coordinates.
  static zd::Vec2 centreOf(const zd::Node* node);
  // The `index`th button of the first menu among the layer's children, or null.
  static zd::MenuItemSprite* buttonOf(const zd::Node* layer, size_t index);
  // Taps the node's centre: down in the next frame, up in the one after.
  void tap(const zd::Node* node);
  // Steps until the active scene's main layer is `name` and no transition plays.
  bool waitForScene(const std::string& name, int maxFrames = 200);
  // Builds a run of `maps` the way a level card does and waits until its first step ran.
  void startRun(const std::vector<std::string>& maps, const std::string& music = kFixtureMusic);
  // Steps until the run's result overlay is on stage and its fade-in has ended.
  ResultLayer* waitForResult(int maxFrames = 1200);
  int logCount(const std::string& line) const { return h->countLog(line); }

  static std::unique_ptr<ScreenAssets> assets;
  std::unique_ptr<GameHarness> h;
};
