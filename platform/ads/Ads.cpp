#include "platform/ads/Ads.h"

#include "engine/Log.h"

namespace zd {
namespace ads {
namespace {
AdColonyListener* gListener = nullptr;
}

Simulation& simulation() {
  static Simulation s;
  return s;
}

namespace AdColony {
void init() { traceLine("ads: init AdColony"); }
void setListener(AdColonyListener* listener) { gListener = listener; }
AdColonyListener* getListener() { return gListener; }
void show(const std::string& placement) { traceLine("ads: show " + placement); }
}  // namespace AdColony

namespace AdMob {
void init() { traceLine("ads: init AdMob"); }
void cache(const std::string& placement) { traceLine("ads: cache " + placement); }
void show(const std::string& placement) { traceLine("ads: show " + placement); }
}  // namespace AdMob

namespace GoogleAnalytics {
void init(const char*) { traceLine("ads: init GoogleAnalytics"); }
}  // namespace GoogleAnalytics

}  // namespace ads
}  // namespace zd
