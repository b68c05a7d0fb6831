#pragma once
// MyAdColonyListener: pays out rewarded videos. The advert service may call it on any thread; the
// payout itself runs on the main thread. A reward is paid into "ncoin" at once while its main
// menu is the screen the player is on; otherwise (the menu is gone, or another screen holding an
// older copy of the balance is showing) it is kept, saved under "keptcoin" in the same frame, and
// folded into "ncoin" when the next main menu is built (also the one start-up builds, so a reward
// kept when the process ended is paid on the next launch). No screen's later write of its own
// copy can wipe it out, and the fold clears "keptcoin" in the same batch, so it is paid once.
#include <string>

#include "platform/ads/Ads.h"

class MenuScene;

class MyAdColonyListener : public zd::ads::AdColonyListener {
 public:
  // Bound to `menuLayer` (not owned) until that layer is destroyed.
  explicit MyAdColonyListener(MenuScene* menuLayer);
  ~MyAdColonyListener() override;

  void onAdColonyChange(const zd::ads::AdInfo& info, bool available) override;
  // Any thread: hands the payout of `amount` coins to the main thread's queue.
  void onAdColonyReward(const zd::ads::AdInfo& info, const std::string& currencyName, int amount,
                        bool success) override;
  void onAdColonyStarted(const zd::ads::AdInfo& info) override;
  void onAdColonyFinished(const zd::ads::AdInfo& info) override;

  // Main thread. Creates a listener bound to `menuLayer` and installs it in the advert service in
  // place of the previous one, which is deleted (the listener owns nothing else).
  static void install(MenuScene* menuLayer);
  // Main thread, from a menu layer's destructor: the installed listener forgets that layer.
  static void detach(MenuScene* menuLayer);
  // Main thread, when a main menu is built: pays the rewards kept for it into "ncoin".
  static void payKeptRewards();
  // Coins of rewards waiting for the next main menu (the saved "keptcoin").
  static int keptRewardCoins();
  // Uninstalls the listener (end of process, between tests). Kept rewards stay saved.
  static void reset();

  // The main menu layer rewards are reported to; null once that layer is gone.
  MenuScene* menuLayer = nullptr;

 private:
  // Main thread: the payout of one reward.
  static void payOut(int amount, bool success);
};
