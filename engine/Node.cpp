/*
 * Implements the scene tree: ownership of children, their order, transforms, stage events and
 * drawing. A parent holds one reference per child from insertChild until removal or its own
 * destruction, while parent_ is a plain back pointer. Adding or reordering only marks the list
 * dirty, and visit sorts it before drawing. Stage events and drawing walk a copy of the child
 * list, since the virtual calls may change the original. Actions, timers and listeners are kept by
 * the Director's scheduler and event dispatcher, keyed by node.
 */
#include "engine/Node.h"

#include <algorithm>
#include <cmath>

#include "engine/Action.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/Scheduler.h"

namespace zd {
namespace {
// Shared by all nodes and only ever raised, so no two siblings have the same arrival number and a
// later one always sorts after an earlier one of equal z-order.
uint64_t gArrivalCounter = 0;

// Inverse of the 2D affine part of a matrix.
Vec2 inverseTransformPoint(const Mat4& t, const Vec2& p) {
  float a = t.m[0], b = t.m[1], c = t.m[4], d = t.m[5], tx = t.m[12], ty = t.m[13];
  float det = a * d - b * c;
  // A node scaled to 0 on an axis has no inverse; the point then comes back as (0, 0) instead of a
  // division by zero.
  if (det == 0) return Vec2();
  float x = p.x - tx, y = p.y - ty;
  return Vec2((d * x - c * y) / det, (-b * x + a * y) / det);
}
}  // namespace

Node* Node::create() {
  auto* n = new Node();
  n->autorelease();
  return n;
}

Node::Node() : orderOfArrival_(++gArrivalCounter) {}

Node::~Node() {
  // Nothing scheduled may outlive the node, even when it was never cleaned up.
  Director* d = Director::getInstance();
  d->getScheduler()->unscheduleAll(this);
  d->getEventDispatcher()->removeEventListenersForTarget(this);
  for (Node* c : children_) {
    // A child that someone else still retains outlives this node, so its back pointer must not be
    // left pointing here.
    c->parent_ = nullptr;
    c->release();
  }
}

void Node::addChild(Node* child) { addChild(child, child ? child->localZOrder_ : 0); }

void Node::addChild(Node* child, int localZOrder) {
  // A null child, a node that already has a parent and the node itself are ignored without a
  // message. To move a node, remove it from its old parent first.
  if (!child || child->parent_ || child == this) return;
  insertChild(child, localZOrder);
}

void Node::addChild(Node* child, int localZOrder, int tag) {
  if (!child || child->parent_ || child == this) return;
  // Set only after the checks, so a refused child keeps its old tag.
  child->tag_ = tag;
  insertChild(child, localZOrder);
}

void Node::insertChild(Node* child, int z) {
  child->retain();
  child->localZOrder_ = z;
  child->orderOfArrival_ = ++gArrivalCounter;
  child->parent_ = this;
  children_.push_back(child);
  childrenDirty_ = true;
  // Comes last, so that onEnter finds the child already linked to its parent and in the list.
  if (running_) child->onEnter();
}

Node* Node::getChildByTag(int tag) const {
  for (Node* c : children_)
    if (c->tag_ == tag) return c;
  return nullptr;
}

void Node::removeChild(Node* child, bool cleanup) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return;
  // The child leaves the list before its callbacks run, so they no longer find it among the
  // children. The reference taken in insertChild keeps it alive until the release at the end.
  children_.erase(it);
  if (child->running_) child->onExit();
  if (cleanup) child->cleanup();
  child->parent_ = nullptr;
  child->release();
}

void Node::removeChildByTag(int tag, bool cleanup) {
  if (Node* c = getChildByTag(tag)) removeChild(c, cleanup);
}

void Node::removeAllChildren(bool cleanup) {
  std::vector<Node*> kids;
  // Emptying the list first means callbacks see a node without children, and a child they add goes
  // into the fresh list and is not removed by this loop.
  kids.swap(children_);
  for (Node* c : kids) {
    if (c->running_) c->onExit();
    if (cleanup) c->cleanup();
    c->parent_ = nullptr;
    c->release();
  }
}

void Node::removeFromParent() { removeFromParentAndCleanup(true); }

