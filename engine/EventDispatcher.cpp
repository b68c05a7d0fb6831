#include "engine/EventDispatcher.h"

#include <algorithm>
#include <unordered_map>

#include "engine/Director.h"
#include "engine/Node.h"
#include "engine/Scene.h"

namespace zd {

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create() {
  auto* l = new EventListenerTouchOneByOne();
  l->autorelease();
  return l;
}

EventListenerKeyboard* EventListenerKeyboard::create() {
  auto* l = new EventListenerKeyboard();
  l->autorelease();
  return l;
}

EventDispatcher::~EventDispatcher() { removeAllEventListeners(); }

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node) {
  if (!listener || !node || listener->registered_) return;
  listener->retain();
  listener->node_ = node;
  listener->registered_ = true;
  listeners_.push_back(listener);
}

void EventDispatcher::removeEventListener(EventListener* listener) {
  auto it = std::find(listeners_.begin(), listeners_.end(), listener);
  if (it == listeners_.end()) return;
  listeners_.erase(it);
  listener->registered_ = false;
  listener->node_ = nullptr;
  listener->release();
}

void EventDispatcher::removeEventListenersForTarget(Node* node, bool recursive) {
  std::vector<EventListener*> doomed;
  for (EventListener* l : listeners_)
    if (l->node_ == node) doomed.push_back(l);
  for (EventListener* l : doomed) removeEventListener(l);
  if (recursive)
    for (Node* c : node->getChildren()) removeEventListenersForTarget(c, true);
}

void EventDispatcher::removeAllEventListeners() {
  std::vector<EventListener*> all;
  all.swap(listeners_);
  for (EventListener* l : all) {
    l->registered_ = false;
    l->node_ = nullptr;
    l->release();
  }
  cancelAllTouches();
}

bool EventDispatcher::isLive(const EventListener* l) const {
  return l->registered_ && l->enabled_ && l->node_ && l->node_->isRunning();
}

namespace {
// Draw order of every node under `root`: a higher number is drawn later, i.e. is in front.
void numberInDrawOrder(Node* n, std::unordered_map<const Node*, int>& order, int& counter) {
  n->sortChildren();
  const auto& kids = n->getChildren();
  size_t i = 0;
  for (; i < kids.size() && kids[i]->getLocalZOrder() < 0; ++i) numberInDrawOrder(kids[i], order, counter);
  order[n] = counter++;
  for (; i < kids.size(); ++i) numberInDrawOrder(kids[i], order, counter);
}
}  // namespace

std::vector<EventListener*> EventDispatcher::orderedListeners(EventListener::Type type) const {
  std::vector<EventListener*> result;
  Scene* root = Director::getInstance()->getActiveScene();
  if (!root) return result;
  std::unordered_map<const Node*, int> order;
  int counter = 0;
  numberInDrawOrder(root, order, counter);
  for (EventListener* l : listeners_) {
    if (l->type_ != type || !isLive(l)) continue;
    if (order.find(l->node_) == order.end()) continue;  // not in the scene the player sees
    result.push_back(l);
  }
  // Front to back; listeners of one node keep their registration order.
  std::stable_sort(result.begin(), result.end(), [&](EventListener* a, EventListener* b) {
    return order[a->node_] > order[b->node_];
  });
  return result;
}

void EventDispatcher::dispatchTouchBegan(int id, const Vec2& location) {
  if (Director::getInstance()->isTransitionRunning()) return;
  // A repeated down without an up: the earlier touch is over. Each of its claimers hears so once,
  // as a cancel, and lets go of its hold, before the new touch is offered.
  if (auto it = claims_.find(id); it != claims_.end())
    finishTouch(id, it->second.touch->getLocation(), &EventListenerTouchOneByOne::onTouchCancelled);
  auto* touch = new Touch(id, location);
  Claim claim{touch, {}};
  Event event(Event::Type::Touch);
  // Every listener offered the touch stays alive until the offer is over, even when an earlier
  // one removes it (or its node) on the way.
  std::vector<RefPtr<EventListener>> offered;
  for (EventListener* l : orderedListeners(EventListener::Type::TouchOneByOne)) offered.emplace_back(l);
  for (auto& ref : offered) {
    auto* l = static_cast<EventListenerTouchOneByOne*>(ref.get());
    if (!isLive(l) || !l->node_->isVisibleInTree() || !l->onTouchBegan) continue;
    if (l->onTouchBegan(touch, &event)) {
      l->retain();
      claim.claimers.push_back(l);
      if (l->isSwallowTouches()) break;
    }
  }
  if (claim.claimers.empty()) {
    touch->release();
    return;
  }
  claims_[id] = claim;
}

void EventDispatcher::dispatchTouchMoved(int id, const Vec2& location) {
  auto it = claims_.find(id);
  if (it == claims_.end()) return;
  Touch* touch = it->second.touch;
  RefPtr<Touch> keepTouch(touch);
  touch->setLocation(location);
  std::vector<EventListenerTouchOneByOne*> claimers = it->second.claimers;
  for (auto* l : claimers) l->retain();
  Event event(Event::Type::Touch);
  for (auto* l : claimers) {
    if (l->registered_ && l->onTouchMoved) l->onTouchMoved(touch, &event);
    l->release();
  }
}

void EventDispatcher::dispatchTouchEnded(int id, const Vec2& location) {
  finishTouch(id, location, &EventListenerTouchOneByOne::onTouchEnded);
}

void EventDispatcher::dispatchTouchCancelled(int id, const Vec2& location) {
  finishTouch(id, location, &EventListenerTouchOneByOne::onTouchCancelled);
}

void EventDispatcher::finishTouch(int id, const Vec2& location, TouchHandler handler) {
  auto it = claims_.find(id);
  if (it == claims_.end()) return;
  Claim claim = it->second;
  claims_.erase(it);
  claim.touch->setLocation(location);
  Event event(Event::Type::Touch);
  for (auto* l : claim.claimers) {
    auto& fn = l->*handler;
    if (l->registered_ && fn) fn(claim.touch, &event);
    l->release();
  }
  claim.touch->release();
}

void EventDispatcher::dispatchKey(KeyCode key, bool pressed) {
  Event event(Event::Type::Keyboard);
  std::vector<RefPtr<EventListener>> offered;  // alive until the key has gone round
  for (EventListener* l : orderedListeners(EventListener::Type::Keyboard)) offered.emplace_back(l);
  for (auto& ref : offered) {
    auto* l = static_cast<EventListenerKeyboard*>(ref.get());
    if (!isLive(l)) continue;
    if (pressed && l->onKeyPressed) l->onKeyPressed(key, &event);
    if (!pressed && l->onKeyReleased) l->onKeyReleased(key, &event);
  }
}

void EventDispatcher::cancelAllTouches() {
  std::map<int, Claim> claims;
  claims.swap(claims_);
  for (auto& kv : claims) {
    for (auto* l : kv.second.claimers) l->release();
    kv.second.touch->release();
  }
}

}  // namespace zd
