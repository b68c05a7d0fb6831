#include "Classes/MyAdColonyListener.h"

#include <memory>
#include <vector>

#include "Classes/MenuScene.h"
#include "Classes/SaturatingAdd.h"
#include "engine/Director.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"

namespace {
// The key under which rewards kept for the next main menu are saved until it pays them.
const char* const kKeptKey = "keptcoin";

// The one listener this game installs (owned here); used on the main thread only.
std::unique_ptr<MyAdColonyListener>& installed() {
  static std::unique_ptr<MyAdColonyListener> listener;
  return listener;
}

// Adds `amount` and whatever is kept to "ncoin"; what was kept is cleared in the same batch, so a
// crash leaves it either still kept or paid, never both or neither.
void payIntoBalance(int amount) {
  zd::KeyValueStore* store = zd::KeyValueStore::getInstance();
  const int kept = store->getInt(kKeptKey, 0);
  if (kept == 0 && amount == 0) return;
  const int balance = saturatingAdd(saturatingAdd(store->getInt("ncoin", 0), kept), amount);
  std::vector<zd::KeyValueStore::Write> writes = {{"ncoin", zd::KeyValueStore::Type::Int, balance}};
  if (kept != 0) writes.push_back({kKeptKey, zd::KeyValueStore::Type::Int, 0});
  store->writeBatch(writes);
}
}  // namespace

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
  MenuScene* layer = installed() ? installed()->menuLayer : nullptr;
  // Paid now only while the player is on that menu: any other screen on stage (the level select
  // or a run, also while fading in) holds a copy of the balance it will write back later.
  zd::Director* director = zd::Director::getInstance();
  if (!layer || !layer->getParent() || layer->getParent() != director->getActiveScene()) {
    if (amount == 0) return;
    zd::KeyValueStore* store = zd::KeyValueStore::getInstance();
    store->setInt(kKeptKey, saturatingAdd(store->getInt(kKeptKey, 0), amount));
    return;
  }
  payIntoBalance(amount);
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

void MyAdColonyListener::payKeptRewards() { payIntoBalance(0); }

int MyAdColonyListener::keptRewardCoins() {
  return zd::KeyValueStore::getInstance()->getInt(kKeptKey, 0);
}

void MyAdColonyListener::reset() { installed().reset(); }
