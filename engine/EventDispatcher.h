#pragma once
// Touch and keyboard events. Touch listeners are one-by-one: a touch is offered to listeners from
// the frontmost node down (scene-graph order); a listener that claims it (onTouchBegan returns
// true) gets its moved and ended events; with swallowing on, nodes below are not offered it.
// Nodes that are hidden (or have a hidden ancestor) or are not on stage get no touches. Touches
// are ignored while a scene transition plays. Keyboard events go to every keyboard listener on
// stage, front to back.
#include <functional>
#include <map>
#include <vector>

#include "engine/Ref.h"
#include "engine/Types.h"

namespace zd {

class Node;

// One finger (or the mouse). Locations in design units, origin bottom-left.
class Touch : public Ref {
 public:
  Touch(int id, const Vec2& location) : id_(id), location_(location), start_(location) {}
  int getId() const { return id_; }
  Vec2 getLocation() const { return location_; }
  Vec2 getStartLocation() const { return start_; }
  void setLocation(const Vec2& p) { location_ = p; }

 private:
  int id_;
  Vec2 location_, start_;
};

class Event {
 public:
  enum class Type { Touch, Keyboard };
  explicit Event(Type t) : type_(t) {}
  Type getType() const { return type_; }

 private:
  Type type_;
};

// Key codes of the engine's keyboard enumeration.
enum class KeyCode {
  KEY_NONE = 0,
  KEY_BACK = 6,
  KEY_ESCAPE = 6,
  KEY_ENTER = 35,
  KEY_SPACE = 59,
  KEY_R = 141,
  KEY_OTHER = 200,
};

class EventListener : public Ref {
 public:
  enum class Type { TouchOneByOne, Keyboard };
  Type getType() const { return type_; }
  Node* getNode() const { return node_; }
  void setEnabled(bool on) { enabled_ = on; }
  bool isEnabled() const { return enabled_; }

 protected:
  explicit EventListener(Type t) : type_(t) {}
  friend class EventDispatcher;
  Type type_;
  Node* node_ = nullptr;
  bool enabled_ = true;
  bool registered_ = false;
};

class EventListenerTouchOneByOne : public EventListener {
 public:
  static EventListenerTouchOneByOne* create();
  void setSwallowTouches(bool on) { swallow_ = on; }
  bool isSwallowTouches() const { return swallow_; }

  std::function<bool(Touch*, Event*)> onTouchBegan;
  std::function<void(Touch*, Event*)> onTouchMoved;
  std::function<void(Touch*, Event*)> onTouchEnded;
  std::function<void(Touch*, Event*)> onTouchCancelled;

 private:
  EventListenerTouchOneByOne() : EventListener(Type::TouchOneByOne) {}
  bool swallow_ = false;
};

class EventListenerKeyboard : public EventListener {
 public:
  static EventListenerKeyboard* create();
  std::function<void(KeyCode, Event*)> onKeyPressed;
  std::function<void(KeyCode, Event*)> onKeyReleased;

 private:
  EventListenerKeyboard() : EventListener(Type::Keyboard) {}
};

class EventDispatcher {
 public:
  ~EventDispatcher();
  // Registers `listener` for `node`, ordered by the node's place in the scene graph. Retains it.
  void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
  void removeEventListener(EventListener* listener);
  // Removes every listener of the node (and, when recursive, of its descendants).
  void removeEventListenersForTarget(Node* node, bool recursive = false);
  void removeAllEventListeners();
  size_t getListenerCount() const { return listeners_.size(); }

  // Entry points for the director's input phase.
  void dispatchTouchBegan(int id, const Vec2& location);
  void dispatchTouchMoved(int id, const Vec2& location);
  void dispatchTouchEnded(int id, const Vec2& location);
  // The platform cancelled the touch: each claimer gets onTouchCancelled once, then forgets it.
  void dispatchTouchCancelled(int id, const Vec2& location);
  void dispatchKey(KeyCode key, bool pressed);
  // Forgets every claimed touch (a transition started or the scene changed).
  void cancelAllTouches();

 private:
  using TouchHandler = std::function<void(Touch*, Event*)> EventListenerTouchOneByOne::*;
  // Ends the claim of touch `id`, calling `handler` of each claimer once.
  void finishTouch(int id, const Vec2& location, TouchHandler handler);
  std::vector<EventListener*> orderedListeners(EventListener::Type type) const;
  bool isLive(const EventListener* l) const;

  std::vector<EventListener*> listeners_;
  struct Claim {
    Touch* touch;
    std::vector<EventListenerTouchOneByOne*> claimers;
  };
  std::map<int, Claim> claims_;
};

}  // namespace zd
