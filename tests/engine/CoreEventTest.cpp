// Touch and keyboard events, and menus of sprite buttons, driven through the director's input
// phase: front-to-back delivery in scene-graph order, swallowing, claimed-touch routing, hidden
// nodes and ancestors, listeners removed while a touch is being delivered; button images,
// enable and disable, hidden menus, taps that fire on touch end over the button.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/Menu.h"
#include "tests/engine/CoreTest.h"

namespace zd {
namespace test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Gives each touch test a running scene, nodes with known rectangles and listeners that write what
// they receive into the inherited `events` list. A test builds nodes with `box`, attaches
// listeners, sends input through the inherited helpers and compares `events` with the exact
// expected sequence, so both a missing delivery and an extra one fail. The keyboard and menu
// fixtures further down extend this class and log to the same list.
class CoreEventTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    scene = startScene();
    // One frame passes so the scene is on stage before a test adds nodes; clearing `events`
    // afterwards drops whatever was logged during start-up, so comparisons against the whole list
    // begin from empty.
    frames(1);
    events.clear();
  }

  // A node covering `r` (lower-left anchored) under `parent`.
  Node* box(const std::string& name, const Rect& r, Node* parent, int z = 0) {
    Node* n = Node::create();
    n->setName(name);
    // With the anchor at the lower-left corner, the position is the rectangle's origin: `Rect(320,
    // 0, 320, 1136)` covers x from 320 to 640. A centred anchor would shift the box by half its
    // size.
    n->setAnchorPoint(Vec2());
    n->setPosition(r.origin);
    n->setContentSize(r.size);
    parent->addChild(n, z);
    return n;
  }
  // A touch listener on `n` that claims touches inside the node (or every touch offered when
  // `everywhere`) and logs "<name>:began|moved|ended".
  EventListenerTouchOneByOne* listen(Node* n, bool claims = true, bool swallows = true,
                                     bool everywhere = false) {
    auto* l = EventListenerTouchOneByOne::create();
    l->setSwallowTouches(swallows);
    // The name is copied when the listener is made, so set it on the node before calling `listen`;
    // renaming the node later does not change the log.
    std::string name = n->getName();
    l->onTouchBegan = [this, n, name, claims, everywhere](Touch* t, Event*) {
      // Logged before the claim is decided, so "began" means the touch was offered, not that it
      // was accepted. A listener that declines leaves this one entry and no moved or ended entry.
      events.push_back(name + ":began");
      if (!claims) return false;
      if (everywhere) return true;
      // The bounding box is expressed in the parent's space, so the touch has to be converted to
      // that space first. This dereferences the parent, so a node without one must be given
      // `everywhere`, which returns before this line.
      Vec2 p = n->getParent()->convertToNodeSpace(t->getLocation());
      return n->getBoundingBox().containsPoint(p);
    };
    l->onTouchMoved = [this, name](Touch*, Event*) { events.push_back(name + ":moved"); };
    l->onTouchEnded = [this, name](Touch*, Event*) { events.push_back(name + ":ended"); };
    dispatcher()->addEventListenerWithSceneGraphPriority(l, n);
    return l;
  }

  // Borrowed pointer, set by `SetUp` for each test; tests hang their nodes on it and do not
  // release it.
  ProbeScene* scene = nullptr;
};

// --- Order and swallowing ------------------------------------------------------------------------

