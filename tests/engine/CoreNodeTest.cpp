// The node tree and ownership: deferred release, children by z-order then insertion, tags, stage
// enter and exit, cleanup on removal, visibility, transforms, opacity cascading; and the nodes
// built on it that exist headless (labels, sprites, the view's point conversion).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Action.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Sprite.h"
#include "engine/SpriteFrame.h"
#include "engine/Texture2D.h"
#include "tests/engine/CoreTest.h"

namespace zd {
namespace test {
namespace {

using ::testing::ElementsAre;

// Adds nothing to CoreTest, which supplies the events log, the live-object count, the running
// scene and the frame stepping used below. It names the suite and is the base of the parameterised
// ones.
class CoreNodeTest : public CoreTest {};

// Turns node pointers into names in the same order, so a child list can be compared with a
// readable list. The pointers must not be null.
std::vector<std::string> namesOf(const std::vector<Node*>& nodes) {
  std::vector<std::string> out;
  for (Node* n : nodes) out.push_back(n->getName());
  return out;
}

// --- Deferred release and ownership -------------------------------------------------------------

TEST_F(CoreNodeTest, FactoryObjectLivesUntilTheEndOfTheFrameUnlessRetained) {
  Probe* loose = Probe::create("loose", &events);
  Probe* kept = Probe::create("kept", &events);
  // kept now has two references, the pool's and this one. The frame drops the pool's, leaving the
  // count of 1 checked below, while loose had no other and is deleted.
  kept->retain();
  EXPECT_TRUE(AutoreleasePool::getInstance()->contains(loose));
  EXPECT_EQ(liveRecorded(), 2);

  frames(1);
  EXPECT_THAT(events, ElementsAre("loose:deleted"));
  EXPECT_EQ(liveRecorded(), 1);
  EXPECT_EQ(kept->getReferenceCount(), 1u);
  // Dropping the last reference deletes the object at once, without waiting for a frame.
  kept->release();
  EXPECT_EQ(liveRecorded(), 0);
}

TEST_F(CoreNodeTest, ParentOwnsItsChildrenAndRemovalReleasesThem) {
  ProbeScene* scene = startScene();
  Probe* parent = Probe::create("parent", &events);
  Probe* child = Probe::create("child", &events);
  parent->addChild(child);
  scene->addChild(parent);
  frames(1);  // the pool lets go; only the tree holds them now
  // The scene is a recorded object too, so the three are scene, parent and child.
  EXPECT_EQ(liveRecorded(), 3);
  EXPECT_EQ(child->getReferenceCount(), 1u);

  events.clear();
  // Both raw pointers dangle after this call, so the checks below read only the event log and the
  // live count.
  parent->removeFromParent();
  // Nothing else holds them: the subtree goes at once, children with their parent.
  EXPECT_THAT(events, ElementsAre("parent:exit", "child:exit", "parent:deleted", "child:deleted"));
  EXPECT_EQ(liveRecorded(), 1);
}

TEST_F(CoreNodeTest, RetainedNodeSurvivesRemovalAndCanBeAddedAgain) {
  ProbeScene* scene = startScene();
  // The RefPtr holds its own reference, so the child outlives both the pool's release and its
  // removal from the scene.
  RefPtr<Probe> child(Probe::create("child", &events));
  scene->addChild(child.get());
  frames(1);
  child->removeFromParent();
  EXPECT_EQ(child->getParent(), nullptr);
  EXPECT_FALSE(child->isRunning());
  scene->addChild(child.get());
  EXPECT_EQ(child->getParent(), scene);
  EXPECT_TRUE(child->isRunning());
  // One enter for each time it was added to the running scene.
  EXPECT_EQ(child->enters, 2);
}

// A Ref whose destructor makes another deferred object, as a node that builds a replacement
// when it goes does. The new object waits for the next drain.
class MakesAnotherOnDelete : public Ref {
 public:
  explicit MakesAnotherOnDelete(std::vector<std::string>* log) : log_(log) {}
  // Runs while the pool is draining, so the Probe made here is deferred into the pool that is
  // being emptied at that moment.
  ~MakesAnotherOnDelete() override {
    log_->push_back("first:deleted");
    Probe::create("second", log_);
  }

