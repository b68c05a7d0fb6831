#pragma once
// Per-frame updates and repeating timers of nodes, and the action manager. Something scheduled or
// started during frame F first runs in frame F + 1; nothing runs on a node that is not on stage.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zd {

class Node;
class Action;

// Runs the actions of all nodes.
class ActionManager {
 public:
  ~ActionManager();
  // Starts `action` on `target` (retains the action until it ends or is stopped).
  void addAction(Action* action, Node* target, int64_t frame);
  void removeAction(Action* action);
  void removeAllActionsFromTarget(Node* target);
  void removeActionByTag(int tag, Node* target);
  Action* getActionByTag(int tag, const Node* target) const;
  size_t getNumberOfRunningActionsInTarget(const Node* target) const;
  void update(float dt, int64_t frame);

 private:
  struct Element {
    Action* action;
    Node* target;
    int64_t addedFrame;
    bool removed;
  };
  // Stops and releases the running actions `match` accepts (only the first with `firstOnly`).
  template <typename Match>
  void removeWhere(Match match, bool firstOnly);
  void compact();
  // Held by value: the per-frame pass reads them in order without a pointer per action. Loops
  // index the list, since a call run by an action may start another one (and grow the list).
  std::vector<Element> elements_;
  int updating_ = 0;
};

class Scheduler {
 public:
  Scheduler();
  ~Scheduler();
  void scheduleUpdate(Node* target, int64_t frame);
  void unscheduleUpdate(Node* target);
  bool isUpdateScheduled(const Node* target) const;
  // A repeating timer: fires every `interval` seconds of summed frame time (0: every frame).
  void schedule(Node* target, const std::function<void(float)>& callback, float interval,
                const std::string& key, int64_t frame);
  void unschedule(Node* target, const std::string& key);
  void unscheduleAll(Node* target);
  // One frame: per-frame updates (in scheduling order), then timers, then actions.
  void update(float dt, int64_t frame);
  ActionManager* getActionManager() { return &actions_; }

 private:
  struct UpdateEntry {
    Node* target;
    int64_t addedFrame;
    bool removed;
  };
  struct TimerEntry {
    Node* target;
    std::string key;
    std::function<void(float)> callback;
    float interval;
    double elapsed;
    int64_t addedFrame;
    bool removed;
  };
  void compact();
  std::vector<std::unique_ptr<UpdateEntry>> updates_;
  std::vector<std::unique_ptr<TimerEntry>> timers_;
  ActionManager actions_;
  int updating_ = 0;
};

}  // namespace zd