struct OrderCase {
  // Also used as the suffix of the generated test name, so it must be unique within the suite and
  // hold only letters and digits.
  const char* name;
  // Nodes in the order they are added: name, parent name ("" for the scene), z-order.
  std::vector<std::tuple<std::string, std::string, int>> nodes;
  // Node names in the order the touch should be offered to them, frontmost first.
  std::vector<std::string> frontToBack;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// a dump of the struct's bytes.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class CoreEventOrderTest : public CoreEventTest, public ::testing::WithParamInterface<OrderCase> {};

// Each node covers the full 640 x 1136 area and each listener claims without swallowing, so a
// single tap is offered to all of them. The order of the "began" entries is then the whole
// front-to-back order of the tree.
TEST_P(CoreEventOrderTest, TouchIsOfferedFromTheFrontmostNodeDown) {
  std::map<std::string, Node*> byName;
  for (auto& [name, parent, z] : GetParam().nodes) {
    // `at` throws if the parent is not in the map yet, so a case has to list a parent before its
    // children. Names must be unique as well, because a repeated one would replace the earlier
    // node in the map.
    Node* p = parent.empty() ? static_cast<Node*>(scene) : byName.at(parent);
    byName[name] = box(name, Rect(0, 0, 640, 1136), p, z);
  }
  // Listeners registered in reverse, so registration order cannot pass for scene-graph order.
  for (auto it = GetParam().nodes.rbegin(); it != GetParam().nodes.rend(); ++it)
    listen(byName.at(std::get<0>(*it)), /*claims=*/true, /*swallows=*/false);
  tap(Vec2(100, 100));
  std::vector<std::string> began;
  // The suffix ":began" is 6 characters long: "deep:began" has 10, so the first 4, "deep", are
  // kept. The size check also keeps `e.size() - 6` from wrapping around on shorter entries;
  // "ended" entries are skipped.
  for (auto& e : events)
    if (e.size() > 6 && e.compare(e.size() - 6, 6, ":began") == 0) began.push_back(e.substr(0, e.size() - 6));
  EXPECT_THAT(began, ElementsAreArray(GetParam().frontToBack));
}

// Z-order is compared among siblings only. In the last case "child" has 100, but it sits under
// "back" with 0, so "front" with 1 still comes before both. Equal z-orders fall back to insertion
// order, the later node being in front.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoreEventOrderTest,
    ::testing::Values(
        OrderCase{"SiblingsLaterInFront", {{"a", "", 0}, {"b", "", 0}, {"c", "", 0}}, {"c", "b", "a"}},
        OrderCase{"ZOrderBeatsInsertion", {{"top", "", 2}, {"under", "", -1}, {"mid", "", 0}},
                  {"top", "mid", "under"}},
        // A child is in front of its parent unless its z-order is negative; a parent's later
        // sibling is in front of the whole subtree.
        OrderCase{"Nested",
                  {{"p", "", 0}, {"c", "p", 0}, {"n", "p", -1}, {"s", "", 1}, {"deep", "c", 0}},
                  {"s", "deep", "c", "p", "n"}},
        OrderCase{"SubtreeBehindASibling",
                  {{"back", "", 0}, {"front", "", 1}, {"child", "back", 100}},
                  {"front", "child", "back"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Both listeners swallow, so just the front one logs. At equal z-order the later "b" wins; raising
// "a" to 3 must flip the result without registering either listener again, which catches an order
// that was sorted once and then kept.
TEST_F(CoreEventTest, ReorderingNodesChangesWhoIsOfferedFirst) {
  Node* a = box("a", Rect(0, 0, 640, 1136), scene);
  Node* b = box("b", Rect(0, 0, 640, 1136), scene);
  listen(a);
  listen(b);
  tap(Vec2(10, 10));
  EXPECT_THAT(events, ElementsAre("b:began", "b:ended"));
  events.clear();
  a->setLocalZOrder(3);
  tap(Vec2(10, 10));
  EXPECT_THAT(events, ElementsAre("a:began", "a:ended"));
}

// One row of the truth table for the front listener; `events` is the complete expected log for
// front and back together.
struct SwallowCase {
  bool frontClaims, frontSwallows;
  std::vector<std::string> events;
};

class CoreSwallowTest : public CoreEventTest, public ::testing::WithParamInterface<SwallowCase> {};

// "front" is added second at the same z-order, so it is offered the touch first. "back" claims and
// swallows in each case, which leaves the front listener's two flags as the only difference
// between rows.
TEST_P(CoreSwallowTest, OnlyAClaimingSwallowerHidesTheTouchFromNodesBelow) {
  Node* back = box("back", Rect(0, 0, 640, 1136), scene);
  Node* front = box("front", Rect(0, 0, 640, 1136), scene);
  listen(back);
  listen(front, GetParam().frontClaims, GetParam().frontSwallows);
  tap(Vec2(300, 300));
  EXPECT_EQ(events, GetParam().events);
}

// The last two rows expect the same log: once the front listener declines, its swallow flag has no
// effect. In the second row both claim, so both also get the end, front first.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoreSwallowTest,
    ::testing::Values(SwallowCase{true, true, {"front:began", "front:ended"}},
                      SwallowCase{true, false, {"front:began", "back:began", "front:ended", "back:ended"}},
                      SwallowCase{false, true, {"front:began", "back:began", "back:ended"}},
                      SwallowCase{false, false, {"front:began", "back:began", "back:ended"}}));

// Neither half swallows, so the touch also gets down to the watcher at z-order -5. The touch
// begins at x 100 in the left half and moves to x 400 and 500 in the right half, yet moves and end
// stay with the left listener.
TEST_F(CoreEventTest, ClaimedTouchMovesAndEndsAtItsClaimerWhereverItGoes) {
  Node* left = box("left", Rect(0, 0, 320, 1136), scene);
  Node* right = box("right", Rect(320, 0, 320, 1136), scene);
  listen(left, true, false);
  listen(right, true, false);
  std::vector<Vec2> seen;
  auto* watcher = EventListenerTouchOneByOne::create();
  watcher->onTouchBegan = [&](Touch* t, Event*) { return t->getLocation().x < 320; };
  watcher->onTouchMoved = [&](Touch* t, Event*) { seen.push_back(t->getLocation()); };
  watcher->onTouchEnded = [&](Touch* t, Event*) {
    seen.push_back(t->getLocation());
    seen.push_back(t->getStartLocation());
  };
  // The node has an empty rectangle and is still offered the touch: position is judged by the
  // listener's own `onTouchBegan`, here by screen x, not by the size of its node.
  dispatcher()->addEventListenerWithSceneGraphPriority(watcher, box("w", Rect(), scene, -5));

  down(Vec2(100, 500));
  frames(1);
  move(Vec2(400, 500));
  frames(1);
  // The move and the up are queued before the same frame and must both arrive in that order, which
  // is why two moves are expected and (500, 600) appears twice in `seen`.
  move(Vec2(500, 600));
  up(Vec2(500, 600));
  frames(1);
  // Offered to the right node (which declined), the touch never reaches it once claimed.
  EXPECT_THAT(events, ElementsAre("right:began", "left:began", "left:moved", "left:moved", "left:ended"));
  // The claimer sees where the touch is, and where it started.
  EXPECT_THAT(seen, ElementsAre(Vec2(400, 500), Vec2(500, 600), Vec2(500, 600), Vec2(100, 500)));
}

// The same finger goes down twice with no up between. The second down must first cancel the open
// touch for both claimers, front to back, then begin a new one; the single up afterwards ends that
// new touch alone.
TEST_F(CoreEventTest, ARepeatedDownCancelsTheEarlierTouchOnceAndReleasesItsClaimers) {
  Node* front = box("front", Rect(0, 0, 640, 1136), scene, 1);
  Node* back = box("back", Rect(0, 0, 640, 1136), scene);
  EventListenerTouchOneByOne* listeners[] = {listen(front, true, false), listen(back, true, false)};
  // The callback holds the listener as a raw pointer, so it adds nothing to the reference counts
  // compared at the end.
  for (auto* l : listeners)
    l->onTouchCancelled = [this, l](Touch*, Event*) {
      events.push_back(l->getNode()->getName() + ":cancelled");
    };
  frames(1);  // the pool lets go of the new listeners; the dispatcher's holds remain
  // Taken after the frame above, because a reference still pending in the pool would make the
  // starting counts too high and hide or fake a leak.
  unsigned held[] = {listeners[0]->getReferenceCount(), listeners[1]->getReferenceCount()};
  down(Vec2(100, 100));
  frames(1);
  down(Vec2(200, 100));
  frames(1);
  up(Vec2(200, 100));
  frames(1);
  EXPECT_THAT(events, ElementsAre("front:began", "back:began", "front:cancelled", "back:cancelled",
                                  "front:began", "back:began", "front:ended", "back:ended"));
  // Every hold a claim took has been given back.
  EXPECT_EQ(listeners[0]->getReferenceCount(), held[0]);
  EXPECT_EQ(listeners[1]->getReferenceCount(), held[1]);
}

// Claims are kept per touch id. Finger 1 starts left at x 100 and finger 2 right at x 500, then
// they swap sides; each still reports to the listener that claimed it. Finger 2's began stops at
// the right node, which swallows it, so the left node is not offered it. Finger 2 lifts first,
// showing that ending one touch leaves the other's claim alone.
TEST_F(CoreEventTest, EachFingerIsRoutedToItsOwnClaimer) {
  Node* left = box("left", Rect(0, 0, 320, 1136), scene);
  Node* right = box("right", Rect(320, 0, 320, 1136), scene);
  listen(left);
  listen(right);
  down(Vec2(100, 100), 1);
  down(Vec2(500, 100), 2);
  frames(1);
  move(Vec2(600, 100), 1);
  move(Vec2(10, 100), 2);
  up(Vec2(600, 100), 2);
  frames(1);
  up(Vec2(600, 100), 1);
  frames(1);
  // Finger 1 is offered to the right node first, which declines it.
  EXPECT_THAT(events, ElementsAre("right:began", "left:began", "right:began", "left:moved",
                                  "right:moved", "right:ended", "left:ended"));
}

// The down at (300, 300) is outside the 100 x 100 box, so "a" logs the offer and declines. Moving
// inside the box afterwards does not offer the touch again, and finger 7 never went down at all,
// so its move and up have no claim to follow.
TEST_F(CoreEventTest, MovesAndEndsOfUnclaimedTouchesGoNowhere) {
  Node* a = box("a", Rect(0, 0, 100, 100), scene);
  listen(a);
  down(Vec2(300, 300));
  move(Vec2(50, 50));
  up(Vec2(50, 50));
  move(Vec2(50, 50), 7);
  up(Vec2(50, 50), 7);
  frames(1);
  EXPECT_THAT(events, ElementsAre("a:began"));
}

// --- Who gets no touches --------------------------------------------------------------------------

struct HiddenCase {
  const char* name;
  // Index into the `levels` array of the test below, so the two must stay in the same order.
  int hiddenLevel;  // 0: the node itself, 1: its parent, 2: its grandparent
};
void PrintTo(const HiddenCase& c, std::ostream* os) { *os << c.name; }

class CoreHiddenTouchTest : public CoreEventTest, public ::testing::WithParamInterface<HiddenCase> {};

// "n" is in front of "below" and swallows, so which of the two logs tells whether "n" was
// considered. Hiding any one level must send the tap to "below"; showing it again must bring "n"
// back without a new registration.
TEST_P(CoreHiddenTouchTest, HiddenNodeOrHiddenAncestorGetsNoTouchAndTheNodeBelowDoes) {
  Node* below = box("below", Rect(0, 0, 640, 1136), scene);
  Node* grand = box("grand", Rect(0, 0, 640, 1136), scene, 1);
  Node* parent = box("parent", Rect(0, 0, 640, 1136), grand);
  Node* n = box("n", Rect(0, 0, 640, 1136), parent);
  listen(below);
  listen(n);
  Node* levels[] = {n, parent, grand};
  levels[GetParam().hiddenLevel]->setVisible(false);
  tap(Vec2(200, 200));
  EXPECT_THAT(events, ElementsAre("below:began", "below:ended"));
  events.clear();
  levels[GetParam().hiddenLevel]->setVisible(true);
  tap(Vec2(200, 200));
  EXPECT_THAT(events, ElementsAre("n:began", "n:ended"));
}

INSTANTIATE_TEST_SUITE_P(Levels, CoreHiddenTouchTest,
                         ::testing::Values(HiddenCase{"Self", 0}, HiddenCase{"Parent", 1},
                                           HiddenCase{"Grandparent", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three listeners that would claim any touch offered are each barred for a different reason: a
// node with no parent, a node in a scene that is not running, and a disabled listener. The
// disabled one sits at z-order 5, in front of "on", and swallows, so it would hide the tap from
// "on" if it were consulted.
TEST_F(CoreEventTest, NodesOffStageOrInAnotherSceneAndDisabledListenersGetNoTouches) {
  RefPtr<Node> loose(Node::create());
  loose->setName("loose");
  loose->setContentSize(Size(640, 1136));
  // `everywhere` is required here, since this node has no parent to convert the touch location
  // with.
  listen(loose.get(), true, true, true);
  RefPtr<Scene> other(Scene::create());
  Node* elsewhere = box("elsewhere", Rect(0, 0, 640, 1136), other.get());
  listen(elsewhere, true, true, true);
  Node* off = box("off", Rect(0, 0, 640, 1136), scene, 5);
  listen(off, true, true, true)->setEnabled(false);
  Node* on = box("on", Rect(0, 0, 640, 1136), scene);
  listen(on);
  tap(Vec2(1, 1));
  EXPECT_THAT(events, ElementsAre("on:began", "on:ended"));
}

// --- Listeners removed while a touch is delivered --------------------------------------------------

TEST_F(CoreEventTest, ListenerRemovedByAnEarlierListenerIsNotCalledAndNothingDangles) {
  Node* back = box("back", Rect(0, 0, 640, 1136), scene);
  Node* front = box("front", Rect(0, 0, 640, 1136), scene);
  listen(back);
  auto* l = EventListenerTouchOneByOne::create();
  // Returns false so the touch would carry on to "back" if that node still existed; a claim that
  // swallowed it would make the test pass for the wrong reason.
  l->onTouchBegan = [&](Touch*, Event*) {
    events.push_back("front:began");
    if (back) back->removeFromParent();  // frees the node and its listener
    // The callback runs again on the second tap. Without the reset, it would then call
    // `removeFromParent` through a pointer to a freed node.
    back = nullptr;
    return false;
  };
  dispatcher()->addEventListenerWithSceneGraphPriority(l, front);
  frames(1);  // the pool lets go: the tree and the dispatcher hold the only references
  tap(Vec2(5, 5));
  EXPECT_THAT(events, ElementsAre("front:began"));
  tap(Vec2(5, 5));
  EXPECT_THAT(events, ElementsAre("front:began", "front:began"));
}

// The node removes itself in its first move callback. The second move and the up must skip it,
// while "b" behind it, which claimed the same touch, keeps getting its events, including the very
// move during which "a" went away. A second call into the removed listener would use the freed
// `a`.
TEST_F(CoreEventTest, ClaimerRemovedDuringItsOwnTouchGetsNoLaterEvents) {
  Node* a = box("a", Rect(0, 0, 640, 1136), scene);
  Node* b = box("b", Rect(0, 0, 640, 1136), scene, -1);
  listen(b, true, false);
  auto* l = EventListenerTouchOneByOne::create();
  l->onTouchBegan = [&](Touch*, Event*) { return true; };
  l->onTouchMoved = [&](Touch*, Event*) {
    events.push_back("a:moved");
    a->removeFromParent();  // the node, and the listener running now, go
  };
  l->onTouchEnded = [&](Touch*, Event*) { events.push_back("a:ended"); };
  dispatcher()->addEventListenerWithSceneGraphPriority(l, a);
  // Without this frame the pool would still hold the node and listener, and removing them would
  // not free anything during the callback.
  frames(1);
  down(Vec2(5, 5));
  frames(1);
  move(Vec2(6, 6));
  frames(1);
  move(Vec2(7, 7));
  up(Vec2(7, 7));
  frames(1);
  EXPECT_THAT(events, ElementsAre("b:began", "a:moved", "b:moved", "b:moved", "b:ended"));
}

TEST_F(CoreEventTest, ListenerThatRemovesItselfWhenTheTouchEndsIsFreedSafely) {
  Node* a = box("a", Rect(0, 0, 640, 1136), scene);
  int ended = 0;
  auto* l = EventListenerTouchOneByOne::create();
  l->onTouchBegan = [](Touch*, Event*) { return true; };
  // Captures the listener by raw pointer: a counted reference stored inside its own callback would
  // form a cycle and keep it alive for good. After removal the dispatcher still has to keep the
  // running callback valid until it returns.
  l->onTouchEnded = [&, l](Touch*, Event*) {
    ++ended;
    dispatcher()->removeEventListener(l);
  };
  dispatcher()->addEventListenerWithSceneGraphPriority(l, a);
  // Other listeners may already be registered, so the final check is relative to this count
  // instead of expecting zero.
  size_t count = dispatcher()->getListenerCount();
  frames(1);  // the pool lets go: the dispatcher holds the only reference
  tap(Vec2(5, 5));
  tap(Vec2(5, 5));
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(dispatcher()->getListenerCount(), count - 1);
}

// --- Keyboard --------------------------------------------------------------------------------------

class CoreKeyboardTest : public CoreEventTest {
 protected:
  // Logs the numeric key code, for example "front:down:59" for the space key, so the expectations
  // also pin the enum's values and not just which key was sent.
  EventListenerKeyboard* keys(Node* n) {
    auto* l = EventListenerKeyboard::create();
    std::string name = n->getName();
    l->onKeyPressed = [this, name](KeyCode k, Event*) {
      events.push_back(name + ":down:" + std::to_string(static_cast<int>(k)));
    };
    l->onKeyReleased = [this, name](KeyCode k, Event*) {
      events.push_back(name + ":up:" + std::to_string(static_cast<int>(k)));
    };
    dispatcher()->addEventListenerWithSceneGraphPriority(l, n);
    return l;
  }
};

// Unlike claimed touches, a key goes to both listeners on stage, front first, though their nodes
// have empty rectangles and the front one is hidden. "loose" has no parent, so it is off stage and
// logs nothing. Three key events times two listeners give the six entries.
TEST_F(CoreKeyboardTest, KeysReachEveryListenerOnStageFrontToBack) {
  Node* back = box("back", Rect(), scene);
  Node* front = box("front", Rect(), scene, 1);
  front->setVisible(false);  // keys do not care about visibility
  RefPtr<Node> loose(Node::create());
  loose->setName("loose");
  keys(back);
  keys(front);
  keys(loose.get());
  key(KeyCode::KEY_SPACE, true);
  frames(1);
  key(KeyCode::KEY_SPACE, false);
  key(KeyCode::KEY_BACK, true);
  frames(1);
  EXPECT_THAT(events, ElementsAre("front:down:59", "back:down:59", "front:up:59", "back:up:59",
                                  "front:down:6", "back:down:6"));
  EXPECT_NE(static_cast<int>(KeyCode::KEY_SPACE), static_cast<int>(KeyCode::KEY_ENTER));
}

// The front listener removes "back" while the same key press is being delivered, so the listener
// next in line is gone by the time its turn comes. The frame before the key drops the pool's
// references, so the removal really frees it.
TEST_F(CoreKeyboardTest, ListenerRemovedDuringAKeyIsNotCalled) {
  Node* back = box("back", Rect(), scene);
  Node* front = box("front", Rect(), scene, 1);
  keys(back);
  auto* l = EventListenerKeyboard::create();
  l->onKeyPressed = [&](KeyCode, Event*) {
    events.push_back("front:down");
    if (back) back->removeFromParent();
    back = nullptr;
  };
  dispatcher()->addEventListenerWithSceneGraphPriority(l, front);
  frames(1);
  key(KeyCode::KEY_SPACE, true);
  frames(1);
  EXPECT_THAT(events, ElementsAre("front:down"));
}

// --- Menus ----------------------------------------------------------------------------------------

class CoreMenuTest : public CoreEventTest {
 protected:
  // A picture stand-in of the given size.
  static Node* image(const std::string& name, Size s = Size(100, 50)) {
    Node* n = Node::create();
    n->setName(name);
    n->setContentSize(s);
    return n;
  }
  // A button centred on `at` with normal, selected and (optionally) disabled images.
  MenuItemSprite* button(const std::string& name, Vec2 at, bool withDisabled = true) {
    // The callback logs the name captured here, not one read from the sender, so "fired" entries
    // can be traced to the button even if the item is renamed or removed.
    auto* item = MenuItemSprite::create(image(name + ".normal"), image(name + ".selected"),
                                        withDisabled ? image(name + ".disabled") : nullptr,
                                        [this, name](Ref*) { events.push_back(name + ":fired"); });
    item->setName(name);
    item->setPosition(at);
    return item;
  }
  // Returns the name of the image on display and checks that the visible children agree with
  // `getDisplayedImage`. If two images were visible at once the result would read like
  // "play.normal+play.selected", which matches no single name and fails. With no displayed image,
  // no child may be visible.
  static std::string shown(MenuItemSprite* item) {
    Node* n = item->getDisplayedImage();
    std::string visible;
    for (Node* c : item->getChildren())
      if (c->isVisible()) visible += (visible.empty() ? "" : "+") + c->getName();
    EXPECT_EQ(visible, n ? n->getName() : "") << "only the displayed image is visible";
    return visible;
  }
};

// Both touch points lie inside the button, so the selected image stays up during the move. The
// empty log after the down shows that pressing alone does not fire; the release does, and it
// restores the normal image.
TEST_F(CoreMenuTest, ButtonFiresWhenTheTouchEndsOverItAndShowsItsSelectedImageMeanwhile) {
  MenuItemSprite* play = button("play", Vec2(320, 568));
  scene->addChild(Menu::create({play}));
  EXPECT_EQ(shown(play), "play.normal");
  down(Vec2(300, 560));
  frames(1);
  EXPECT_THAT(events, IsEmpty());
  EXPECT_EQ(shown(play), "play.selected");
  move(Vec2(360, 590));
  frames(1);
  EXPECT_EQ(shown(play), "play.selected");
  up(Vec2(360, 590));
  frames(1);
  EXPECT_THAT(events, ElementsAre("play:fired"));
  EXPECT_EQ(shown(play), "play.normal");
}

struct TapPathCase {
  const char* name;
  // Needs at least two points, the first and last being where the finger goes down and up. A path
  // of exactly two points sends no move.
  std::vector<Vec2> path;  // down, moves..., up
  bool fires;
};
void PrintTo(const TapPathCase& c, std::ostream* os) { *os << c.name; }

class CoreMenuTapTest : public CoreMenuTest, public ::testing::WithParamInterface<TapPathCase> {};

// Whatever the path, the button must be back on its normal image at the end, whether it fired or
// not.
TEST_P(CoreMenuTapTest, ButtonFiresOnlyForATouchThatBeganAndEndedOnIt) {
  // The button covers x 270..370, y 543..593.
  MenuItemSprite* play = button("play", Vec2(320, 568));
  scene->addChild(Menu::create({play}));
  const auto& path = GetParam().path;
  down(path.front());
  frames(1);
  // Covers the points strictly between first and last. Writing `i + 1 < path.size()` instead of
  // subtracting from the unsigned size avoids wrap-around on an empty path.
  for (size_t i = 1; i + 1 < path.size(); ++i) {
    move(path[i]);
    frames(1);
  }
  up(path.back());
  frames(1);
  EXPECT_EQ(events.size(), GetParam().fires ? 1u : 0u);
  EXPECT_EQ(shown(play), "play.normal");
}

// "Corners" stays 1 unit inside opposite corners: x 271 against 270, y 592 against 593. The two
// "Just" cases lie 2 units beyond an edge. "LeavesAndComesBack" goes out to x 500 and returns, so
// leaving the button must not end its claim on the touch.
INSTANTIATE_TEST_SUITE_P(
    Paths, CoreMenuTapTest,
    ::testing::Values(TapPathCase{"Inside", {{320, 568}, {320, 568}}, true},
                      TapPathCase{"Corners", {{271, 544}, {369, 592}}, true},
                      TapPathCase{"EndsOutside", {{320, 568}, {320, 700}}, false},
                      TapPathCase{"LeavesAndComesBack", {{320, 568}, {500, 568}, {330, 570}, {330, 570}}, true},
                      TapPathCase{"BeganOutside", {{100, 100}, {320, 568}, {320, 568}}, false},
                      TapPathCase{"JustOutsideLeft", {{268, 568}, {268, 568}}, false},
                      TapPathCase{"JustAbove", {{320, 595}, {320, 595}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// "a" covers x 150 to 250 and "b" x 390 to 490. Sliding from "a" to "b" takes the pressed look off
// "a" without giving it to "b", and the release over "b" fires neither.
TEST_F(CoreMenuTest, TouchThatBeganOnOneButtonNeverFiresAnother) {
  MenuItemSprite* a = button("a", Vec2(200, 568));
  MenuItemSprite* b = button("b", Vec2(440, 568));
  scene->addChild(Menu::create({a, b}));
  down(Vec2(200, 568));
  frames(1);
  move(Vec2(440, 568));
  frames(1);
  EXPECT_EQ(shown(a), "a.normal");
  EXPECT_EQ(shown(b), "b.normal");
  up(Vec2(440, 568));
  frames(1);
  EXPECT_THAT(events, IsEmpty());
}

// Forgetting the touch means the up that follows reaches no button. The image of "a" is not
// checked at that point; what is required is that it shows normal once the next touch, on another
// button, has begun.
TEST_F(CoreMenuTest, ButtonOfAForgottenTouchShowsNormalAgainWhenTheNextTouchBegins) {
  MenuItemSprite* a = button("a", Vec2(200, 568));
  MenuItemSprite* b = button("b", Vec2(440, 568));
  scene->addChild(Menu::create({a, b}));
  down(Vec2(200, 568));
  frames(1);
  EXPECT_EQ(shown(a), "a.selected");
  dispatcher()->cancelAllTouches();  // as when a scene change forgets every claimed touch
  up(Vec2(200, 568));
  frames(1);
  EXPECT_THAT(events, IsEmpty());
  tap(Vec2(440, 568));
  EXPECT_EQ(shown(a), "a.normal");
  EXPECT_THAT(events, ElementsAre("b:fired"));
}

// The menu is above "below" and swallows finger 1, so "below" logs a single began, for finger 2.
// The logged x of 510 differs from the down at 500, showing that the touch carries the cancel's
// position when the callback runs.
TEST_F(CoreMenuTest, ACancelledTouchReachesEveryClaimerOnceAndFiresNoButton) {
  MenuItemSprite* a = button("a", Vec2(200, 568));
  scene->addChild(Menu::create({a}), 1);
  Node* below = box("below", Rect(0, 0, 640, 1136), scene);
  EventListenerTouchOneByOne* l = listen(below, /*claims=*/true, /*swallows=*/false);
  l->onTouchCancelled = [this](Touch* t, Event*) {
    events.push_back("below:cancelled@" + std::to_string(static_cast<int>(t->getLocation().x)));
  };
  // Two fingers: the first on the button (which swallows it), the second on the node below.
  down(Vec2(200, 568), 1);
  down(Vec2(500, 100), 2);
  frames(1);
  EXPECT_EQ(shown(a), "a.selected");
  touch(InputEvent::Kind::TouchCancel, 1, Vec2(200, 568));
  touch(InputEvent::Kind::TouchCancel, 2, Vec2(510, 100));
  frames(1);
  EXPECT_EQ(shown(a), "a.normal");
  // Ups after the cancel belong to no claim any more; a second cancel finds nothing.
  up(Vec2(200, 568), 1);
  touch(InputEvent::Kind::TouchCancel, 2, Vec2(510, 100));
  frames(1);
  EXPECT_THAT(events, ElementsAre("below:began", "below:cancelled@510"));
}

// A button without a disabled image keeps showing its normal one when disabled. Neither disabled
// button swallows, so both taps reach "below"; after enabling, the tap fires the button and stops
// there.
TEST_F(CoreMenuTest, DisabledButtonShowsItsDisabledImageAndTakesNoTaps) {
  MenuItemSprite* withImage = button("with", Vec2(200, 568));
  MenuItemSprite* without = button("without", Vec2(440, 568), /*withDisabled=*/false);
  Node* below = box("below", Rect(0, 0, 640, 1136), scene);
  listen(below);
  scene->addChild(Menu::create({withImage, without}), 1);

  withImage->setEnabled(false);
  without->setEnabled(false);
  EXPECT_FALSE(withImage->isEnabled());
  EXPECT_EQ(shown(withImage), "with.disabled");
  EXPECT_EQ(shown(without), "without.normal");
  tap(Vec2(200, 568));
  tap(Vec2(440, 568));
  EXPECT_THAT(events, ElementsAre("below:began", "below:ended", "below:began", "below:ended"));

  events.clear();
  withImage->setEnabled(true);
  EXPECT_EQ(shown(withImage), "with.normal");
  tap(Vec2(200, 568));
  EXPECT_THAT(events, ElementsAre("with:fired"));
}

// Disabling takes effect in the middle of a touch: the image changes at once, and the later up
// must neither fire the handler nor put the normal image back.
TEST_F(CoreMenuTest, ButtonDisabledWhilePressedDoesNotFire) {
  MenuItemSprite* play = button("play", Vec2(320, 568));
  scene->addChild(Menu::create({play}));
  down(Vec2(320, 568));
  frames(1);
  play->setEnabled(false);
  EXPECT_EQ(shown(play), "play.disabled");
  up(Vec2(320, 568));
  frames(1);
  EXPECT_THAT(events, IsEmpty());
  EXPECT_EQ(shown(play), "play.disabled");
}

// The button itself stays enabled here; switching off the menu alone is enough to let the tap pass
// to the node underneath.
TEST_F(CoreMenuTest, DisabledMenuTakesNoTapsAndLetsThemThrough) {
  Node* below = box("below", Rect(0, 0, 640, 1136), scene);
  listen(below);
  Menu* menu = Menu::create({button("play", Vec2(320, 568))});
  scene->addChild(menu, 1);
  menu->setEnabled(false);
  tap(Vec2(320, 568));
  EXPECT_THAT(events, ElementsAre("below:began", "below:ended"));
  events.clear();
  menu->setEnabled(true);
  tap(Vec2(320, 568));
  EXPECT_THAT(events, ElementsAre("play:fired"));
}

struct HiddenMenuCase {
  const char* name;
  // Index into the `hidden` array of the test below, so changing one means changing the other.
  int hidden;  // 0: the button, 1: the menu, 2: the overlay holding the menu
};
void PrintTo(const HiddenMenuCase& c, std::ostream* os) { *os << c.name; }

class CoreHiddenMenuTest : public CoreMenuTest, public ::testing::WithParamInterface<HiddenMenuCase> {};

// Visibility is tested at each level of the chain from button to overlay. A hidden level must let
// the tap through to "below" as well as keep the button from firing, and showing it again restores
// the button without rebuilding the menu.
TEST_P(CoreHiddenMenuTest, ButtonUnderAHiddenNodeTakesNoTaps) {
  Node* below = box("below", Rect(0, 0, 640, 1136), scene);
  listen(below);
  Layer* overlay = Layer::create();
  scene->addChild(overlay, 1);
  MenuItemSprite* play = button("play", Vec2(320, 568));
  Menu* menu = Menu::create({play});
  overlay->addChild(menu);
  Node* hidden[] = {play, menu, overlay};
  hidden[GetParam().hidden]->setVisible(false);
  tap(Vec2(320, 568));
  EXPECT_THAT(events, ElementsAre("below:began", "below:ended"));
  events.clear();
  hidden[GetParam().hidden]->setVisible(true);
  tap(Vec2(320, 568));
  EXPECT_THAT(events, ElementsAre("play:fired"));
}

INSTANTIATE_TEST_SUITE_P(Levels, CoreHiddenMenuTest,
                         ::testing::Values(HiddenMenuCase{"Button", 0}, HiddenMenuCase{"Menu", 1},
                                           HiddenMenuCase{"Overlay", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The second tap, at y 100, is far below the button's y range of 543 to 593. The menu is still in
// front of "below" there, but it does not claim, so the touch passes.
TEST_F(CoreMenuTest, MenuSwallowsTapsOnItsButtonsOnly) {
  Node* below = box("below", Rect(0, 0, 640, 1136), scene);
  listen(below);
  scene->addChild(Menu::create({button("play", Vec2(320, 568))}), 1);
  tap(Vec2(320, 568));
  EXPECT_THAT(events, ElementsAre("play:fired"));
  events.clear();
  tap(Vec2(320, 100));
  EXPECT_THAT(events, ElementsAre("below:began", "below:ended"));
}

// "a" covers x 270 to 370 and "b" 290 to 390, so x 330 lies on both. The later child wins at equal
// z-order; raising "a" to 1 reverses that, so the menu must search its items in drawing order and
// not in the order they were passed in.
TEST_F(CoreMenuTest, OverlappingButtonsTheFrontOneTakesTheTap) {
  MenuItemSprite* a = button("a", Vec2(320, 568));
  MenuItemSprite* b = button("b", Vec2(340, 568));
  Menu* menu = Menu::create({a, b});
  scene->addChild(menu);
  tap(Vec2(330, 568));
  EXPECT_THAT(events, ElementsAre("b:fired"));
  events.clear();
  a->setLocalZOrder(1);
  tap(Vec2(330, 568));
  EXPECT_THAT(events, ElementsAre("a:fired"));
}

TEST_F(CoreMenuTest, HandlerAndImagesCanChangeAtRunTime) {
  MenuItemSprite* item = button("item", Vec2(320, 568));
  scene->addChild(Menu::create({item}));
  // The original handler is replaced before any tap, so "item:fired" does not appear. The first
  // tap runs this one, which installs the next; the second tap runs that one.
  item->setCallback([this, item](Ref* sender) {
    EXPECT_EQ(sender, item);
    events.push_back("second");
    // A handler that replaces itself while it runs.
    item->setCallback([this](Ref*) { events.push_back("third"); });
  });
  tap(Vec2(320, 568));
  tap(Vec2(320, 568));
  EXPECT_THAT(events, ElementsAre("second", "third"));

  // A bigger normal image makes a bigger button; the old image goes.
  RefPtr<Node> oldImage(item->getNormalImage());
  // `oldImage` keeps the replaced node alive so its missing parent can be checked; without that
  // reference the node could be freed by the swap.
  item->setNormalImage(image("big", Size(300, 200)));
  EXPECT_EQ(oldImage->getParent(), nullptr);
  EXPECT_EQ(item->getContentSize(), Size(300, 200));
  EXPECT_EQ(shown(item), "big");
  item->setSelectedImage(image("big.selected", Size(300, 200)));
  events.clear();
  // The 300 x 200 button centred on (320, 568) covers x 170 to 470 and y 468 to 668, so (460, 660)
  // hits it. The old box ended at x 370 and y 593, so this press works only if the hit area grew
  // with the image.
  down(Vec2(460, 660));
  frames(1);
  EXPECT_EQ(shown(item), "big.selected");
  up(Vec2(460, 660));
  frames(1);
  EXPECT_THAT(events, ElementsAre("third"));
}

// The menu still has an open touch when its pressed button is freed, so the move and up that
// follow arrive with nothing left to press. The final tap on "b" shows that the menu still works
// after that.
TEST_F(CoreMenuTest, ButtonRemovedWhilePressedNeitherFiresNorDangles) {
  MenuItemSprite* a = button("a", Vec2(320, 568));
  Menu* menu = Menu::create({a, button("b", Vec2(320, 200))});
  scene->addChild(menu);
  down(Vec2(320, 568));
  frames(1);
  a->removeFromParent();  // freed: the menu held the only reference
  frames(1);
  move(Vec2(320, 570));
  up(Vec2(320, 570));
  frames(1);
  EXPECT_THAT(events, IsEmpty());
  tap(Vec2(320, 200));
  EXPECT_THAT(events, ElementsAre("b:fired"));
}

TEST_F(CoreMenuTest, HandlerThatRemovesItsOwnMenuRunsToItsEndSafely) {
  Layer* overlay = Layer::create();
  scene->addChild(overlay);
  MenuItemSprite* close = button("close", Vec2(320, 568));
  overlay->addChild(Menu::create({close}));
  frames(1);  // the tree holds the only references now
  // The sender's name is read after the overlay has been taken off the tree, so the button and
  // this running callback must be kept alive by the caller until the handler returns. The second
  // tap must not run it again, as `overlay` no longer points to a live node.
  close->setCallback([this, overlay](Ref* sender) {
    overlay->removeFromParent();  // the overlay, its menu and this button go
    events.push_back(std::string("closed:") + static_cast<Node*>(sender)->getName());
  });
  tap(Vec2(320, 568));
  EXPECT_THAT(events, ElementsAre("closed:close"));
  EXPECT_TRUE(scene->getChildren().empty());
  tap(Vec2(320, 568));
  EXPECT_THAT(events, ElementsAre("closed:close"));
}

TEST_F(CoreMenuTest, HitTestFollowsTheTransformsAboveTheMenu) {
  Layer* overlay = Layer::create();
  overlay->setPosition(100, 200);
  overlay->setScale(2);
  scene->addChild(overlay);
  // The button's 100 x 50 box centred on (150, 100) in the overlay: x 100..200, y 75..125 there,
  // so x 300..500 and y 350..450 on the screen.
  overlay->addChild(Menu::create({button("play", Vec2(150, 100))}));
  tap(Vec2(150, 100));  // where the button would be without the overlay's transform
  EXPECT_THAT(events, IsEmpty());
  // Undoing the overlay's offset of (100, 200) and scale of 2 maps (310, 360) to (105, 80) and
  // (490, 440) to (195, 120), both inside the button. The later tap at (510, 400) maps to (205,
  // 100), just past its right edge at 200.
  tap(Vec2(310, 360));
  tap(Vec2(490, 440));
  EXPECT_THAT(events, ElementsAre("play:fired", "play:fired"));
  tap(Vec2(510, 400));
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(CoreMenuTest, MenuLeavingAndReenteringTheStageKeepsWorking) {
  // The test's own reference keeps the menu alive between removal and re-adding. Off stage it must
  // ignore taps, and on return it must take them again without being rebuilt.
  RefPtr<Menu> menu(Menu::create({button("play", Vec2(320, 568))}));
  scene->addChild(menu.get());
  menu->removeFromParent();
  tap(Vec2(320, 568));
  EXPECT_THAT(events, IsEmpty());
  scene->addChild(menu.get());
  tap(Vec2(320, 568));
  EXPECT_THAT(events, ElementsAre("play:fired"));
}

}  // namespace
}  // namespace test
}  // namespace zd