 private:
  // Not owned. It must outlive this object and the Probe made by the destructor, since both write
  // to it when they are deleted.
  std::vector<std::string>* log_;
};

TEST_F(CoreNodeTest, ObjectsDeferredWhileThePoolDrainsWaitForTheNextDrain) {
  // Twenty destructors each defer a new object during one drain, so the pool gains entries
  // repeatedly while it is being emptied.
  for (int i = 0; i < 20; ++i) (new MakesAnotherOnDelete(&events))->autorelease();
  frames(1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "first:deleted"), 20);
  EXPECT_EQ(std::count(events.begin(), events.end(), "second:deleted"), 0);
  // The second objects are all still waiting: the drain neither deleted them early nor lost them.
  EXPECT_EQ(AutoreleasePool::getInstance()->size(), 20u);
  frames(1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "second:deleted"), 20);
  EXPECT_EQ(AutoreleasePool::getInstance()->size(), 0u);
}

TEST_F(CoreNodeTest, AddingAChildThatHasAParentIsRefused) {
  ProbeScene* scene = startScene();
  Node* a = Node::create();
  Node* b = Node::create();
  Node* c = Node::create();
  scene->addChild(a);
  scene->addChild(b);
  a->addChild(c);
  // Refused because c already belongs to a; it is not moved. The next line is refused too, and
  // would otherwise make c its own child.
  b->addChild(c);
  c->addChild(c);
  EXPECT_EQ(c->getParent(), a);
  EXPECT_TRUE(b->getChildren().empty());
  EXPECT_TRUE(c->getChildren().empty());
  // No frame has run, so the pool still holds c. A refused add that kept a reference would show up
  // here as a higher count.
  EXPECT_EQ(c->getReferenceCount(), 2u);  // the pool and its one parent
}

// --- Z-order and tags ---------------------------------------------------------------------------

struct ZOrderCase {
  // Becomes the test's name suffix, so it has to be unique and limited to characters that are
  // valid in a test name.
  const char* name;
  std::vector<std::pair<std::string, int>> children;  // added in this order with this z
  std::vector<std::string> drawOrder;
};
// GoogleTest finds this by its name and argument types and uses it to show a failing case by name.
void PrintTo(const ZOrderCase& c, std::ostream* os) { *os << c.name; }

// Takes the node fixture and adds the case as a parameter, so each case runs as a test with its
// own SetUp and TearDown.
class CoreZOrderTest : public CoreNodeTest, public ::testing::WithParamInterface<ZOrderCase> {};

TEST_P(CoreZOrderTest, ChildrenSortByZOrderThenInsertion) {
  const ZOrderCase& c = GetParam();
  Node* parent = Node::create();
  for (auto& [name, z] : c.children) {
    Node* n = Node::create();
    n->setName(name);
    parent->addChild(n, z);
  }
  // Sorting is a separate step here, so the child list is read only after it.
  parent->sortChildren();
  EXPECT_EQ(namesOf(parent->getChildren()), c.drawOrder);
}

// In TiesAmongOthers, n at -1 comes first, then b0 and b1 at 0, then a1, a2 and a3 at 1. Within a
// z value the order of adding decides, even when other children were added in between.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoreZOrderTest,
    ::testing::Values(
        ZOrderCase{"SameZKeepsInsertion", {{"a", 0}, {"b", 0}, {"c", 0}}, {"a", "b", "c"}},
        ZOrderCase{"Ascending", {{"hi", 5}, {"mid", 0}, {"lo", -3}}, {"lo", "mid", "hi"}},
        ZOrderCase{"TiesAmongOthers",
                   {{"a1", 1}, {"b0", 0}, {"a2", 1}, {"n", -1}, {"b1", 0}, {"a3", 1}},
                   {"n", "b0", "b1", "a1", "a2", "a3"}},
        ZOrderCase{"ManyOfOneZ",
                   {{"x", 2}, {"p", 2}, {"q", 2}, {"r", 2}, {"s", 2}, {"t", 2}, {"u", -2}},
                   {"u", "x", "p", "q", "r", "s", "t"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoreNodeTest, ReorderingPutsAChildAfterItsNewEqualsAndKeepsTheRestStable) {
  Node* parent = Node::create();
  std::vector<Node*> kids;
  for (const char* name : {"a", "b", "c", "d"}) {
    Node* n = Node::create();
    n->setName(name);
    parent->addChild(n, 0);
    kids.push_back(n);
  }
  parent->sortChildren();
  kids[0]->setLocalZOrder(0);  // same z again: now the latest of its z
  parent->sortChildren();
  EXPECT_THAT(namesOf(parent->getChildren()), ElementsAre("b", "c", "d", "a"));
  // From b, c, d, a: d drops to -1 and goes first, b rises to 4 and goes last, and c stays ahead
  // of a between them at 0.
  parent->reorderChild(kids[3], -1);
  kids[1]->setLocalZOrder(4);
  parent->sortChildren();
  EXPECT_THAT(namesOf(parent->getChildren()), ElementsAre("d", "c", "a", "b"));
  EXPECT_EQ(kids[1]->getLocalZOrder(), 4);
}

TEST_F(CoreNodeTest, VisitDrawsNegativeZBeforeTheParentAndTheRestAfterInOrder) {
  Probe* root = Probe::create("root", &events);
  Probe* back = Probe::create("back", &events);
  Probe* front = Probe::create("front", &events);
  Probe* mid = Probe::create("mid", &events);
  Probe* grandchild = Probe::create("grand", &events);
  root->addChild(front, 3);
  root->addChild(back, -2);
  root->addChild(mid, 0);
  // The grandchild's z of 1 counts only among back's children. It is drawn with back's subtree,
  // and so before root.
  back->addChild(grandchild, 1);
  root->setVisible(true);
  mid->setVisible(true);
  Probe* hidden = Probe::create("hidden", &events);
  root->addChild(hidden, 1);
  hidden->setVisible(false);
  events.clear();
  // The children were added out of z order and sortChildren was not called, so the visit itself
  // has to put them in order. The hidden child leaves no event.
  root->visit(nullptr, Mat4());
  EXPECT_THAT(events, ElementsAre("back:draw", "grand:draw", "root:draw", "mid:draw", "front:draw"));
}

TEST_F(CoreNodeTest, TagLookupFindsDirectChildrenOnly) {
  ProbeScene* scene = startScene();
  Probe* a = Probe::create("a", &events);
  Probe* b = Probe::create("b", &events);
  Probe* inner = Probe::create("inner", &events);
  scene->addChild(a, 0, 7);
  scene->addChild(b, 2);
  // Added without a tag; the next line sets one, and lookup has to find it by that later value.
  b->setTag(9);
  a->addChild(inner, 0, 11);

  EXPECT_EQ(scene->getChildByTag(7), a);
  EXPECT_EQ(scene->getChildByTag(9), b);
  // inner carries tag 11 but sits under a, and the lookup does not go down into grandchildren.
  EXPECT_EQ(scene->getChildByTag(11), nullptr);
  EXPECT_EQ(a->getChildByTag(11), inner);
  EXPECT_EQ(scene->getChildByTag(Node::kInvalidTag), nullptr);
  EXPECT_EQ(scene->getChildByTag(12345), nullptr);

  // Empties the pool, so that the scene is the sole owner and removal deletes a and inner at once.
  frames(1);
  scene->removeChildByTag(7);
  EXPECT_EQ(scene->getChildByTag(7), nullptr);
  EXPECT_EQ(scene->getChildByTag(9), b);
  // What remains is the scene and b.
  EXPECT_EQ(liveRecorded(), 2);  // a and inner are gone
  scene->removeChildByTag(12345);  // no such child: nothing happens
  EXPECT_EQ(scene->getChildren().size(), 1u);
}

// --- Stage, cleanup ------------------------------------------------------------------------------

TEST_F(CoreNodeTest, OnlyNodesInTheRunningSceneAreOnStage) {
  Probe* parent = Probe::create("parent", &events);
  Probe* child = Probe::create("child", &events);
  parent->addChild(child);
  EXPECT_FALSE(parent->isRunning());
  // Adding a child to a parent that is off stage sends no enter event to either of them.
  EXPECT_TRUE(events.empty());

  ProbeScene* scene = startScene();
  EXPECT_TRUE(scene->isRunning());
  // Drops what starting the scene recorded, so the check below sees only the subtree entering,
  // parent before child.
  events.clear();
  scene->addChild(parent);
  EXPECT_THAT(events, ElementsAre("parent:enter", "child:enter"));
  EXPECT_TRUE(child->isRunning());

  // A child added to a running node enters at once; once only.
  Probe* late = Probe::create("late", &events);
  child->addChild(late);
  EXPECT_TRUE(late->isRunning());
  EXPECT_EQ(late->enters, 1);
  // The arrival of late must not send enter to its parent a second time.
  EXPECT_EQ(child->enters, 1);
}

TEST_F(CoreNodeTest, RemovalWithCleanupStopsActionsTimersUpdatesAndListeners) {
  ProbeScene* scene = startScene();
  // The RefPtrs keep both nodes alive after removal, so their actions, timers and updates can
  // still be examined.
  RefPtr<Probe> node(Probe::create("n", &events));
  RefPtr<Probe> child(Probe::create("c", &events));
  node->addChild(child.get());
  scene->addChild(node.get());
  int timerFires = 0;
  node->runAction(MoveBy::create(1, Vec2(60, 0)));
  child->runAction(RotateBy::create(1, 90));
  // An interval of 0 fires once per frame, which makes the count equal to the number of frames
  // run.
  child->schedule([&](float) { ++timerFires; }, 0, "tick");
  node->scheduleUpdate();
  auto* l = EventListenerTouchOneByOne::create();
  l->onTouchBegan = [](Touch*, Event*) { return true; };
  dispatcher()->addEventListenerWithSceneGraphPriority(l, child.get());
  // Counted after the listener was added, so a drop of one means that this listener went with its
  // node.
  size_t listeners = dispatcher()->getListenerCount();
  frames(2);  // scheduled before the first frame: runs from frame 0
  EXPECT_EQ(timerFires, 2);
  EXPECT_EQ(node->updates, 2);

  // Removal cleans up by default, and it reaches down the subtree: the child's action, timer and
  // listener go as well as the node's own.
  node->removeFromParent();
  EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
  EXPECT_EQ(child->getNumberOfRunningActions(), 0u);
  EXPECT_FALSE(node->isUpdateScheduled());
  EXPECT_EQ(dispatcher()->getListenerCount(), listeners - 1);

  // Back on stage, nothing of the old schedule comes back.
  scene->addChild(node.get());
  // The move was cut short after two frames. If it had survived, the position would change during
  // the next five.
  Vec2 p = node->getPosition();
  frames(5);
  EXPECT_EQ(timerFires, 2);
  EXPECT_EQ(node->updates, 2);
  EXPECT_EQ(node->getPosition(), p);
}

TEST_F(CoreNodeTest, RemovalWithoutCleanupPausesTheScheduleUntilTheNodeIsBack) {
  ProbeScene* scene = startScene();
  RefPtr<Probe> node(Probe::create("n", &events));
  scene->addChild(node.get());
  int timerFires = 0;
  // 0.2 seconds is 12 frames at 60 per second, so the move covers 120 / 12 = 10 units per frame
  // and stands at 60 after six.
  node->runAction(MoveBy::create(0.2f, Vec2(120, 0)));
  node->schedule([&](float) { ++timerFires; }, 0, "tick");
  node->scheduleUpdate();
  frames(6);  // 6 of the 12 frames of the move
  EXPECT_NEAR(node->getPositionX(), 60, 1e-3);

  // Passing false keeps the action, timer and update but suspends them, so the ten frames that
  // follow advance none of them.
  node->removeFromParentAndCleanup(false);
  frames(10);
  EXPECT_NEAR(node->getPositionX(), 60, 1e-3);
  EXPECT_EQ(timerFires, 6);
  EXPECT_EQ(node->updates, 6);

  // Going back on stage resumes from where it stopped: six more frames bring 60 to 120 and the
  // counts from 6 to 12.
  scene->addChild(node.get());
  frames(6);
  EXPECT_NEAR(node->getPositionX(), 120, 1e-3);
  EXPECT_EQ(timerFires, 12);
  EXPECT_EQ(node->updates, 12);
}

TEST_F(CoreNodeTest, RemoveAllChildrenExitsAndFreesThem) {
  ProbeScene* scene = startScene();
  for (const char* n : {"a", "b", "c"}) scene->addChild(Probe::create(n, &events));
  // Lets the pool go first; otherwise it would still hold the children and no deletion would be
  // recorded during removal.
  frames(1);
  events.clear();
  scene->removeAllChildren();
  EXPECT_TRUE(scene->getChildren().empty());
  // Each child exits and is deleted before the next one exits, in the order they were added.
  EXPECT_THAT(events, ElementsAre("a:exit", "a:deleted", "b:exit", "b:deleted", "c:exit", "c:deleted"));
}

// --- Visibility, transforms, opacity ------------------------------------------------------------

TEST_F(CoreNodeTest, AHiddenAncestorHidesTheWholeSubtree) {
  Node* a = Node::create();
  Node* b = Node::create();
  Node* c = Node::create();
  a->addChild(b);
  b->addChild(c);
  EXPECT_TRUE(c->isVisibleInTree());
  a->setVisible(false);
  // Hiding an ancestor leaves the node's own flag alone; only the answer for the whole tree
  // changes.
  EXPECT_TRUE(c->isVisible());
  EXPECT_FALSE(c->isVisibleInTree());
  EXPECT_FALSE(b->isVisibleInTree());
  a->setVisible(true);
  b->setVisible(false);
  EXPECT_TRUE(a->isVisibleInTree());
  EXPECT_FALSE(c->isVisibleInTree());
}

// One placement and one point to follow through it. The rows below are filled by position, so the
// order of the fields matters.
struct TransformCase {
  const char* name;
  Vec2 position, anchor;
  Size size;
  float scaleX, scaleY, rotation;
  Vec2 local, world;  // a point in node space and where it lands in the parent
};
void PrintTo(const TransformCase& c, std::ostream* os) { *os << c.name; }

class CoreTransformTest : public CoreNodeTest, public ::testing::WithParamInterface<TransformCase> {};

TEST_P(CoreTransformTest, NodePointsLandWhereTheTransformPutsThem) {
  const TransformCase& c = GetParam();
  Node* parent = Node::create();
  // The parent is left unscaled and unrotated at the origin, so its space and world space are the
  // same.
  parent->setAnchorPoint(Vec2());
  Node* n = Node::create();
  parent->addChild(n);
  n->setContentSize(c.size);
  n->setAnchorPoint(c.anchor);
  n->setPosition(c.position);
  n->setScale(c.scaleX, c.scaleY);
  n->setRotation(c.rotation);
  Vec2 w = n->convertToWorldSpace(c.local);
  EXPECT_NEAR(w.x, c.world.x, 1e-3);
  EXPECT_NEAR(w.y, c.world.y, 1e-3);
  // The inverse is checked with the same pair of points: the world point has to lead back to the
  // local one.
  Vec2 back = n->convertToNodeSpace(c.world);
  EXPECT_NEAR(back.x, c.local.x, 1e-3);
  EXPECT_NEAR(back.y, c.local.y, 1e-3);
}

// A point is taken relative to the anchor, scaled, rotated, then moved to the position.
// TopRightCorner: (40, 20) - (20, 10) = (20, 10), plus (100, 200) gives (120, 210).
// ScaledAndRotated: (5, 0) doubles to (10, 0), and -90 degrees turns it anticlockwise to (0, 10);
// rotating first would give (0, 5).
INSTANTIATE_TEST_SUITE_P(
    Cases, CoreTransformTest,
    ::testing::Values(
        // The default anchor is the centre: the node's centre sits on its position.
        TransformCase{"CentreAnchor", {100, 200}, {0.5f, 0.5f}, {40, 20}, 1, 1, 0, {20, 10}, {100, 200}},
        TransformCase{"BottomLeftAnchor", {100, 200}, {0, 0}, {40, 20}, 1, 1, 0, {0, 0}, {100, 200}},
        TransformCase{"TopRightCorner", {100, 200}, {0.5f, 0.5f}, {40, 20}, 1, 1, 0, {40, 20}, {120, 210}},
        TransformCase{"Scaled", {0, 0}, {0, 0}, {10, 10}, 2, 3, 0, {10, 10}, {20, 30}},
        // Positive degrees turn clockwise: the node's +x axis points down.
        TransformCase{"ClockwiseQuarter", {50, 50}, {0, 0}, {10, 10}, 1, 1, 90, {10, 0}, {50, 40}},
        TransformCase{"ClockwiseQuarterUp", {50, 50}, {0, 0}, {10, 10}, 1, 1, 90, {0, 10}, {60, 50}},
        TransformCase{"RotatedAboutCentre", {50, 50}, {0.5f, 0.5f}, {20, 20}, 1, 1, 180, {20, 20}, {40, 40}},
        TransformCase{"ScaledAndRotated", {0, 0}, {0, 0}, {10, 10}, 2, 1, -90, {5, 0}, {0, 10}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoreNodeTest, TransformsComposeDownTheTree) {
  Node* outer = Node::create();
  outer->setAnchorPoint(Vec2());
  outer->setPosition(100, 100);
  outer->setScale(2);
  Node* inner = Node::create();
  inner->setAnchorPoint(Vec2());
  inner->setPosition(10, 0);
  inner->setRotation(90);
  outer->addChild(inner);
  // Inner turns (5, 0) clockwise to (0, -5) and moves it to (10, -5). Outer doubles that to (20,
  // -10) and moves it to (120, 90).
  Vec2 w = inner->convertToWorldSpace(Vec2(5, 0));
  EXPECT_NEAR(w.x, 120, 1e-3);
  EXPECT_NEAR(w.y, 90, 1e-3);

  // A layer-like node ignores its anchor when placed.
  Node* layer = Node::create();
  layer->setContentSize(Size(640, 1136));
  layer->setIgnoreAnchorPointForPosition(true);
  layer->setPosition(10, 20);
  Rect box = layer->getBoundingBox();
  // With the default centre anchor in force, the box would start at (10 - 320, 20 - 568) instead.
  EXPECT_EQ(box.origin, Vec2(10, 20));
  EXPECT_EQ(box.size, Size(640, 1136));
}

TEST_F(CoreNodeTest, BoundingBoxCoversTheTransformedContent) {
  Node* n = Node::create();
  n->setContentSize(Size(40, 20));
  n->setPosition(100, 100);
  n->setRotation(90);
  // The 40 by 20 content turns about its centre at (100, 100) and becomes 20 wide and 40 high, so
  // it starts at (90, 80).
  Rect r = n->getBoundingBox();
  EXPECT_NEAR(r.size.width, 20, 1e-3);
  EXPECT_NEAR(r.size.height, 40, 1e-3);
  EXPECT_NEAR(r.getMinX(), 90, 1e-3);
  EXPECT_NEAR(r.getMinY(), 80, 1e-3);
}

TEST_F(CoreNodeTest, OpacityCascadesDownTheTree) {
  Node* layer = Node::create();
  Node* button = Node::create();
  Node* label = Node::create();
  layer->addChild(button);
  button->addChild(label);
  EXPECT_EQ(label->getDisplayedOpacity(), 255);
  layer->setOpacity(128);
  // The node's own opacity stays as it was set; the cascade shows only in the displayed value.
  EXPECT_EQ(label->getOpacity(), 255);
  EXPECT_EQ(label->getDisplayedOpacity(), 128);
  button->setOpacity(128);
  // The factors multiply along the path: 128 * 128 / 255 is about 64.
  EXPECT_NEAR(label->getDisplayedOpacity(), 64, 1);
  layer->setOpacity(0);
  EXPECT_EQ(label->getDisplayedOpacity(), 0);
  EXPECT_EQ(button->getOpacity(), 128);
}

TEST_F(CoreNodeTest, FadingALayerFadesItsChildren) {
  ProbeScene* scene = startScene();
  Layer* overlay = Layer::create();
  Node* title = Node::create();
  Node* button = Node::create();
  overlay->addChild(title);
  title->addChild(button);
  // The overlay has to be on stage for its actions to advance with the frames.
  scene->addChild(overlay);
  overlay->setOpacity(0);
  overlay->runAction(FadeIn::create(0.5f));
  frames(15);  // half of its 30 frames
  // Halfway is 127.5, and the tolerance leaves room for rounding on the way down through title to
  // button.
  EXPECT_NEAR(button->getDisplayedOpacity(), 128, 2);
  frames(15);
  EXPECT_EQ(button->getDisplayedOpacity(), 255);
  overlay->runAction(FadeOut::create(0.25f));
  frames(15);
  EXPECT_EQ(title->getDisplayedOpacity(), 0);
  EXPECT_EQ(button->getDisplayedOpacity(), 0);
  EXPECT_EQ(button->getOpacity(), 255);
}

// --- The view ------------------------------------------------------------------------------------

struct FramePointCase {
  // The frame's size in pixels, a point in that frame, and the design point it should map to.
  float frameW, frameH, fx, fy, dx, dy;
};

class CoreGLViewTest : public CoreNodeTest, public ::testing::WithParamInterface<FramePointCase> {};

TEST_P(CoreGLViewTest, ExactFitMapsFramePixelsOntoTheWholeDesignArea) {
  const FramePointCase& c = GetParam();
  GLView* v = GLView::create("fit");
  v->setFrameSize(c.frameW, c.frameH);
  v->setDesignResolutionSize(640, 1136, ResolutionPolicy::ExactFit);
  Vec2 d = v->convertFramePointToDesign(c.fx, c.fy);
  EXPECT_NEAR(d.x, c.dx, 1e-3);
  EXPECT_NEAR(d.y, c.dy, 1e-3);
  EXPECT_EQ(v->getVisibleSize(), Size(640, 1136));
  EXPECT_EQ(v->getVisibleOrigin(), Vec2());
}

// In the 720 by 1600 frame, x = 180 maps to 180 * 640 / 720 = 160. For y, 400 * 1136 / 1600 = 284
// from the top, which is 1136 - 284 = 852 from the bottom.
INSTANTIATE_TEST_SUITE_P(
    Frames, CoreGLViewTest,
    ::testing::Values(
        // Window pixels count from the top-left; design units from the bottom-left.
        FramePointCase{640, 1136, 0, 0, 0, 1136}, FramePointCase{640, 1136, 640, 1136, 640, 0},
        FramePointCase{1080, 1920, 540, 960, 320, 568}, FramePointCase{1080, 1920, 0, 1920, 0, 0},
        FramePointCase{1080, 1920, 1080, 0, 640, 1136},
        // Another aspect ratio stretches each axis on its own, with no border.
        FramePointCase{720, 1600, 180, 400, 160, 852}, FramePointCase{320, 480, 320, 240, 640, 568},
        FramePointCase{1280, 800, 640, 200, 320, 852}));

TEST_F(CoreNodeTest, TheDirectorReportsTheDesignAreaAsVisible) {
  GLView* v = GLView::create("win");
  v->setFrameSize(1080, 2340);
  v->setDesignResolutionSize(640, 1136, ResolutionPolicy::ExactFit);
  // Comes before the scene and the layer are created, since both are expected to have the view's
  // design size from the start.
  director()->setOpenGLView(v);
  EXPECT_EQ(director()->getVisibleSize(), Size(640, 1136));
  EXPECT_EQ(director()->getWinSize(), Size(640, 1136));
  EXPECT_EQ(director()->getVisibleOrigin(), Vec2());
  // A scene and a layer cover the visible area.
  EXPECT_EQ(Scene::create()->getContentSize(), Size(640, 1136));
  EXPECT_EQ(Layer::create()->getContentSize(), Size(640, 1136));
}

TEST_F(CoreNodeTest, TheProjectionFollowsTheDesignAreaWhateverTheOrderOfSetUp) {
  // Projects a design point with the director's current matrix. The design area should span -1 to
  // 1 on both axes, with the bottom-left at (-1, -1).
  auto corner = [](float x, float y) {
    return director()->getMatrix(MatrixStackType::Projection).transformPoint(Vec2(x, y));
  };
  // The view is given to the director first and its design area set afterwards.
  GLView* v = GLView::create("late");
  director()->setOpenGLView(v);
  // The director already has the view, so this change has to reach its projection without the view
  // being set again.
  v->setDesignResolutionSize(320, 480, ResolutionPolicy::ExactFit);
  Vec2 tr = corner(320, 480);
  EXPECT_NEAR(tr.x, 1, 1e-5);
  EXPECT_NEAR(tr.y, 1, 1e-5);
  Vec2 bl = corner(0, 0);
  EXPECT_NEAR(bl.x, -1, 1e-5);
  EXPECT_NEAR(bl.y, -1, 1e-5);
  v->setDesignResolutionSize(640, 1136, ResolutionPolicy::ExactFit);
  // The centre of the new area. Under the earlier 320 by 480 projection, x = 320 would still land
  // on 1 instead of 0.
  Vec2 centre = corner(320, 568);
  EXPECT_NEAR(centre.x, 0, 1e-5);
  EXPECT_NEAR(centre.y, 0, 1e-5);
}

// --- Labels and sprites -------------------------------------------------------------------------

TEST_F(CoreNodeTest, LabelContentSizeFollowsItsText) {
  Label* label = Label::createWithTTF("12", "fonts/any.ttf", 40);
  Size two = label->getContentSize();
  EXPECT_GT(two.width, 0);
  EXPECT_GT(two.height, 0);

  label->setString("1234");
  Size four = label->getContentSize();
  // Width grows with the number of characters, so four are twice as wide as two, while the height
  // of a single line stays the same.
  EXPECT_NEAR(four.width, 2 * two.width, 1e-3);
  EXPECT_FLOAT_EQ(four.height, two.height);
  EXPECT_EQ(label->getString(), "1234");

  // Lines break on "\n": as wide as the longest line, one line height more per line.
  label->setString("12\n1234\n1");
  Size lines = label->getContentSize();
  EXPECT_NEAR(lines.width, four.width, 1e-3);
  EXPECT_NEAR(lines.height, 3 * two.height, 1e-3);

  // Characters, not bytes: "é" is as wide as "e".
  label->setString("\xC3\xA9\xC3\xA9");
  // The string is four bytes of UTF-8 but two characters, so it has to match the width of "12".
  EXPECT_NEAR(label->getContentSize().width, two.width, 1e-3);

  label->setString("");
  // Only the width is checked for empty text.
  EXPECT_FLOAT_EQ(label->getContentSize().width, 0);

  // A bigger font makes a bigger block.
  Label* big = Label::createWithTTF("12", "fonts/any.ttf", 80);
  // Doubling the font size from 40 to 80 doubles both sides for the same text.
  EXPECT_NEAR(big->getContentSize().width, 2 * two.width, 1e-3);
  EXPECT_NEAR(big->getContentSize().height, 2 * two.height, 1e-3);
}

TEST_F(CoreNodeTest, LabelWithDimensionsKeepsItsBox) {
  Label* label = Label::createWithTTF("short", "fonts/any.ttf", 30, Size(300, 80),
                                      TextHAlignment::Center);
  // The given dimensions win over the measured text, so a later, longer string does not resize the
  // node.
  EXPECT_EQ(label->getContentSize(), Size(300, 80));
  label->setString("a much longer line of text than before");
  EXPECT_EQ(label->getContentSize(), Size(300, 80));
  EXPECT_EQ(label->getHorizontalAlignment(), TextHAlignment::Center);
}

TEST_F(CoreNodeTest, SpriteTakesTheUntrimmedSizeOfItsFrameAndCanChangeFrame) {
  // Four bytes per pixel, so the buffer holds 64 * 64 * 4 values. Both frames below are cut from
  // this one texture.
  Texture2D* tex = Texture2D::createWithPixels(64, 64, std::vector<uint8_t>(64 * 64 * 4, 255));
  // A 10 by 12 picture cut from an untrimmed 20 by 24 box, with its centre moved one unit to the
  // right.
  SpriteFrame* trimmed = SpriteFrame::create(tex, Rect(0, 0, 10, 12), false, Vec2(1, 0), Size(20, 24));
  SpriteFrame* other = SpriteFrame::create(tex, Rect(16, 0, 30, 30), false, Vec2(), Size(30, 30));
  Sprite* s = Sprite::createWithSpriteFrame(trimmed);
  EXPECT_EQ(s->getContentSize(), Size(20, 24));
  EXPECT_TRUE(s->isFrameDisplayed(trimmed));

  // The trimmed picture sits inside the untrimmed box, moved by the frame's offset.
  Quad q = s->computeLocalQuad();
  // The left edge is (20 - 10) / 2 + 1 = 6 and the right edge 6 + 10 = 16. Vertically there is no
  // offset, so (24 - 12) / 2 = 6 and 6 + 12 = 18.
  EXPECT_FLOAT_EQ(q.bl.position.x, 6);
  EXPECT_FLOAT_EQ(q.tr.position.x, 16);
  EXPECT_FLOAT_EQ(q.bl.position.y, 6);
  EXPECT_FLOAT_EQ(q.tr.position.y, 18);

  // Flipped, the picture mirrors about the box's centre.
  s->setFlippedX(true);
  Quad f = s->computeLocalQuad();
  EXPECT_FLOAT_EQ(f.bl.position.x, 20 - 6);
  EXPECT_FLOAT_EQ(f.tr.position.x, 20 - 16);
  // Flipping swaps the positions, leaving the corner called bl on the right, and keeps its texture
  // coordinate. Changing both would cancel the mirroring.
  EXPECT_FLOAT_EQ(f.bl.u, q.bl.u);

  s->setSpriteFrame(other);
  EXPECT_EQ(s->getContentSize(), Size(30, 30));
  EXPECT_TRUE(s->isFrameDisplayed(other));
  EXPECT_EQ(s->getTexture(), tex);
}

TEST_F(CoreNodeTest, SpriteOfAMissingPictureOrFrameIsAnEmptyNodeAndSaysSo) {
  std::vector<std::string> lines;
  // The sink refers to the local lines, so it is cleared right after the two creations, ahead of
  // the assertions that can leave the test early.
  setLogSink([&](const std::string& l) { lines.push_back(l); });
  setLogToStdout(false);
  Sprite* s = Sprite::create("no/such/picture.png");
  Sprite* f = Sprite::createWithSpriteFrameName("no_such_frame.png");
  setLogToStdout(true);
  setLogSink(nullptr);
  // A missing picture or frame still gives a usable node, unlike an unreadable map, for which
  // create returns null.
  ASSERT_NE(s, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(s->getContentSize(), Size());
  EXPECT_EQ(f->getSpriteFrame(), nullptr);
  // The two names are searched for separately, so the number and order of the logged lines do not
  // matter.
  bool namesPicture = false, namesFrame = false;
  for (auto& l : lines) {
    namesPicture |= l.find("no/such/picture.png") != std::string::npos;
    namesFrame |= l.find("no_such_frame.png") != std::string::npos;
  }
  EXPECT_TRUE(namesPicture);
  EXPECT_TRUE(namesFrame);
}

}  // namespace
}  // namespace test
}  // namespace zd
