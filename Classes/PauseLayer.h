#pragma once
// PauseLayer: the overlay of a paused run, with resume and home buttons.
#include "engine/Scene.h"

namespace zd {
class Menu;
}

class PauseLayer : public zd::Layer {
 public:
  // The overlay (visible; the game scene hides it), or null. Marked for deferred release.
  static PauseLayer* create();
  ~PauseLayer() override;
  // Ends the pause through the control layer (tag 3 of the same scene) and hides the overlay.
  void menuResumeCallback(zd::Ref* sender);
  // Discards the run and returns to a new main menu through a 0.5 s fade; nothing is saved.
  void menuHomeCallback(zd::Ref* sender);
  // Turns the overlay's buttons off or on; the run's result turns them off when it covers them.
  void setButtonsEnabled(bool enabled);
  const char* getClassName() const override { return "PauseLayer"; }

  zd::Size visibleSize;
  zd::Vec2 visibleOrigin;

 protected:
  PauseLayer() = default;
  bool init() override;

 private:
  bool isLeaving_ = false;  // home has asked for the main menu
  zd::Menu* menu_ = nullptr;  // the resume and home buttons (a child, owned by the node tree)
};
