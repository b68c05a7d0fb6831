#pragma once
// The advertising and analytics services the game calls: AdColony rewarded videos, AdMob
// interstitials and Google Analytics. This build simulates them: calls are traced
// ("ads: show gameover"), an interstitial is shown for a moment where there is a window, and a
// rewarded video pays out from a worker thread after a delay counted in frames.
#include <string>

namespace zd {
namespace ads {

// What the services report about an advert (unused by the game beyond being passed along).
struct AdInfo {
  std::string placement;
};

// Receives rewarded-video events, on the main thread.
class AdColonyListener {
 public:
  virtual ~AdColonyListener() = default;
  virtual void onAdColonyChange(const AdInfo& info, bool available) = 0;
  virtual void onAdColonyReward(const AdInfo& info, const std::string& currencyName, int amount,
                                bool success) = 0;
  virtual void onAdColonyStarted(const AdInfo& info) = 0;
  virtual void onAdColonyFinished(const AdInfo& info) = 0;
};

namespace AdColony {
void init();
// Main thread. Installs the listener (not owned; replaces the previous one; null removes it).
void setListener(AdColonyListener* listener);
AdColonyListener* getListener();
void show(const std::string& placement);
// Makes a reported reward of `amount` coins durable on the reporting thread, before the call
// that reports it returns (the process may end before another frame runs). A plain function, as
// it runs on any thread: it may touch no object the main thread can delete.
using RewardKeeper = void (*)(int amount);
// Any thread. Null removes it.
void setRewardKeeper(RewardKeeper keeper);
// Any thread, in any lifecycle state: the service reports a finished rewarded video. Runs the
// keeper in this call, then hands the plain values to the main thread, whose next frame calls
// the listener installed then. No listener is read on the calling thread.
void reportReward(const std::string& placement, const std::string& currencyName, int amount,
                  bool success);
}  // namespace AdColony

namespace AdMob {
void init();
void cache(const std::string& placement);
void show(const std::string& placement);
}  // namespace AdMob

namespace GoogleAnalytics {
void init(const char* configuration);
}  // namespace GoogleAnalytics

// The real services of a platform that has them (the Android app's Java side implements this).
// While one is installed the calls above are traced as usual and handed to it instead of the
// simulation; its rewards come back through AdColony::reportReward(), from any thread.
class Bridge {
 public:
  virtual ~Bridge() = default;
  virtual void initAdColony() = 0;
  virtual void initAnalytics(const char* configuration) = 0;
  virtual void initAdMob() = 0;
  virtual void cacheInterstitial(const std::string& placement) = 0;
  virtual void showInterstitial(const std::string& placement) = 0;
  virtual void showRewardedVideo(const std::string& placement) = 0;
};
// Installs the bridge (not owned; null goes back to the simulation).
void setBridge(Bridge* bridge);
Bridge* getBridge();

// Simulation settings, set by the backend from the command line. A rewarded video shown in frame
// F hands its reward to a worker thread at the start of frame F + rewardDelayFrames; the listener
// is called there while the main thread waits. Where a renderer exists, the video is a modal
// overlay until then and an interstitial one for interstitialFrames frames.
struct Simulation {
  int rewardAmount = 25;         // coins per rewarded video
  int rewardDelayFrames = 120;   // frames between the show request and the payout
  int interstitialFrames = 90;   // frames an interstitial stays on a window
  // Where there are no threads (the browser), the listener is called on the main thread at the
  // due frame instead of on a worker.
  bool rewardOnMainThread = false;
};
Simulation& simulation();

}  // namespace ads
}  // namespace zd
