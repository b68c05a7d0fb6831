#pragma once
// Boots the real game (AppDelegate) on the headless backend with a temporary saved store and the
// built assets, and drives it frame by frame: inject touches and keys for the next frame, step,
// find layers by tag, read the log. Game behaviour is tested through it.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/KeyValueStore.h"
#include "engine/Scene.h"

class AppDelegate;
class GameScene;

class GameHarness {
 public:
  struct Options {
    int level = 0;  // like --level: start this level right after start-up
    std::vector<std::string> maps;  // like --maps (names FileUtils reads: see addMapFile)
    // Saved keys written before start-up, like --set ("true"/"false" or an integer).
    std::vector<std::pair<std::string, std::string>> settings;
    bool trace = false;     // trace audio and advert calls into the log
    std::string assets;     // asset root; default $ZD_ASSETS, else build/assets
    std::string storePath;  // store file; default a fresh temporary folder
    int rewardAmount = 25;
    bool boot = true;       // run start-up in the constructor
  };

  GameHarness();
  explicit GameHarness(const Options& options);
  ~GameHarness();
  GameHarness(const GameHarness&) = delete;
  GameHarness& operator=(const GameHarness&) = delete;

  // Runs start-up (the constructor does unless options.boot is false).
  bool boot();
  // Runs frames of exactly 1/60 s (as a float).
  void step(int frames = 1);
  // Steps until `done` holds (checked after each frame); false if it never did within maxFrames.
  bool stepUntil(const std::function<bool()>& done, int maxFrames);

  // Input for the next frame, in design coordinates (origin bottom-left).
  void touchDown(const zd::Vec2& p, int id = 0);
  void touchMove(const zd::Vec2& p, int id = 0);
  void touchUp(const zd::Vec2& p, int id = 0);
  // Down in the next frame, up in the one after (runs both frames).
  void tap(const zd::Vec2& p);
  void keyDown(zd::KeyCode key = zd::KeyCode::KEY_SPACE);
  void keyUp(zd::KeyCode key = zd::KeyCode::KEY_SPACE);

  // The scene the player sees (the incoming one during a transition) and its layers.
  zd::Scene* scene() const;
  zd::Node* layer(int tag) const;
  template <typename T>
  T* layerAs(int tag) const {
    return dynamic_cast<T*>(layer(tag));
  }
  // The running GameScene (child with tag 1 of the active scene), or null.
  GameScene* game() const;
  // Class name of the active scene's main layer (z-order 1), as the exit line prints it.
  std::string sceneName() const;

  const std::vector<std::string>& logLines() const { return log_; }
  bool hasLog(const std::string& line) const;
  int countLog(const std::string& line) const;
  // Index of the first line equal to `line` at or after `from`, or -1.
  int findLog(const std::string& line, int from = 0) const;
  void clearLog() { log_.clear(); }

  zd::KeyValueStore& store() const { return *zd::KeyValueStore::getInstance(); }
  const std::string& storePath() const { return storePath_; }
  long long frame() const { return zd::Director::getInstance()->getFrameIndex(); }
  AppDelegate& app() const { return *app_; }

 private:
  Options options_;
  std::string tempDir_;
  std::string storePath_;
  AppDelegate* app_ = nullptr;
  std::vector<std::string> log_;
};
