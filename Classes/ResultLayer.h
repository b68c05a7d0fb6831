#pragma once
// ResultLayer: the overlay shown when a run ends: title, coin balance (saved at once), retry,
// home and the character button.
#include <functional>
#include <string>

#include "engine/KeyValueStore.h"
#include "engine/Label.h"
#include "engine/Menu.h"
#include "engine/Scene.h"

class GameScene;

class ResultLayer : public zd::Layer {
 public:
  // The overlay, or null when it cannot be built. Marked for deferred release.
  static ResultLayer* create();
  // Asset path of the full-screen picture behind the result (a run loads it before it starts).
  static std::string backdropFile();
  ~ResultLayer() override;

  // Takes the shared saved store into gameData.
  void getGameData();
  // Shows the run's title ("COMPLETE LEVEL" or "TRY HARDER").
  void setTitle(const std::string& title);
  // Shows the run's progress and its level's best, whole percents: the saved "best<level>" (level
  // 1 to 4), or the run's progress when that is higher, which setCoin then saves.
  void setProgress(int percent, int level);
  // Shows the balance and stores it under "ncoin", in one batch with the level's best when
  // setProgress gave one.
  void setCoin(int coins);
  // Retry: a new run of the same chunk list and music through a 0.5 s fade. The jump key (and
  // what the window maps onto it: Enter, a pad's south button) retries as the button does.
  void menuRetryCallback(zd::Ref* sender);
  // Home: a new main menu through a 0.5 s fade.
  void menuHomeCallback(zd::Ref* sender);
  // The character button: no response.
  void menuCharSelectCallback(zd::Ref* sender);
  const char* getClassName() const override { return "ResultLayer"; }
  void onEnter() override;

  // The run's music file, copied in by the game scene at the end of the run; used by retry.
  std::string musicName;
  zd::Size visibleSize;
  zd::Vec2 visibleOrigin;
  zd::Label* coinLabel = nullptr;
  zd::Label* percentLabel = nullptr;
  zd::Label* bestLabel = nullptr;
  zd::Label* titleLabel = nullptr;
  zd::KeyValueStore* gameData = nullptr;

  // Title of the last result shown in this process ("-" before any), for run summaries.
  static const std::string& lastTitle();

 protected:
  ResultLayer() = default;
  bool init() override;

 private:
  bool isLeaving_ = false;  // retry or home already asked for a new scene
  std::string bestKey_;     // "best<level>" once setProgress named a level
  int best_ = 0;
  zd::MenuItemSprite* retryButton_ = nullptr;  // in the menu, owned by the node tree
  zd::Menu* menu_ = nullptr;                   // the three buttons, a child
  // The game scene whose run this result ends (tag 1 of the same scene), or null.
  GameScene* finishedRun() const;
  // Leaves the finished run through its one way out, then `next` replaces the scene.
  void leaveTo(const std::function<void()>& next);
};
