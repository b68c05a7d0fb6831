#include "engine/EventDispatcher.h"

#include <algorithm>
#include <utility>
#include <vector>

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
// Where `n` is drawn, as a path from `root` that compares (lexicographically) as the draw order
// does: at each level, the place of the branch among its sorted siblings, one further on when it
// is drawn after its parent (z-order 0 or more); then the place of the node itself among its own
// children (the number drawn before it). False when `n` is not under `root`. Only the branches
// that lead to `n` are looked at, so a touch costs what the listeners' depth costs, not the size
// of the scene.
bool drawPath(Node* n, Node* root, std::vector<int>& path) {
  std::vector<Node*> chain;  // n, its parent, ..., root
  for (Node* a = n; a; a = a->getParent()) {
    chain.push_back(a);
    if (a == root) break;
  }
  if (chain.back() != root) return false;
  path.clear();
  for (size_t i = chain.size() - 1; i > 0; --i) {
    Node* parent = chain[i];
    Node* child = chain[i - 1];
    parent->sortChildren();
    const auto& kids = parent->getChildren();
    const int place = static_cast<int>(std::find(kids.begin(), kids.end(), child) - kids.begin());
    path.push_back(place + (child->getLocalZOrder() < 0 ? 0 : 1));
  }
  n->sortChildren();
  const auto& kids = n->getChildren();
  int before = 0;
  while (before < static_cast<int>(kids.size()) && kids[before]->getLocalZOrder() < 0) ++before;
  path.push_back(before);
  return true;
}
}  // namespace

std::vector<EventListener*> EventDispatcher::orderedListeners(EventListener::Type type) const {
  std::vector<EventListener*> result;
  Scene* root = Director::getInstance()->getActiveScene();
  if (!root) return result;
  std::vector<std::pair<std::vector<int>, EventListener*>> placed;
  std::vector<int> path;
  for (EventListener* l : listeners_) {
    if (l->type_ != type || !isLive(l)) continue;
    if (!drawPath(l->node_, root, path)) continue;  // not in the scene the player sees
    placed.emplace_back(path, l);
  }
  // Front to back; listeners of one node keep their registration order.
  std::stable_sort(placed.begin(), placed.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (auto& p : placed) result.push_back(p.second);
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
