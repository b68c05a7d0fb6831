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

// Moves whatever is kept into "ncoin", clearing it in the same batch, so a crash leaves it either
// still kept or paid, never both or neither. One store step: a reward kept meanwhile on another
// thread is either in this fold or still kept.
void payIntoBalance() {
  zd::KeyValueStore::getInstance()->update([](const zd::KeyValueStore::Reader& read) {
    std::vector<zd::KeyValueStore::Write> writes;
    const int kept = read(kKeptKey, 0);
    if (kept == 0) return writes;
    writes.push_back({"ncoin", zd::KeyValueStore::Type::Int, saturatingAdd(read("ncoin", 0), kept)});
    writes.push_back({kKeptKey, zd::KeyValueStore::Type::Int, 0});
    return writes;
  });
}
}  // namespace

MyAdColonyListener::MyAdColonyListener(MenuScene* layer) : menuLayer(layer) {}

MyAdColonyListener::~MyAdColonyListener() {
  if (zd::ads::AdColony::getListener() == this) zd::ads::AdColony::setListener(nullptr);
}

void MyAdColonyListener::onAdColonyChange(const zd::ads::AdInfo&, bool) {}
void MyAdColonyListener::onAdColonyStarted(const zd::ads::AdInfo&) {}
void MyAdColonyListener::onAdColonyFinished(const zd::ads::AdInfo&) {}

void MyAdColonyListener::onAdColonyReward(const zd::ads::AdInfo&, const std::string&, int,
                                          bool success) {
  if (success) zd::log("success adcolony");
  payOut();
}

void MyAdColonyListener::keepReward(int amount) {
  if (amount == 0) return;
  zd::KeyValueStore::getInstance()->update([amount](const zd::KeyValueStore::Reader& read) {
    return std::vector<zd::KeyValueStore::Write>{
        {kKeptKey, zd::KeyValueStore::Type::Int, saturatingAdd(read(kKeptKey, 0), amount)}};
  });
}

void MyAdColonyListener::payOut() {
  MenuScene* layer = installed() ? installed()->menuLayer : nullptr;
  // Paid now only while that menu is the running scene: any other screen on stage (the level
  // select or a run, also while fading in or out) holds a copy of the balance it may write back.
  zd::Director* director = zd::Director::getInstance();
  if (!layer || !layer->getParent() || layer->getParent() != director->getRunningScene()) return;
  payIntoBalance();
  layer->updateStoreLayerCoin();
}

void MyAdColonyListener::install(MenuScene* layer) {
  auto next = std::make_unique<MyAdColonyListener>(layer);
  zd::ads::AdColony::setRewardKeeper(&MyAdColonyListener::keepReward);
  zd::ads::AdColony::setListener(next.get());
  installed() = std::move(next);
}

void MyAdColonyListener::detach(MenuScene* layer) {
  if (installed() && installed()->menuLayer == layer) installed()->menuLayer = nullptr;
}

void MyAdColonyListener::payKeptRewards() { payIntoBalance(); }

int MyAdColonyListener::keptRewardCoins() {
  return zd::KeyValueStore::getInstance()->getInt(kKeptKey, 0);
}

void MyAdColonyListener::reset() { installed().reset(); }
