#pragma once
// The application delegate: chooses the surface attributes, starts the advert services, sets up
// the view and runs the main menu as the first scene; stops and restarts the frame loop when the
// app goes to the background and comes back, pausing a run it leaves.
#include "engine/Application.h"

class AppDelegate : public zd::Application {
 public:
  AppDelegate();
  ~AppDelegate() override;

  void initGLContextAttrs() override;
  void decodeFirstScreenAhead() override;
  bool applicationDidFinishLaunching() override;
  void applicationDidEnterBackground() override;
  void applicationWillEnterForeground() override;

  // The first of the files every start-up needs (the sprite sheet's description, the menu's
  // map, the fonts) that the asset tree lacks; "" when it holds them all.
  static std::string firstMissingFile();

  std::string getRunningSceneName() const override;
  std::string getLastResultTitle() const override;
  bool isResultShown() const override;
};
