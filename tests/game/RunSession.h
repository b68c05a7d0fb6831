#pragma once
// A run of fixture chunks on the real game, headless: boots the app through GameHarness (menu
// first, as always), replaces the sprite frames the run uses with blank frames of known sizes,
// then builds a game scene the way a level card does (setMapList, startGame, playMusic). Chunk
// names are asset paths; the fixture chunks of tests/fixtures/run are reachable as "run/NAME"
// (the folder is given at build time as ZD_RUN_FIXTURES).
#include <box2d/box2d.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Classes/ControlLayer.h"
#include "Classes/GameScene.h"
#include "Classes/MainChar.h"
#include "support/GameHarness.h"

// Saved keys written before start-up ("true"/"false" or an integer).
using Settings = std::vector<std::pair<std::string, std::string>>;

// Sizes of the blank frames the tests install (pixels).
namespace testframes {
constexpr float kCharW = 44, kCharH = 64;
constexpr float kCoinW = 30;
constexpr float kSawW = 40;
constexpr float kItemW = 32;
constexpr float kBatW = 40, kBatH = 30;
constexpr float kPauseButton = 80;
}  // namespace testframes

class RunSession {
 public:
  // With `start` false only the scene is built (no setMapList, startGame or playMusic).
  explicit RunSession(std::vector<std::string> maps, Settings settings = {}, bool start = true);
  ~RunSession();

  GameHarness& h() { return *harness_; }
  GameScene* game = nullptr;
  ControlLayer* hud = nullptr;
  MainChar* ch() const { return game ? game->mainChar : nullptr; }

  // The character's node x (what the scene's step reads at its start).
  float x() const;
  // Runs frames of 1/60 s, recording the character's x before each.
  void step(int frames = 1);
  // Steps until `done` holds after a frame; false when it never did within maxFrames.
  bool stepUntil(const std::function<bool()>& done, int maxFrames = 3000);
  // One frame of `dt` seconds.
  void stepDt(float dt);
  // The character's x at the start of the last frame run.
  float lastXBefore() const { return lastXBefore_; }
  // Frames run since the scene was built.
  int framesRun() const { return frames_; }

  // Keys (x - width/2) of the pending descriptions, in list order.
  std::vector<float> pendingKeys() const;
  // Bodies of the world, in body-list order.
  std::vector<b2Body*> bodies() const;
  // The result overlay (tag 4), or null.
  zd::Node* result() const;
  // The text of the result overlay's title ("" when none is shown).
  std::string resultTitle() const;
  // Children of the game layer of class T.
  template <typename T>
  std::vector<T*> childrenOf() const {
    std::vector<T*> out;
    for (zd::Node* n : game->getChildren())
      if (auto* t = dynamic_cast<T*>(n)) out.push_back(t);
    return out;
  }

 private:
  std::unique_ptr<GameHarness> harness_;
  std::string assetRoot_;
  float lastXBefore_ = 0;
  int frames_ = 0;
};

// Installs blank sprite frames of the sizes above for every frame the run and its HUD use.
void installTestFrames();
