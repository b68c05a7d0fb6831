#pragma once
// PauseLayer: the overlay of a paused run, with resume and home buttons.
#include "engine/Scene.h"

class PauseLayer : public zd::Layer {
 public:
  static PauseLayer* create();
  ~PauseLayer() override;
  void menuResumeCallback(zd::Ref* sender);
  void menuHomeCallback(zd::Ref* sender);
  const char* getClassName() const override { return "PauseLayer"; }

  zd::Size visibleSize;
  zd::Vec2 visibleOrigin;

 protected:
  PauseLayer() = default;
  bool init() override;

 private:
  bool isLeaving_ = false;  // home has asked for the main menu
};
