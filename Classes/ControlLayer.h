#pragma once
// ControlLayer: the HUD and input layer over a run. Taps and the space bar become touchChar and
// releaseChar on the game scene (its container's child with tag 1) while touches are forwarded;
// the escape key pauses the run, or resumes it while the pause overlay shows. It shows the coin count, a progress figure,
// the pause button and the tutorial board.
#include <string>

#include "engine/EventDispatcher.h"
#include "engine/Label.h"
#include "engine/Menu.h"
#include "engine/Scene.h"
#include "engine/Sprite.h"

class ControlLayer : public zd::Layer {
 public:
  static ControlLayer* create();
  ~ControlLayer() override;

  void setUI();
  void setCoin(int coins);
  // Shows the run's progress, a whole percent.
  void setProcess(int percent);
  // Shows a tutorial message at opacity 250 that fades out 3 s later over 0.3 s.
  void setTut(const char* text);
  // Pauses the run (the pause button's action); does nothing once the run has ended.
  void menuPauseCallback(zd::Ref* sender);
  // Ends the pause (called by the pause overlay's resume button). Once the run has ended it
  // neither restarts the run's step nor resumes the music.
  void setNormalState();
  // The pause key: pauses the run, or resumes it through the pause overlay when that shows; once
  // the run is over it does nothing.
  void togglePause();
  // True while the pause overlay shows.
  bool isPaused() const;
  // The app leaves the screen (a call, the home key, a hidden tab): a run that is neither paused
  // nor ended is paused as the pause button pauses it, so that the player comes back to the pause
  // overlay rather than into a moving run.
  void pauseOnLeavingScreen();
  // Stops forwarding touches to the game scene for the rest of the run.
  void disableTouch();

  void onEnter() override;
  bool onTouchBegan(zd::Touch* touch, zd::Event* event);
  void onTouchMoved(zd::Touch* touch, zd::Event* event);
  void onTouchEnded(zd::Touch* touch, zd::Event* event);
  void onKeyPressed(zd::KeyCode key, zd::Event* event);
  void onKeyReleased(zd::KeyCode key, zd::Event* event);
  const char* getClassName() const override { return "ControlLayer"; }

  bool isTouchForwarded = false;
  zd::Size visibleSize;
  zd::Vec2 visibleOrigin;
  zd::Sprite* tutBoard = nullptr;
  zd::Label* tutLabel = nullptr;
  zd::Label* coinLabel = nullptr;
  zd::Label* processLabel = nullptr;
  zd::Menu* pauseMenu = nullptr;

 protected:
  ControlLayer() = default;
  bool init() override;
};
