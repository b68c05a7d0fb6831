#pragma once
// ResultLayer: the overlay shown when a run ends: title, coin balance (saved at once), retry,
// home and the character button.
#include <string>

#include "engine/KeyValueStore.h"
#include "engine/Label.h"
#include "engine/Scene.h"

class ResultLayer : public zd::Layer {
 public:
  static ResultLayer* create();
  ~ResultLayer() override;

  void getGameData();
  void setTitle(const std::string& title);
  // Shows the balance and stores it under "ncoin".
  void setCoin(int coins);
  void menuRetryCallback(zd::Ref* sender);
  void menuHomeCallback(zd::Ref* sender);
  void menuCharSelectCallback(zd::Ref* sender);
  const char* getClassName() const override { return "ResultLayer"; }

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
};
