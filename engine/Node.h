#pragma once
// The scene-graph node: a transform (position, anchor, scale, rotation), a content size, opacity
// that cascades to children, visibility, a tag, and children ordered by z-order then insertion.
// Children are retained by their parent. Removing a node stops its actions, timers and listeners.
#include <functional>
#include <string>
#include <vector>

#include "engine/Ref.h"
#include "engine/Types.h"

namespace zd {

class Action;
class Renderer;

class Node : public Ref {
 public:
  static constexpr int kInvalidTag = -1;

  // A plain node, marked for deferred release.
  static Node* create();
  ~Node() override;

  // Children. Adding retains the child; a child added to a running parent enters the stage.
  virtual void addChild(Node* child);
  virtual void addChild(Node* child, int localZOrder);
  virtual void addChild(Node* child, int localZOrder, int tag);
  // First child with the tag, or null.
  Node* getChildByTag(int tag) const;
  const std::vector<Node*>& getChildren() const { return children_; }
  Node* getParent() const { return parent_; }
  // Removes the child; with cleanup its (and its descendants') actions, timers and listeners stop.
  virtual void removeChild(Node* child, bool cleanup = true);
  void removeChildByTag(int tag, bool cleanup = true);
  void removeAllChildren(bool cleanup = true);
  void removeFromParent();
  void removeFromParentAndCleanup(bool cleanup);
  // Changes this node's z-order among its siblings.
  void setLocalZOrder(int z);
  int getLocalZOrder() const { return localZOrder_; }
  void reorderChild(Node* child, int localZOrder);
  // Children sorted for drawing and event order: z-order, then insertion order.
  void sortChildren();

  int getTag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  const std::string& getName() const { return name_; }
  void setName(const std::string& name) { name_ = name; }

  // Transform. Position is in the parent's coordinates; the anchor point is a fraction of the
  // content size (default centre). Rotation in degrees, clockwise positive.
  void setPosition(const Vec2& p) { position_ = p; }
  void setPosition(float x, float y) { position_ = Vec2(x, y); }
  const Vec2& getPosition() const { return position_; }
  float getPositionX() const { return position_.x; }
  float getPositionY() const { return position_.y; }
  void setPositionX(float x) { position_.x = x; }
  void setPositionY(float y) { position_.y = y; }
  void setAnchorPoint(const Vec2& a) { anchorPoint_ = a; }
  const Vec2& getAnchorPoint() const { return anchorPoint_; }
  // When set, the position names the node's lower-left corner whatever its anchor (layers, scenes).
  void setIgnoreAnchorPointForPosition(bool ignore) { ignoreAnchor_ = ignore; }
  bool isIgnoreAnchorPointForPosition() const { return ignoreAnchor_; }
  void setScale(float s) { scaleX_ = scaleY_ = s; }
  void setScale(float sx, float sy) { scaleX_ = sx; scaleY_ = sy; }
  void setScaleX(float s) { scaleX_ = s; }
  void setScaleY(float s) { scaleY_ = s; }
  float getScale() const { return scaleX_; }
  float getScaleX() const { return scaleX_; }
  float getScaleY() const { return scaleY_; }
  void setRotation(float degrees) { rotation_ = degrees; }
  float getRotation() const { return rotation_; }
  virtual void setContentSize(const Size& s) { contentSize_ = s; }
  const Size& getContentSize() const { return contentSize_; }
  // The node's rectangle in its parent's coordinates (axis-aligned bounds of the transformed box).
  Rect getBoundingBox() const;

  // Visibility: a hidden node and its subtree are not drawn and get no touches.
  virtual void setVisible(bool visible) { visible_ = visible; }
  bool isVisible() const { return visible_; }
  // True when this node and all its ancestors are visible.
  bool isVisibleInTree() const;

  // Opacity 0-255; the displayed opacity is the product of the opacities up the tree.
  virtual void setOpacity(uint8_t opacity) { opacity_ = opacity; }
  uint8_t getOpacity() const { return opacity_; }
  uint8_t getDisplayedOpacity() const;
  void setColor(const Color3B& c) { color_ = c; }
  const Color3B& getColor() const { return color_; }

  // Matrices: node to parent, node to world (the scene), and the inverse conversions.
  Mat4 getNodeToParentTransform() const;
  Mat4 getNodeToWorldTransform() const;
  Vec2 convertToNodeSpace(const Vec2& worldPoint) const;
  Vec2 convertToWorldSpace(const Vec2& nodePoint) const;

  // Stage: a node is running between onEnter and onExit (while it is part of the running scene).
  virtual void onEnter();
  virtual void onExit();
  bool isRunning() const { return running_; }
  // Its scene has become the running scene (a transition into it has ended, or it was shown
  // without one): the screen the player is on, with every screen before it gone. Reaches the
  // node, then its children.
  virtual void onSceneRunning();
  // Stops this node's and its descendants' actions, timers and event listeners.
  virtual void cleanup();

  // Actions.
  Action* runAction(Action* action);
  void stopAllActions();
  void stopAction(Action* action);
  void stopActionByTag(int tag);
  Action* getActionByTag(int tag) const;
  size_t getNumberOfRunningActions() const;

  // Per-frame update: update(dt) is called every frame while scheduled (and the node runs).
  void scheduleUpdate();
  void unscheduleUpdate();
  bool isUpdateScheduled() const;
  virtual void update(float dt) {}
  // A repeating timer under `key`, firing every `interval` seconds (0: every frame).
  void schedule(const std::function<void(float)>& callback, float interval, const std::string& key);
  void unschedule(const std::string& key);

  // Drawing: visit walks the subtree in draw order, draw emits this node's own commands.
  virtual void visit(Renderer* renderer, const Mat4& parentTransform);
  virtual void draw(Renderer* renderer, const Mat4& transform) {}
  // Insertion counter used to keep siblings of the same z-order in insertion order.
  uint64_t getOrderOfArrival() const { return orderOfArrival_; }

  // Name of the class, for logs and run summaries.
  virtual const char* getClassName() const { return "Node"; }

 protected:
  Node();
  void insertChild(Node* child, int z);

  std::vector<Node*> children_;
  Node* parent_ = nullptr;
  int tag_ = kInvalidTag;
  std::string name_;
  int localZOrder_ = 0;
  uint64_t orderOfArrival_ = 0;
  bool childrenDirty_ = false;
  Vec2 position_;
  Vec2 anchorPoint_{0.5f, 0.5f};
  bool ignoreAnchor_ = false;
  float scaleX_ = 1, scaleY_ = 1;
  float rotation_ = 0;
  Size contentSize_;
  bool visible_ = true;
  uint8_t opacity_ = 255;
  Color3B color_;
  bool running_ = false;
};

}  // namespace zd