void Node::removeFromParentAndCleanup(bool cleanup) {
  if (parent_) parent_->removeChild(this, cleanup);
}

void Node::setLocalZOrder(int z) {
  if (parent_) {
    parent_->reorderChild(this, z);
  } else {
    localZOrder_ = z;
  }
}

void Node::reorderChild(Node* child, int localZOrder) {
  if (!child || child->parent_ != this) return;
  child->localZOrder_ = localZOrder;
  // A new arrival number puts the child after its siblings of the same z-order, even when its
  // z-order did not change.
  child->orderOfArrival_ = ++gArrivalCounter;
  childrenDirty_ = true;
}

void Node::sortChildren() {
  if (!childrenDirty_) return;
  // Children with (z, arrival) of (0, 5), (-1, 9) and (0, 7) end up as (-1, 9), (0, 5), (0, 7).
  std::stable_sort(children_.begin(), children_.end(), [](const Node* a, const Node* b) {
    if (a->localZOrder_ != b->localZOrder_) return a->localZOrder_ < b->localZOrder_;
    return a->orderOfArrival_ < b->orderOfArrival_;
  });
  childrenDirty_ = false;
}

bool Node::isVisibleInTree() const {
  for (const Node* n = this; n; n = n->parent_)
    if (!n->visible_) return false;
  return true;
}

uint8_t Node::getDisplayedOpacity() const {
  float o = 1.f;
  // Opacity 128 under a parent of 128 gives 0.502 * 0.502 * 255, which rounds to 64.
  for (const Node* n = this; n; n = n->parent_) o *= n->opacity_ / 255.f;
  return static_cast<uint8_t>(std::lround(o * 255.f));
}

// The matrix is column-major: m[0], m[1] hold the x axis, m[4], m[5] the y axis and m[12], m[13]
// the offset. The angle is negated because positive rotation is clockwise. A 100 x 50 node with a
// centre anchor, scale 2 and position (200, 100) gets the offset (200 - 2 * 50, 100 - 2 * 25) =
// (100, 50), where its lower-left corner lands.
Mat4 Node::getNodeToParentTransform() const {
  // translate(position) * rotate(-rotation) * scale * translate(-anchor * size)
  float rad = -rotation_ * 3.14159265358979f / 180.f;
  float c = std::cos(rad), s = std::sin(rad);
  Vec2 anchorPx = ignoreAnchor_ ? Vec2() : Vec2(anchorPoint_.x * contentSize_.width,
                                                anchorPoint_.y * contentSize_.height);
  Mat4 t;
  t.m[0] = c * scaleX_;
  t.m[1] = s * scaleX_;
  t.m[4] = -s * scaleY_;
  t.m[5] = c * scaleY_;
  t.m[12] = position_.x - (t.m[0] * anchorPx.x + t.m[4] * anchorPx.y);
  t.m[13] = position_.y - (t.m[1] * anchorPx.x + t.m[5] * anchorPx.y);
  return t;
}

Mat4 Node::getNodeToWorldTransform() const {
  Mat4 t = getNodeToParentTransform();
  // Each ancestor multiplies from the left, so a point passes through this node's transform first
  // and the root's last.
  for (const Node* p = parent_; p; p = p->parent_) t = p->getNodeToParentTransform() * t;
  return t;
}

Vec2 Node::convertToNodeSpace(const Vec2& worldPoint) const {
  return inverseTransformPoint(getNodeToWorldTransform(), worldPoint);
}

Vec2 Node::convertToWorldSpace(const Vec2& nodePoint) const {
  return getNodeToWorldTransform().transformPoint(nodePoint);
}

// All four corners are transformed because rotation or a negative scale can make any of them the
// extreme one. A 100 x 50 box turned by 90 degrees gives bounds 50 wide and 100 high.
Rect Node::getBoundingBox() const {
  Mat4 t = getNodeToParentTransform();
  Vec2 p[4] = {t.transformPoint({0, 0}), t.transformPoint({contentSize_.width, 0}),
               t.transformPoint({0, contentSize_.height}),
               t.transformPoint({contentSize_.width, contentSize_.height})};
  float minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
  for (auto& q : p) {
    minX = std::min(minX, q.x);
    maxX = std::max(maxX, q.x);
    minY = std::min(minY, q.y);
    maxY = std::max(maxY, q.y);
  }
  return Rect(minX, minY, maxX - minX, maxY - minY);
}

