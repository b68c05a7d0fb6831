#pragma once
// The application base class: the game derives its delegate from it; a backend drives it.
#include <string>
#include <vector>

namespace zd {

// What the command line asks of a run beyond the engine's own settings.
struct LaunchOptions {
  int level = 0;          // start this level after start-up (0: none)
  int rewardAmount = 25;  // coins a simulated rewarded video pays
  std::vector<std::string> maps;  // play these chunk files as one level after start-up
};

class Application {
 public:
  // The one application of the process (the last constructed).
  static Application* getInstance();
  Application();
  virtual ~Application();

  // Before the rendering surface is created: the delegate sets GLView's context attributes.
  virtual void initGLContextAttrs() {}
  // Before the rendering surface is created, when the backend draws pictures: the delegate starts
  // decoding the pictures of its first screen (TextureCache::decodeAhead) while the surface is made.
  virtual void decodeFirstScreenAhead() {}
  // Start-up; returns false when the game cannot start.
  virtual bool applicationDidFinishLaunching() = 0;
  virtual void applicationDidEnterBackground() = 0;
  virtual void applicationWillEnterForeground() = 0;

  // Run summary the backends print at exit: class name of the running scene's main layer, the
  // result title of the last run that ended ("-" when none), and whether a result is shown.
  virtual std::string getRunningSceneName() const { return "-"; }
  virtual std::string getLastResultTitle() const { return "-"; }
  virtual bool isResultShown() const { return false; }

  LaunchOptions& getLaunchOptions() { return options_; }

 private:
  LaunchOptions options_;
};

}  // namespace zd
