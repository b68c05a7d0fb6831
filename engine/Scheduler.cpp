#include "engine/Scheduler.h"

#include <algorithm>
#include <iterator>

#include "engine/Action.h"
#include "engine/Node.h"

namespace zd {

ActionManager::~ActionManager() {
  for (size_t i = 0; i < elements_.size(); ++i)
    if (!elements_[i].removed) elements_[i].action->release();
}

void ActionManager::addAction(Action* action, Node* target, int64_t frame) {
  if (!action || !target) return;
  for (const Element& e : elements_)
    if (!e.removed && e.action == action) return;  // already running
  action->retain();
  action->startWithTarget(target);
  elements_.push_back(Element{action, target, frame, false});
}

// Releasing an action can free a node (a call holding its last reference) whose destructor
// removes that node's actions in turn: the list is compacted only once the outer loop is over.
template <typename Match>
void ActionManager::removeWhere(Match match, bool firstOnly) {
  ++updating_;
  bool any = false;
  for (size_t i = 0; i < elements_.size(); ++i) {
    Element& e = elements_[i];
    if (e.removed || !match(e)) continue;
    e.removed = true;
    any = true;
    Action* action = e.action;  // `e` may move once stop or release has run
    action->stop();
    action->release();
    if (firstOnly) break;
  }
  --updating_;
  // Every node's cleanup and destruction come here, most with nothing running: nothing removed,
  // nothing to compact (the frame's pass compacts what nested removals left).
  if (any) compact();
}

void ActionManager::removeAction(Action* action) {
  removeWhere([action](const Element& e) { return e.action == action; }, false);
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
  removeWhere([target](const Element& e) { return e.target == target; }, false);
}

void ActionManager::removeActionByTag(int tag, Node* target) {
  removeWhere(
      [tag, target](const Element& e) { return e.target == target && e.action->getTag() == tag; },
      true);
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
  for (const Element& e : elements_)
    if (!e.removed && e.target == target && e.action->getTag() == tag) return e.action;
  return nullptr;
}

size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
  size_t n = 0;
  for (const Element& e : elements_)
    if (!e.removed && e.target == target) ++n;
  return n;
}

void ActionManager::compact() {
  if (updating_) return;
  elements_.erase(std::remove_if(elements_.begin(), elements_.end(),
                                 [](const Element& e) { return e.removed; }),
                  elements_.end());
}

void ActionManager::update(float dt, int64_t frame) {
  ++updating_;
  // Elements appended while stepping (actions started by calls) wait for the next frame.
  const size_t count = elements_.size();
  for (size_t i = 0; i < count; ++i) {
    const Element& e = elements_[i];
    if (e.removed || e.addedFrame >= frame || !e.target->isRunning()) continue;
    Action* action = e.action;
    RefPtr<Node> keepTarget(e.target);
    RefPtr<Action> keepAction(action);
    action->step(dt);
    // Re-read: the step may have started actions (the list moved) or removed this one.
    Element& after = elements_[i];
    if (!after.removed && action->isDone()) {
      after.removed = true;
      action->stop();
      action->release();
    }
  }
  --updating_;
  compact();
}

Scheduler::Scheduler() = default;
Scheduler::~Scheduler() = default;

void Scheduler::scheduleUpdate(Node* target, int64_t frame) {
  for (auto& u : updates_)
    if (!u->removed && u->target == target) return;
  updates_.push_back(std::make_unique<UpdateEntry>(UpdateEntry{target, frame, false}));
}

void Scheduler::unscheduleUpdate(Node* target) {
  for (auto& u : updates_)
    if (u->target == target) u->removed = true;
  compact();
}

bool Scheduler::isUpdateScheduled(const Node* target) const {
  for (auto& u : updates_)
    if (!u->removed && u->target == target) return true;
  return false;
}

void Scheduler::schedule(Node* target, const std::function<void(float)>& callback, float interval,
                         const std::string& key, int64_t frame) {
  for (auto& t : timers_) {
    if (!t->removed && t->target == target && t->key == key) {
      t->callback = callback;
      t->interval = interval;
      return;
    }
  }
  timers_.push_back(std::make_unique<TimerEntry>(
      TimerEntry{target, key, callback, interval, 0.0, frame, false}));
}

void Scheduler::unschedule(Node* target, const std::string& key) {
  for (auto& t : timers_)
    if (t->target == target && t->key == key) t->removed = true;
  compact();
}

void Scheduler::unscheduleAll(Node* target) {
  for (auto& u : updates_)
    if (u->target == target) u->removed = true;
  for (auto& t : timers_)
    if (t->target == target) t->removed = true;
  actions_.removeAllActionsFromTarget(target);
  compact();
}

void Scheduler::compact() {
  if (updating_) return;
  updates_.erase(std::remove_if(updates_.begin(), updates_.end(),
                                [](const std::unique_ptr<UpdateEntry>& u) { return u->removed; }),
                 updates_.end());
  // Dead timers are destroyed once the list is consistent again: a callback may hold the last
  // reference to a node, whose destructor unschedules that node in turn.
  auto live = std::stable_partition(timers_.begin(), timers_.end(),
                                    [](const std::unique_ptr<TimerEntry>& t) { return !t->removed; });
  std::vector<std::unique_ptr<TimerEntry>> dead(std::make_move_iterator(live),
                                                std::make_move_iterator(timers_.end()));
  timers_.erase(live, timers_.end());
}

void Scheduler::update(float dt, int64_t frame) {
  ++updating_;
  size_t count = updates_.size();
  for (size_t i = 0; i < count; ++i) {
    UpdateEntry* u = updates_[i].get();
    if (u->removed || u->addedFrame >= frame || !u->target->isRunning()) continue;
    RefPtr<Node> keep(u->target);
    u->target->update(dt);
  }
  count = timers_.size();
  for (size_t i = 0; i < count; ++i) {
    TimerEntry* t = timers_[i].get();
    if (t->removed || t->addedFrame >= frame || !t->target->isRunning()) continue;
    RefPtr<Node> keep(t->target);
    t->elapsed += dt;
    if (t->interval <= 0) {
      float e = static_cast<float>(t->elapsed);
      t->elapsed = 0;
      auto cb = t->callback;  // a copy survives the callback rescheduling its own key
      cb(e);
      continue;
    }
    // Fire once per whole interval reached; a copy of the callback survives unscheduling. A
    // callback that reschedules its key with no interval ends the loop (it runs every frame now).
    while (!t->removed && t->interval > 0 && t->elapsed + 1e-6 >= t->interval) {
      t->elapsed -= t->interval;
      auto cb = t->callback;
      cb(t->interval);
    }
  }
  --updating_;
  compact();
  actions_.update(dt, frame);
}

}  // namespace zd