void Node::onEnter() {
  // Set before the children enter, so a child added by one of their onEnter calls is entered by
  // insertChild. The running check below then keeps a child from entering twice.
  running_ = true;
  std::vector<Node*> kids = children_;
  for (Node* c : kids) {
    RefPtr<Node> keep(c);
    if (c->parent_ == this && !c->running_) c->onEnter();
  }
}

void Node::onSceneRunning() {
  std::vector<Node*> kids = children_;
  for (Node* c : kids) {
    RefPtr<Node> keep(c);
    if (c->parent_ == this && c->running_) c->onSceneRunning();
  }
}

void Node::onExit() {
  // Cleared first, so a child added while the others leave is not entered.
  running_ = false;
  std::vector<Node*> kids = children_;
  for (Node* c : kids) {
    RefPtr<Node> keep(c);
    if (c->running_) c->onExit();
  }
}

// Independent of onExit: it leaves running_ and the tree links as they are, and removal without
// cleanup skips it, so the subtree's timers and listeners stay registered.
void Node::cleanup() {
  Director* d = Director::getInstance();
  d->getScheduler()->unscheduleAll(this);
  d->getEventDispatcher()->removeEventListenersForTarget(this);
  std::vector<Node*> kids = children_;
  for (Node* c : kids) c->cleanup();
}

Action* Node::runAction(Action* action) {
  Director* d = Director::getInstance();
  d->getScheduler()->getActionManager()->addAction(action, this, d->getFrameIndex());
  return action;
}

void Node::stopAllActions() {
  Director::getInstance()->getScheduler()->getActionManager()->removeAllActionsFromTarget(this);
}

void Node::stopAction(Action* action) {
  // An action whose target is another node is left running.
  if (action && action->getTarget() == this)
    Director::getInstance()->getScheduler()->getActionManager()->removeAction(action);
}

void Node::stopActionByTag(int tag) {
  Director::getInstance()->getScheduler()->getActionManager()->removeActionByTag(tag, this);
}

Action* Node::getActionByTag(int tag) const {
  return Director::getInstance()->getScheduler()->getActionManager()->getActionByTag(tag, this);
}

size_t Node::getNumberOfRunningActions() const {
  return Director::getInstance()->getScheduler()->getActionManager()->getNumberOfRunningActionsInTarget(this);
}

void Node::scheduleUpdate() {
  Director* d = Director::getInstance();
  d->getScheduler()->scheduleUpdate(this, d->getFrameIndex());
}

void Node::unscheduleUpdate() { Director::getInstance()->getScheduler()->unscheduleUpdate(this); }

bool Node::isUpdateScheduled() const {
  return Director::getInstance()->getScheduler()->isUpdateScheduled(this);
}

void Node::schedule(const std::function<void(float)>& callback, float interval,
                    const std::string& key) {
  Director* d = Director::getInstance();
  d->getScheduler()->schedule(this, callback, interval, key, d->getFrameIndex());
}

void Node::unschedule(const std::string& key) {
  Director::getInstance()->getScheduler()->unschedule(this, key);
}

void Node::visit(Renderer* renderer, const Mat4& parentTransform) {
  if (!visible_) return;
  sortChildren();
  Mat4 t = parentTransform * getNodeToParentTransform();
  Director* d = Director::getInstance();
  d->pushMatrix(MatrixStackType::ModelView);
  // The stack top is replaced, not multiplied, because t already contains the parent's transform.
  d->loadMatrix(MatrixStackType::ModelView, t);
  std::vector<Node*> kids = children_;
  size_t i = 0;
  // Sorting has put negative z-orders first, so these children are drawn behind the node's own
  // content and the rest over it. With children at -1, 0 and 2 the order is -1, this node, 0, 2.
  for (; i < kids.size() && kids[i]->localZOrder_ < 0; ++i) kids[i]->visit(renderer, t);
  draw(renderer, t);
  for (; i < kids.size(); ++i) kids[i]->visit(renderer, t);
  d->popMatrix(MatrixStackType::ModelView);
}

}  // namespace zd
