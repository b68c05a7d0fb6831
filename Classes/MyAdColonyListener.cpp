#include "Classes/MyAdColonyListener.h"

#include <climits>
#include <memory>

#include "Classes/MenuScene.h"
#include "engine/Director.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"

namespace {
// The one listener this game installs (owned here), and the coins kept for the next main menu.
// Both are used on the main thread only.
std::unique_ptr<MyAdColonyListener>& installed() {
  static std::unique_ptr<MyAdColonyListener> listener;
  return listener;
}
int gKeptCoins = 0;

void addToBalance(int amount) {
  zd::KeyValueStore* store = zd::KeyValueStore::getInstance();
  store->setInt("ncoin", MyAdColonyListener::saturatingAdd(store->getInt("ncoin", 0), amount));
}
}  // namespace

int MyAdColonyListener::saturatingAdd(int a, int b) {
  const long long sum = static_cast<long long>(a) + b;
  if (sum > INT_MAX) return INT_MAX;
  if (sum < INT_MIN) return INT_MIN;
  return static_cast<int>(sum);
}

MyAdColonyListener::MyAdColonyListener(MenuScene* layer) : menuLayer(layer) {}

MyAdColonyListener::~MyAdColonyListener() {
  if (zd::ads::AdColony::getListener() == this) zd::ads::AdColony::setListener(nullptr);
}

void MyAdColonyListener::onAdColonyChange(const zd::ads::AdInfo&, bool) {}
void MyAdColonyListener::onAdColonyStarted(const zd::ads::AdInfo&) {}
void MyAdColonyListener::onAdColonyFinished(const zd::ads::AdInfo&) {}

void MyAdColonyListener::onAdColonyReward(const zd::ads::AdInfo&, const std::string&, int amount,
                                          bool success) {
  // Only plain values cross to the main thread: this listener may be replaced before it runs.
  zd::Director::getInstance()->postToMainThread([amount, success] { payOut(amount, success); });
}

void MyAdColonyListener::payOut(int amount, bool success) {
  if (success) zd::log("success adcolony");
  gKeptCoins = saturatingAdd(gKeptCoins, amount);
  MenuScene* layer = installed() ? installed()->menuLayer : nullptr;
  // Paid now only while the player is on that menu: any other screen on stage (the level select
  // or a run, also while fading in) holds a copy of the balance it will write back later.
  zd::Director* director = zd::Director::getInstance();
  if (!layer || !layer->getParent() || layer->getParent() != director->getActiveScene()) return;
  addToBalance(gKeptCoins);
  gKeptCoins = 0;
  layer->updateStoreLayerCoin();
}

void MyAdColonyListener::install(MenuScene* layer) {
  auto next = std::make_unique<MyAdColonyListener>(layer);
  zd::ads::AdColony::setListener(next.get());
  installed() = std::move(next);
}

void MyAdColonyListener::detach(MenuScene* layer) {
  if (installed() && installed()->menuLayer == layer) installed()->menuLayer = nullptr;
}

void MyAdColonyListener::payKeptRewards() {
  if (gKeptCoins == 0) return;
  addToBalance(gKeptCoins);
  gKeptCoins = 0;
}

int MyAdColonyListener::keptRewardCoins() { return gKeptCoins; }

void MyAdColonyListener::reset() {
  gKeptCoins = 0;
  installed().reset();
}
