#pragma once
// The advert services as the Java side implements them: each call of the game becomes a call of
// a method of the Activity's AdServices object (interface com.zephyrdash.AdServices). Rewards
// come back through the Activity's nativeAdReward, on whatever thread the services use.
#include <jni.h>

#include <string>

#include "platform/ads/Ads.h"

namespace zd {
namespace android {

class JavaAdBridge : public ads::Bridge {
 public:
  // Keeps a global reference to `services` (an AdServices object).
  JavaAdBridge(JavaVM* vm, JNIEnv* env, jobject services);
  ~JavaAdBridge() override;
  JavaAdBridge(const JavaAdBridge&) = delete;
  JavaAdBridge& operator=(const JavaAdBridge&) = delete;

  void initAdColony() override { call("initAdColony", nullptr); }
  void initAnalytics(const char* configuration) override { call("initAnalytics", configuration, true); }
  void initAdMob() override { call("initAdMob", nullptr); }
  void cacheInterstitial(const std::string& placement) override {
    call("cacheInterstitial", placement.c_str(), true);
  }
  void showInterstitial(const std::string& placement) override {
    call("showInterstitial", placement.c_str(), true);
  }
  void showRewardedVideo(const std::string& placement) override {
    call("showRewardedVideo", placement.c_str(), true);
  }

 private:
  // Calls `method` with no argument, or with one String (null when `text` is null).
  void call(const char* method, const char* text, bool withString = false);

  JavaVM* vm_;
  jobject services_ = nullptr;
};

}  // namespace android
}  // namespace zd
