#include "platform/ads/Ads.h"

#include <atomic>
#include <functional>
#include <thread>

#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Ref.h"
#include "engine/Renderer.h"
#include "engine/Scene.h"

namespace zd {
namespace ads {
namespace {
AdColonyListener* gListener = nullptr;  // main thread only
std::atomic<AdColony::RewardKeeper> gKeeper{nullptr};
Bridge* gBridge = nullptr;

// Runs `fn` on the main thread at the start of the frame `frames` frames after this one. Counted
// on the director's frames through its main-thread queue: a stopped frame loop stops the count,
// and a director reset drops it.
void afterFrames(int frames, std::function<void()> fn) {
  Director::getInstance()->postToMainThread([frames, fn = std::move(fn)]() mutable {
    if (frames <= 1) fn();
    else afterFrames(frames - 1, std::move(fn));
  });
}

// What a window shows while an advert plays: the whole view dimmed, a caption, and every touch
// taken so that nothing below answers.
class AdOverlay : public Node {
 public:
  static AdOverlay* create(const std::string& caption) {
    auto* overlay = new AdOverlay();
    overlay->autorelease();
    Size view = Director::getInstance()->getVisibleSize();
    overlay->setContentSize(view);
    overlay->setAnchorPoint(Vec2());
    Label* label = Label::createWithTTF(caption, "fonts/arial.ttf", 40);
    label->setPosition(view.width / 2, view.height / 2);
    overlay->addChild(label);
    return overlay;
  }
  void onEnter() override {
    Node::onEnter();
    auto* listener = EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [](Touch*, Event*) { return true; };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener,
                                                                                          this);
  }
  void draw(Renderer* renderer, const Mat4& transform) override {
    const Size& s = getContentSize();
    const Color4B dim(0, 0, 0, static_cast<uint8_t>(220 * getDisplayedOpacity() / 255));
    Quad q;
    q.bl.position = transform.transformPoint(Vec2(0, 0));
    q.br.position = transform.transformPoint(Vec2(s.width, 0));
    q.tl.position = transform.transformPoint(Vec2(0, s.height));
    q.tr.position = transform.transformPoint(Vec2(s.width, s.height));
    q.bl.color = q.br.color = q.tl.color = q.tr.color = dim;
    renderer->addQuad(nullptr, q, BlendMode::Alpha);
  }
  const char* getClassName() const override { return "AdOverlay"; }
};

// Shows an overlay over the player's scene for `frames` frames, only where something is drawn:
// a headless run has no renderer and its scene graph stays untouched.
void showOverlay(const std::string& caption, int frames) {
  Director* director = Director::getInstance();
  Scene* scene = director->getActiveScene();
  if (!director->getRenderer() || !scene) return;
  RefPtr<AdOverlay> overlay(AdOverlay::create(caption));
  scene->addChild(overlay.get(), 100000);
  afterFrames(frames, [overlay] {
    if (overlay->getParent()) overlay->removeFromParent();
  });
}

// The video has played to its end: a worker thread reports the reward, as a real service does,
// and the main thread waits until the report has returned.
void payReward(const std::string& placement) {
  const int amount = simulation().rewardAmount;
  traceLine("ads: reward " + std::to_string(amount));
  if (simulation().rewardOnMainThread) {
    AdColony::reportReward(placement, "coins", amount, true);
    return;
  }
  std::thread worker([placement, amount] {
    AdColony::reportReward(placement, "coins", amount, true);
  });
  worker.join();
}
}  // namespace

void setBridge(Bridge* bridge) { gBridge = bridge; }
Bridge* getBridge() { return gBridge; }

Simulation& simulation() {
  static Simulation s;
  return s;
}

namespace AdColony {
void init() {
  traceLine("ads: init AdColony");
  if (gBridge) gBridge->initAdColony();
}
void setListener(AdColonyListener* listener) { gListener = listener; }
AdColonyListener* getListener() { return gListener; }
void setRewardKeeper(RewardKeeper keeper) { gKeeper.store(keeper); }
void reportReward(const std::string& placement, const std::string& currencyName, int amount,
                  bool success) {
  if (RewardKeeper keeper = gKeeper.load()) keeper(amount);
  Director::getInstance()->postToMainThread([placement, currencyName, amount, success] {
    if (gListener) gListener->onAdColonyReward(AdInfo{placement}, currencyName, amount, success);
  });
}
void show(const std::string& placement) {
  traceLine("ads: show " + placement);
  if (gBridge) return gBridge->showRewardedVideo(placement);
  const int frames = simulation().rewardDelayFrames;
  showOverlay("Rewarded video", frames);
  afterFrames(frames, [placement] { payReward(placement); });
}
}  // namespace AdColony

namespace AdMob {
void init() {
  traceLine("ads: init AdMob");
  if (gBridge) gBridge->initAdMob();
}
void cache(const std::string& placement) {
  traceLine("ads: cache " + placement);
  if (gBridge) gBridge->cacheInterstitial(placement);
}
void show(const std::string& placement) {
  traceLine("ads: show " + placement);
  if (gBridge) return gBridge->showInterstitial(placement);
  showOverlay("Advertisement", simulation().interstitialFrames);
}
}  // namespace AdMob

namespace GoogleAnalytics {
void init(const char* configuration) {
  traceLine("ads: init GoogleAnalytics");
  if (gBridge) gBridge->initAnalytics(configuration);
}
}  // namespace GoogleAnalytics

}  // namespace ads
}  // namespace zd
