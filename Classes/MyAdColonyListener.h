#pragma once
// MyAdColonyListener: pays out rewarded videos. A reward is saved under "keptcoin" on the thread
// that reports it, before the report returns (keepReward), so a process that ends before another
// frame runs (in the background, at exit) keeps it. The main thread then folds what is kept into
// "ncoin" while a main menu is the running scene; otherwise (the menu is gone, or another screen
// holding an older copy of the balance is on stage, also fading) it waits until the next main
// menu becomes the running scene (also the one start-up shows, so a reward kept when the process
// ended is paid on the next launch). No screen's later write of its own copy can wipe it out, and the fold clears
// "keptcoin" in the same batch, so it is paid once.
#include <string>

#include "platform/ads/Ads.h"

class MenuScene;

class MyAdColonyListener : public zd::ads::AdColonyListener {
 public:
  // Bound to `menuLayer` (not owned) until that layer is destroyed.
  explicit MyAdColonyListener(MenuScene* menuLayer);
  ~MyAdColonyListener() override;

  void onAdColonyChange(const zd::ads::AdInfo& info, bool available) override;
  // Main thread, after keepReward has saved `amount`: pays what is kept, where it may.
  void onAdColonyReward(const zd::ads::AdInfo& info, const std::string& currencyName, int amount,
                        bool success) override;
  void onAdColonyStarted(const zd::ads::AdInfo& info) override;
  void onAdColonyFinished(const zd::ads::AdInfo& info) override;

  // Main thread. Creates a listener bound to `menuLayer` and installs it in the advert service in
  // place of the previous one, which is deleted (the listener owns nothing else).
  static void install(MenuScene* menuLayer);
  // Main thread, from a menu layer's destructor: the installed listener forgets that layer.
  static void detach(MenuScene* menuLayer);
  // Any thread (the advert service's reward keeper): adds `amount` to the saved "keptcoin".
  static void keepReward(int amount);
  // Main thread, when a main menu becomes the running scene: pays the kept rewards into "ncoin".
  static void payKeptRewards();
  // Coins of rewards waiting for the next main menu (the saved "keptcoin").
  static int keptRewardCoins();
  // Uninstalls the listener (end of process, between tests). Kept rewards stay saved, and a
  // reward reported afterwards is still kept.
  static void reset();

  // The main menu layer rewards are reported to; null once that layer is gone.
  MenuScene* menuLayer = nullptr;

 private:
  // Main thread: pays what is kept when the player is on the bound menu.
  static void payOut();
};
