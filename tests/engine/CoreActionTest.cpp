// The scheduler and timed actions at exact frames of 1/60 s: something started in frame F first
// runs in frame F + 1; a frame runs per-frame updates, then timers, then actions; sequences hand
// their left-over time on; spawn, repeat forever, animation, clone, stop and re-run; and removal
// of nodes and actions from inside their own calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/Action.h"
#include "engine/Sprite.h"
#include "engine/SpriteFrame.h"
#include "tests/engine/CoreTest.h"

namespace zd {
namespace test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Tests drive time by hand through frames(), so nothing moves between calls and a position or
// count can be checked after an exact number of steps. The probes write into the shared events
// list, which outlives them and is how a test learns that a node was deleted.
class CoreActionTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    scene = startScene();
    node = Probe::create("n", &events);
    scene->addChild(node);
    frames(1);  // frame 0 is over: whatever starts now starts in frame 0
  }
  // A call that records the frame it runs in, relative to `start`.
  CallFunc* mark(std::vector<int64_t>* at) {
    // start is read when the call runs, not when it is made, so a test may set it later, as long
    // as that is before the frame of the call. The vector must outlive the action.
    return CallFunc::create([this, at] { at->push_back(frameIndex() - start); });
  }
  // The returned pointer is not an owning one: the scene keeps the node, and a test that removes
  // it must not use the pointer afterwards.
  Probe* addNode(const std::string& name) {
    Probe* p = Probe::create(name, &events);
    scene->addChild(p);
    return p;
  }

  ProbeScene* scene = nullptr;
  Probe* node = nullptr;
  int64_t start = 0;
};

// --- Exact frames --------------------------------------------------------------------------------

struct TimingCase {
  // The name also becomes part of the test's name, so it has to be unique in its suite and made of
  // letters, digits or underscores.
  const char* name;
  // Builds the action; `m` makes a call that records its frame.
  std::function<FiniteTimeAction*(const std::function<CallFunc*()>& m)> build;
  std::vector<int64_t> callFrames;  // frames after the start frame in which the calls run
};
// googletest finds this overload through the argument's namespace and prints the name in reports
// instead of the raw bytes of the struct.
void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class CoreActionTimingTest : public CoreActionTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(CoreActionTimingTest, CallsRunOnTheirExactFrame) {
  std::vector<int64_t> at;
  // start is taken before the action is started and no frame runs in between, so frame 1 in the
  // expected list is the action's first step.
  start = frameIndex();
  node->runAction(GetParam().build([&] { return mark(&at); }));
  // 100 frames go past the longest case, which ends at 90, so a call that ran twice or late would
  // show up as well.
  frames(100);
  EXPECT_THAT(at, ElementsAreArray(GetParam().callFrames));
  EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

Sequence* seq(std::initializer_list<FiniteTimeAction*> a) { return Sequence::create(a); }
DelayTime* delay(float s) { return DelayTime::create(s); }

// A call is due in the first frame whose end reaches its time: 0.7 s is 42 frames, so 42. Instant
// actions at the front run in the first step, hence 1 and not 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoreActionTimingTest,
    ::testing::Values(
        TimingCase{"DelayThenCall", [](auto m) { return seq({delay(0.7f), m()}); }, {42}},
        // An instant action takes no time: the delay after it gets the whole frame.
        TimingCase{"CallFirst", [](auto m) { return seq({m(), delay(0.1f), m()}); }, {1, 6}},
        TimingCase{"Tenths",
                   [](auto m) { return seq({delay(0.1f), m(), delay(0.1f), m(), delay(0.1f), m()}); },
                   {6, 12, 18}},
        // 0.025 s is a frame and a half: the half left over makes every other delay one frame.
        TimingCase{"LeftOverTimeFlowsOn",
                   [](auto m) {
                     // The delays end at 1.5, 3, 4.5, 6, 7.5 and 9 frames, and rounding each up
                     // gives the expected list. If each delay began on a fresh frame, the calls
                     // would come at 2, 4, 6 and so on.
                     std::vector<FiniteTimeAction*> a;
                     for (int i = 0; i < 6; ++i) {
                       a.push_back(delay(0.025f));
                       a.push_back(m());
                     }
                     return Sequence::create(a);
                   },
                   {2, 3, 5, 6, 8, 9}},
        // The spawn ends with its longest action and hands on that action's left-over time.
        TimingCase{"SpawnHandsOnTheLongestsLeftOver",
                   [](auto m) {
                     // The longer delay ends after 5.4 frames and the next one takes 4.2, so the
                     // call is due at 9.6, in frame 10. Dropping the 0.6 frame left over would
                     // start the second delay at 6 and move the call to 11.
                     return seq({Spawn::create({delay(1.0f / 30), delay(0.09f)}), delay(0.07f), m()});
                   },
                   {10}},
        TimingCase{"SpawnOfCallsAndDelay",
                   [](auto m) { return seq({Spawn::create({m(), delay(0.2f), m()}), m()}); },
                   {1, 1, 12}},
        TimingCase{"MoveThenCall",
                   [](auto m) { return seq({MoveBy::create(0.2f, Vec2(100, 0)), m()}); }, {12}},
        TimingCase{"Nested",
                   [](auto m) { return seq({seq({delay(0.1f), m()}), seq({delay(0.1f), m()})}); },
                   {6, 12}},
        TimingCase{"InstantsOnly", [](auto m) { return seq({m(), m(), m()}); }, {1, 1, 1}},
        TimingCase{"ZeroDelay", [](auto m) { return seq({delay(0), m()}); }, {1}},
        TimingCase{"LongDelay", [](auto m) { return seq({delay(1.5f), m()}); }, {90}}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the action is started from during frame F; it first runs in F + 1 in every case.
struct StarterCase {
  const char* name;
  // Gets a second node to hang the starter on, so that whatever starts the action is separate from
  // the node that runs it.
  void (*arrange)(CoreActionTest* t, Node* n, const std::function<void()>& startIt);
};
void PrintTo(const StarterCase& c, std::ostream* os) { *os << c.name; }

class CoreActionStartTest : public CoreActionTest, public ::testing::WithParamInterface<StarterCase> {};

TEST_P(CoreActionStartTest, ActionStartedInFrameFFirstRunsInFrameFPlusOne) {
  std::vector<int64_t> at;
  Probe* other = addNode("other");
  bool started = false;
  auto startIt = [&] {
    // Updates and every-frame timers call this again in later frames. Without the guard each call
    // would start another pair of actions and move start.
    if (started) return;
    started = true;
    start = frameIndex();
    node->runAction(seq({delay(0.7f), mark(&at)}));
    node->runAction(MoveBy::create(0.2f, Vec2(120, 0)));
  };
  GetParam().arrange(this, other, startIt);
  frames(3);
  ASSERT_TRUE(started);
  // The move covers 10 px a frame, so its position shows how many steps it has had. Started
  // between frames it has had three by now and stands at 30. Started during the first of these
  // frames it has had two and stands at 20.
  EXPECT_NEAR(node->getPositionX(), 120.f * (frameIndex() - start) / 12, 1e-3);
  frames(60);
  EXPECT_THAT(at, ElementsAre(42));
}

INSTANTIATE_TEST_SUITE_P(
    Starters, CoreActionStartTest,
    ::testing::Values(
        StarterCase{"BetweenFrames", [](CoreActionTest*, Node*, const std::function<void()>& s) { s(); }},
        StarterCase{"InAnUpdate",
                    [](CoreActionTest*, Node* n, const std::function<void()>& s) {
                      // The cast holds because the node passed in comes from addNode, which makes
                      // a Probe.
                      static_cast<Probe*>(n)->onUpdate = [s](float) { s(); };
                      n->scheduleUpdate();
                    }},
        StarterCase{"InATimer",
                    [](CoreActionTest*, Node* n, const std::function<void()>& s) {
                      n->schedule([s](float) { s(); }, 0, "start");
                    }},
        StarterCase{"InAnotherActionsCall",
                    [](CoreActionTest*, Node* n, const std::function<void()>& s) {
                      n->runAction(CallFunc::create(s));
                    }},
        StarterCase{"InTheMainThreadQueue",
                    [](CoreActionTest*, Node*, const std::function<void()>& s) {
                      Director::getInstance()->postToMainThread(s);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoreActionTest, MoveByAdvancesEvenlyAndEndsExactlyOnItsLastFrame) {
  node->setPosition(10, 20);
  node->runAction(MoveBy::create(0.2f, Vec2(120, -60)));
  for (int k = 1; k <= 14; ++k) {
    frames(1);
    // The move lasts 12 frames. The two extra rounds keep t at 1 and check that the node stays put
    // once the action is gone.
    float t = std::min(1.f, k / 12.f);
    EXPECT_NEAR(node->getPositionX(), 10 + 120 * t, 1e-3) << "frame " << k;
    EXPECT_NEAR(node->getPositionY(), 20 - 60 * t, 1e-3) << "frame " << k;
    // The action must leave the list in the same frame in which it reaches its end, not one frame
    // later.
    EXPECT_EQ(node->getNumberOfRunningActions(), k < 12 ? 1u : 0u) << "frame " << k;
  }
}

// One interval action on one property: its value halfway (6 of 12 frames) and at the end.
struct ValueCase {
  const char* name;
  // Plain function pointers are enough because the cases capture nothing. They also fix the return
  // type, which is why the cases cast their action to the base class.
  void (*prepare)(Node*);
  FiniteTimeAction* (*make)();
  float (*read)(Node*);
  float half, end;
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class CoreActionValueTest : public CoreActionTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(CoreActionValueTest, ValueHalfwayAndAtTheEnd) {
  const ValueCase& c = GetParam();
  c.prepare(node);
  node->runAction(c.make());
  frames(6);
  // The wide tolerance is for opacity, whose halfway value of 127.5 can't be met by a whole
  // number. The end value is compared strictly, because an action must land on its target without
  // rounding drift.
  EXPECT_NEAR(c.read(node), c.half, 1.0);
  frames(6);
  EXPECT_FLOAT_EQ(c.read(node), c.end);
  // Another six frames after the end show that the finished action no longer touches the property.
  frames(6);
  EXPECT_FLOAT_EQ(c.read(node), c.end);
}

float posX(Node* n) { return n->getPositionX(); }
float scaleX(Node* n) { return n->getScaleX(); }
float scaleY(Node* n) { return n->getScaleY(); }
float rotation(Node* n) { return n->getRotation(); }
float opacity(Node* n) { return n->getOpacity(); }

// The relative cases start from values other than the neutral ones: a scale of 1.5 times 2 ends at
// 3 and passes 2.25 halfway. The turn of -720 shows that angles are not wrapped into one circle,
// and the fade from 100 that fading begins at the current opacity.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoreActionValueTest,
    ::testing::Values(
        ValueCase{"MoveTo", [](Node* n) { n->setPosition(20, 10); },
                  [] { return (FiniteTimeAction*)MoveTo::create(0.2f, Vec2(100, 50)); }, posX, 60, 100},
        ValueCase{"ScaleTo", [](Node* n) { n->setScale(1); },
                  [] { return (FiniteTimeAction*)ScaleTo::create(0.2f, 3); }, scaleX, 2, 3},
        ValueCase{"ScaleByIsRelativeToTheStart", [](Node* n) { n->setScale(1.5f, 0.5f); },
                  [] { return (FiniteTimeAction*)ScaleBy::create(0.2f, 2); }, scaleX, 2.25f, 3},
        ValueCase{"ScaleByScalesEachAxis", [](Node* n) { n->setScale(1.5f, 0.5f); },
                  [] { return (FiniteTimeAction*)ScaleBy::create(0.2f, 2); }, scaleY, 0.75f, 1},
        ValueCase{"RotateByIsRelative", [](Node* n) { n->setRotation(10); },
                  [] { return (FiniteTimeAction*)RotateBy::create(0.2f, 90); }, rotation, 55, 100},
        ValueCase{"RotateByBackwards", [](Node* n) { n->setRotation(0); },
                  [] { return (FiniteTimeAction*)RotateBy::create(0.2f, -720); }, rotation, -360, -720},
        ValueCase{"FadeTo", [](Node* n) { n->setOpacity(255); },
                  [] { return (FiniteTimeAction*)FadeTo::create(0.2f, 55); }, opacity, 155, 55},
        ValueCase{"FadeIn", [](Node* n) { n->setOpacity(0); },
                  [] { return (FiniteTimeAction*)FadeIn::create(0.2f); }, opacity, 127.5f, 255},
        ValueCase{"FadeOut", [](Node* n) { n->setOpacity(255); },
                  [] { return (FiniteTimeAction*)FadeOut::create(0.2f); }, opacity, 127.5f, 0},
        ValueCase{"FadeOutFromHalf", [](Node* n) { n->setOpacity(100); },
                  [] { return (FiniteTimeAction*)FadeOut::create(0.2f); }, opacity, 50, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoreActionTest, ShowAndHideInASequence) {
  // A delay of 0.1 s is 6 frames, so the node is hidden in frame 1, shown in frame 6 and hidden
  // again in frame 12. The checks below fall on frames 1, 6, 11 and 12, right at the changes.
  node->runAction(seq({Hide::create(), delay(0.1f), Show::create(), delay(0.1f), Hide::create()}));
  frames(1);
  EXPECT_FALSE(node->isVisible());
  frames(5);
  EXPECT_TRUE(node->isVisible());
  frames(5);
  EXPECT_TRUE(node->isVisible());
  frames(1);
  EXPECT_FALSE(node->isVisible());
}

TEST_F(CoreActionTest, SpawnRunsItsActionsSideBySideAndEndsWithTheLongest) {
  node->setOpacity(255);
  node->runAction(Spawn::create(
      {MoveBy::create(0.2f, Vec2(120, 0)), RotateBy::create(0.1f, 90), FadeOut::create(0.3f)}));
  frames(6);
  EXPECT_NEAR(node->getPositionX(), 60, 1e-3);
  EXPECT_FLOAT_EQ(node->getRotation(), 90);
  // Six of the fade's 18 frames are over, so a third of 255 is gone and 170 is left. The turn took
  // just these six frames and is already complete.
  EXPECT_NEAR(node->getOpacity(), 170, 1);
  frames(6);
  EXPECT_FLOAT_EQ(node->getPositionX(), 120);
  EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
  // Frame 17 is the last one in which the spawn may still run. The next frame ends the fade, and
  // the spawn with it.
  frames(5);
  EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
  frames(1);
  EXPECT_EQ(node->getOpacity(), 0);
  EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

// --- Repeat forever and frame animation ----------------------------------------------------------

TEST_F(CoreActionTest, RepeatForeverCyclesOnExactFramesWithoutDrift) {
  std::vector<int64_t> tenths, halves;
  start = frameIndex();
  node->runAction(RepeatForever::create(seq({delay(0.1f), mark(&tenths)})));
  node->runAction(RepeatForever::create(seq({delay(0.025f), mark(&halves)})));
  frames(600);
  // 600 frames hold 100 cycles of 6 frames and 400 cycles of a frame and a half. If time left over
  // at the end of a cycle were lost, the short cycle would take 2 frames and give 300 calls.
  ASSERT_EQ(tenths.size(), 100u);
  for (size_t i = 0; i < tenths.size(); ++i) EXPECT_EQ(tenths[i], 6 * static_cast<int64_t>(i + 1));
  ASSERT_EQ(halves.size(), 400u);
  for (size_t i = 0; i < halves.size(); ++i)
    EXPECT_EQ(halves[i], static_cast<int64_t>(std::ceil(1.5 * (i + 1)))) << "call " << i;
  EXPECT_EQ(node->getNumberOfRunningActions(), 2u);
}

TEST_F(CoreActionTest, RepeatForeverOfAMoveKeepsMovingUntilStopped) {
  Action* a = node->runAction(RepeatForever::create(MoveBy::create(0.1f, Vec2(10, 0))));
  frames(60);
  EXPECT_NEAR(node->getPositionX(), 100, 1e-2);
  frames(3);
  node->stopAction(a);
  EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
  float x = node->getPositionX();
  // Ten pixels take 6 frames, so 60 frames give 100 and the 3 after them another 5. The stop must
  // keep this halfway position and not jump to the end or back to the start of the cycle.
  EXPECT_NEAR(x, 105, 1e-2);
  frames(10);
  EXPECT_FLOAT_EQ(node->getPositionX(), x);
}

class CoreAnimateTest : public CoreActionTest {
 protected:
  void SetUp() override {
    // The base class must set up first, because it creates the scene that the sprite is added to.
    CoreActionTest::SetUp();
    for (int i = 0; i < 3; ++i) {
      // Each frame has its own untrimmed size, so the sprite's size shows which is on.
      SpriteFrame* f = SpriteFrame::create(nullptr, Rect(0, 0, 8, 8), false, Vec2(),
                                           Size(10.f + i, 20.f + i));
      frameList.push_back(f);
    }
    // The sprite starts on the last frame, so seeing frame 0 later proves that the animation put
    // it there.
    sprite = Sprite::createWithSpriteFrame(frameList[2]);
    scene->addChild(sprite);
  }
  int shownIndex() const {
    for (size_t i = 0; i < frameList.size(); ++i)
      if (sprite->isFrameDisplayed(frameList[i])) return static_cast<int>(i);
    // No match gives -1, which equals none of the expected indices and so fails the comparison in
    // the test.
    return -1;
  }
  std::vector<SpriteFrame*> frameList;
  Sprite* sprite = nullptr;
};

TEST_F(CoreAnimateTest, RepeatedAnimationChangesFrameEveryNineFrames) {
  Animation* anim = Animation::createWithSpriteFrames(frameList, 0.15f);
  EXPECT_NEAR(anim->getDuration(), 0.45f, 1e-6);
  sprite->runAction(RepeatForever::create(Animate::create(anim)));
  for (int k = 1; k <= 270; ++k) {
    frames(1);
    // Frame 9 is the first to show picture 1, and frame 27 is back at picture 0. The 270 rounds
    // are ten full cycles, enough for a small timing error to add up and shift a change.
    int expected = (k / 9) % 3;  // 0.15 s is 9 frames
    ASSERT_EQ(shownIndex(), expected) << "frame " << k;
    ASSERT_EQ(sprite->getContentSize(), Size(10.f + expected, 20.f + expected)) << "frame " << k;
  }
}

TEST_F(CoreAnimateTest, AnimationPlayedOnceStopsOnItsLastFrame) {
  // Showing frame 1 first makes the next check mean something: the animation has to set its first
  // picture in its very first step.
  sprite->setSpriteFrame(frameList[1]);
  Animation* anim = Animation::createWithSpriteFrames(frameList, 0.1f);
  sprite->runAction(Animate::create(anim));
  frames(1);
  EXPECT_EQ(shownIndex(), 0);
  frames(6);
  EXPECT_EQ(shownIndex(), 1);
  frames(11);  // 18 frames: the whole 0.3 s
  EXPECT_EQ(shownIndex(), 2);
  EXPECT_EQ(sprite->getNumberOfRunningActions(), 0u);
  frames(20);
  EXPECT_EQ(shownIndex(), 2);
}

// --- Clone, stop, run again ----------------------------------------------------------------------

struct State {
  float x, y, sx, sy, rot;
  int opacity;
  bool visible;
  // Floats get a small tolerance, because the compared nodes may reach the same state with
  // slightly different rounding. Opacity and visibility must match exactly.
  bool operator==(const State& o) const {
    return std::fabs(x - o.x) < 1e-4f && std::fabs(y - o.y) < 1e-4f && std::fabs(sx - o.sx) < 1e-5f &&
           std::fabs(sy - o.sy) < 1e-5f && std::fabs(rot - o.rot) < 1e-4f && opacity == o.opacity &&
           visible == o.visible;
  }
};
// Lets googletest print the states in which two runs differ.
std::ostream& operator<<(std::ostream& os, const State& s) {
  return os << "(" << s.x << "," << s.y << " s" << s.sx << "," << s.sy << " r" << s.rot << " o"
            << s.opacity << (s.visible ? " shown" : " hidden") << ")";
}
State stateOf(Node* n) {
  return {n->getPositionX(), n->getPositionY(), n->getScaleX(), n->getScaleY(), n->getRotation(),
          n->getOpacity(), n->isVisible()};
}

struct CloneCase {
  const char* name;
  Action* (*make)();
};
void PrintTo(const CloneCase& c, std::ostream* os) { *os << c.name; }

class CoreCloneTest : public CoreActionTest, public ::testing::WithParamInterface<CloneCase> {};

TEST_P(CoreCloneTest, CloneRunsExactlyLikeTheOriginal) {
  Probe* twin = addNode("twin");
  // The nodes start from the same values, none of them neutral, so a clone that kept a wrong start
  // value for a relative action would end up somewhere else.
  for (Node* n : {static_cast<Node*>(node), static_cast<Node*>(twin)}) {
    n->setPosition(30, 40);
    n->setScale(1.5f);
    n->setRotation(15);
    n->setOpacity(200);
  }
  Action* original = GetParam().make();
  // No node holds the clone yet, and it is first run after four frames have passed, so the test
  // has to keep its own reference.
  RefPtr<Action> copy(original->clone());
  ASSERT_NE(copy.get(), original);
  EXPECT_EQ(copy->getTarget(), nullptr);
  node->runAction(original);
  frames(4);
  // A clone of a running action starts from its own beginning.
  twin->runAction(original->clone());
  Probe* third = addNode("third");
  third->setPosition(30, 40);
  third->setScale(1.5f);
  third->setRotation(15);
  third->setOpacity(200);
  third->runAction(copy.get());
  std::vector<State> a, b, c;
  for (int k = 0; k < 40; ++k) {
    frames(1);
    a.push_back(stateOf(node));  // after 5 + k steps
    b.push_back(stateOf(twin));  // after 1 + k steps
    c.push_back(stateOf(third));
  }
  // The original had a lead of four steps. Entry k of a is therefore compared with entry k + 4 of
  // the other two, and a is cut from 40 to 36 entries to match.
  std::vector<State> bSame(b.begin() + 4, b.end()), cSame(c.begin() + 4, c.end());
  a.resize(bSame.size());
  EXPECT_EQ(a, bSame) << "a clone made while the original ran";
  EXPECT_EQ(a, cSame) << "a clone made before the original ran";
}

// The longest finite case lasts 0.35 s, or 21 frames, so the 40 recorded frames also cover the end
// of the action and the time after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoreCloneTest,
    ::testing::Values(
        CloneCase{"MoveBy", [] { return (Action*)MoveBy::create(0.3f, Vec2(90, -30)); }},
        CloneCase{"MoveTo", [] { return (Action*)MoveTo::create(0.3f, Vec2(300, 0)); }},
        CloneCase{"ScaleTo", [] { return (Action*)ScaleTo::create(0.3f, 0.5f); }},
        CloneCase{"ScaleBy", [] { return (Action*)ScaleBy::create(0.3f, 2); }},
        CloneCase{"RotateBy", [] { return (Action*)RotateBy::create(0.3f, 270); }},
        CloneCase{"FadeTo", [] { return (Action*)FadeTo::create(0.3f, 20); }},
        CloneCase{"FadeIn", [] { return (Action*)FadeIn::create(0.3f); }},
        CloneCase{"FadeOut", [] { return (Action*)FadeOut::create(0.3f); }},
        CloneCase{"Sequence",
                  [] {
                    return (Action*)seq({MoveBy::create(0.1f, Vec2(10, 0)), Hide::create(), delay(0.05f),
                                         Show::create(), RotateBy::create(0.2f, 45)});
                  }},
        CloneCase{"Spawn",
                  [] {
                    return (Action*)Spawn::create(
                        {MoveBy::create(0.2f, Vec2(0, 50)), FadeOut::create(0.35f), ScaleBy::create(0.1f, 3)});
                  }},
        CloneCase{"RepeatForever",
                  [] {
                    return (Action*)RepeatForever::create(
                        seq({MoveBy::create(0.1f, Vec2(20, 0)), MoveBy::create(0.05f, Vec2(-20, 5))}));
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoreActionTest, ClonedCallsRunTheSameFunction) {
  int calls = 0;
  auto* original = seq({delay(0.1f), CallFunc::create([&] { ++calls; })});
  // Only the two clones run, and both count in the same variable, so 2 shows that each of them
  // calls the function it was copied with.
  node->runAction(original->clone());
  addNode("other")->runAction(original->clone());
  frames(6);
  EXPECT_EQ(calls, 2);
}

TEST_F(CoreActionTest, RetainedSequenceStoppedMidwayRunsAgainFromItsBeginning) {
  std::vector<int64_t> at;
  // The reference keeps the sequence alive after stopAction, when the node has let go of it.
  RefPtr<Sequence> s(seq({MoveBy::create(0.2f, Vec2(120, 0)), mark(&at)}));
  start = frameIndex();
  node->runAction(s.get());
  frames(6);
  node->stopAction(s.get());
  EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
  EXPECT_NEAR(node->getPositionX(), 60, 1e-3);
  frames(10);
  EXPECT_NEAR(node->getPositionX(), 60, 1e-3);
  EXPECT_TRUE(at.empty());

  start = frameIndex();
  node->runAction(s.get());
  frames(11);
  // The second run takes its start position afresh: 11 of 12 steps from 60 give 170. Resuming the
  // old run instead would have ended at 120 after six frames.
  EXPECT_NEAR(node->getPositionX(), 60 + 110, 1e-3);
  frames(1);
  EXPECT_NEAR(node->getPositionX(), 180, 1e-3);
  EXPECT_THAT(at, ElementsAre(12));
}

TEST_F(CoreActionTest, RetainedActionRunsAgainAfterFinishingAndOnAnotherNode) {
  std::vector<int64_t> at;
  RefPtr<Action> s(seq({delay(0.1f), mark(&at), delay(0.1f), mark(&at)}));
  start = frameIndex();
  node->runAction(s.get());
  frames(20);
  EXPECT_THAT(at, ElementsAre(6, 12));

  at.clear();
  {
    // The node is owned by this block and the scene alone, so removing it from the scene and
    // leaving the block deletes it while the action is still held by s.
    RefPtr<Probe> gone(Probe::create("gone", &events));
    scene->addChild(gone.get());
    start = frameIndex();
    gone->runAction(s.get());
    // Eight frames lie between the first call at 6 and the second at 12, so the action is cut off
    // in its second delay.
    frames(8);
    gone->removeFromParent();  // deleted with the action half done
  }
  EXPECT_THAT(at, ElementsAre(6));
  // An action that outlives its node must forget it, otherwise the next run would start with a
  // pointer to a deleted node.
  EXPECT_EQ(s->getTarget(), nullptr);

  at.clear();
  Probe* next = addNode("next");
  start = frameIndex();
  next->runAction(s.get());
  frames(20);
  EXPECT_THAT(at, ElementsAre(6, 12));
}

TEST_F(CoreActionTest, RetainedRepeatForeverRestartsItsCycleWhenRunAgain) {
  std::vector<int64_t> at;
  RefPtr<RepeatForever> r(RepeatForever::create(seq({delay(0.1f), mark(&at)})));
  start = frameIndex();
  node->runAction(r.get());
  frames(9);  // one cycle and half of the next
  node->stopAction(r.get());
  EXPECT_THAT(at, ElementsAre(6));
  start = frameIndex();
  node->runAction(r.get());
  frames(12);
  // The list is not cleared between the runs: the first 6 belongs to the run that was stopped,
  // then come 6 and 12 from the second. A cycle resumed at its half would have called at 3
  // instead.
  EXPECT_THAT(at, ElementsAre(6, 6, 12));
}

TEST_F(CoreActionTest, StoppingOneActionLeavesTheOthersRunning) {
  // The move is used again below after it has finished, so it is retained. The other two are
  // stopped while still running and need no reference here.
  RefPtr<Action> move(node->runAction(MoveBy::create(0.2f, Vec2(120, 0))));
  Action* turn = node->runAction(RotateBy::create(0.2f, 120));
  Action* fade = FadeOut::create(0.2f);
  fade->setTag(5);
  node->runAction(fade);
  EXPECT_EQ(node->getActionByTag(5), fade);
  EXPECT_EQ(node->getActionByTag(6), nullptr);
  frames(6);
  node->stopAction(turn);
  node->stopActionByTag(5);
  EXPECT_EQ(node->getActionByTag(5), nullptr);
  EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
  frames(6);
  EXPECT_FLOAT_EQ(node->getPositionX(), 120);
  // Both stopped actions had run for half their time: the turn keeps 60 of 120 degrees, and the
  // opacity has dropped from 255 to about 128.
  EXPECT_NEAR(node->getRotation(), 60, 1e-3);
  EXPECT_NEAR(node->getOpacity(), 128, 1);
  // Stopping an action of another node, or one already over, does nothing.
  Probe* other = addNode("other");
  other->stopAction(move.get());
  node->stopAction(move.get());
  EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

TEST_F(CoreActionTest, RunningAnActionThatIsAlreadyRunningChangesNothing) {
  Action* move = node->runAction(MoveBy::create(0.2f, Vec2(120, 0)));
  frames(6);
  node->runAction(move);
  // The action must be listed once. A second entry would count as two and step the same action
  // twice a frame.
  EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
  frames(6);
  EXPECT_FLOAT_EQ(node->getPositionX(), 120);
}

TEST_F(CoreActionTest, ACallThatStartsManyActionsLetsItsOwnActionEndAndTheirsStartNextFrame) {
  // Enough new actions to move the running list in memory while the call's own action steps.
  std::vector<Probe*> others;
  for (int i = 0; i < 200; ++i) others.push_back(addNode("o" + std::to_string(i)));
  int64_t calledAt = -1;
  node->runAction(seq({delay(0.1f), CallFunc::create([&] {
                         calledAt = frameIndex();
                         for (Probe* o : others) o->runAction(MoveBy::create(0.1f, Vec2(60, 0)));
                       })}));
  node->runAction(MoveBy::create(0.2f, Vec2(120, 0)));
  // No frame has run since the actions were started, so taking the index here is the same as
  // taking it before them.
  start = frameIndex();
  frames(6);
  EXPECT_EQ(calledAt - start, 6);
  // The sequence ended in the frame of its call; the move beside it goes on.
  EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
  // The first and the last of the new moves are still at 0, so none was stepped in the frame that
  // added it, even though the list was being walked at that time.
  EXPECT_FLOAT_EQ(others.front()->getPositionX(), 0);
  EXPECT_FLOAT_EQ(others.back()->getPositionX(), 0);
  frames(6);
  EXPECT_FLOAT_EQ(node->getPositionX(), 120);
  for (Probe* o : others) {
    EXPECT_FLOAT_EQ(o->getPositionX(), 60);
    EXPECT_EQ(o->getNumberOfRunningActions(), 0u);
  }
}

// --- Removal from inside calls -------------------------------------------------------------------

TEST_F(CoreActionTest, NodeRemovedByItsOwnActionsCallIsFreedAndItsLaterStepsNeverRun) {
  bool after = false;
  int64_t removedAt = -1;
  // A second, long action is still running when the node goes, so the removal has to drop that one
  // as well as the sequence whose call is being executed.
  node->runAction(MoveBy::create(1, Vec2(600, 0)));
  node->runAction(seq({delay(0.1f), CallFunc::create([&] {
                         removedAt = frameIndex();
                         node->removeFromParent();
                       }),
                       CallFunc::create([&] { after = true; }), MoveBy::create(1, Vec2(0, 100))}));
  Probe* sibling = addNode("sibling");
  sibling->runAction(MoveBy::create(0.2f, Vec2(120, 0)));
  start = frameIndex();
  frames(6);
  EXPECT_EQ(removedAt - start, 6);
  EXPECT_FALSE(after);
  // The node was deleted exactly once, so the node pointer is dead from here on and the rest of
  // the test only looks at the flag, the log and the sibling.
  EXPECT_EQ(std::count(events.begin(), events.end(), "n:deleted"), 1);
  frames(10);
  EXPECT_FALSE(after);
  EXPECT_FLOAT_EQ(sibling->getPositionX(), 120);
}

TEST_F(CoreActionTest, NodeRemovedInsideASpawnOrRepeatStopsCleanly) {
  Probe* a = addNode("a");
  Probe* b = addNode("b");
  int aCalls = 0, bCalls = 0;
  // The call sits between a move and a turn, so when it removes the node the spawn still has
  // another action to step in the same frame and must give up on it.
  a->runAction(Spawn::create({MoveBy::create(0.2f, Vec2(100, 0)), CallFunc::create([&] {
                                ++aCalls;
                                a->removeFromParent();
                              }),
                              RotateBy::create(0.2f, 90)}));
  b->runAction(RepeatForever::create(seq({delay(0.05f), CallFunc::create([&] {
                                            ++bCalls;
                                            b->removeFromParent();
                                          }),
                                          MoveBy::create(0.1f, Vec2(5, 0))})));
  // The repeat would come round several times in 30 frames, so a count of 1 shows that no further
  // cycle began after the removal.
  frames(30);
  EXPECT_EQ(aCalls, 1);
  EXPECT_EQ(bCalls, 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "a:deleted"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "b:deleted"), 1);
}

TEST_F(CoreActionTest, SequenceThatStopsItselfEndsAtOnceAndTheNodesOtherActionsGoOn) {
  bool after = false;
  Action* self = nullptr;
  node->runAction(MoveBy::create(0.2f, Vec2(120, 0)));
  // The lambda reads self by reference. It is still null when the lambda is made and is set when
  // runAction returns, well before the call runs in the third frame.
  self = node->runAction(seq({delay(0.05f), CallFunc::create([&] { node->stopAction(self); }),
                              CallFunc::create([&] { after = true; })}));
  frames(3);
  EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
  frames(20);
  EXPECT_FALSE(after);
  EXPECT_FLOAT_EQ(node->getPositionX(), 120);
}

TEST_F(CoreActionTest, StopAllActionsFromACallStopsEverythingOnTheNode) {
  bool after = false;
  node->runAction(MoveBy::create(0.2f, Vec2(120, 0)));
  node->runAction(seq({delay(0.05f), CallFunc::create([&] { node->stopAllActions(); }),
                       CallFunc::create([&] { after = true; })}));
  node->runAction(RotateBy::create(0.2f, 90));
  frames(3);
  EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
  frames(20);
  EXPECT_FALSE(after);
  // Actions step in the order they were started. The move comes before the call and has had three
  // steps of 10 px. The turn comes after it and has had only two steps of 7.5 degrees when
  // everything is stopped.
  EXPECT_NEAR(node->getPositionX(), 30, 1e-3);
  EXPECT_NEAR(node->getRotation(), 15, 1e-3);  // after the call in its list: two steps
}

TEST_F(CoreActionTest, SequenceRestartedFromItsOwnCallBeginsAfreshNextFrame) {
  std::vector<int64_t> at;
  // The pointer is declared first so that the call can refer to it. The call captures it by
  // reference and does not hold a RefPtr of its own, because a sequence owning a reference to
  // itself would never be freed.
  RefPtr<Sequence> s;
  s.reset(seq({delay(0.1f), CallFunc::create([&] {
                 at.push_back(frameIndex() - start);
                 if (at.size() < 4) {
                   // The sequence has to be stopped first, since running an action that is already
                   // running changes nothing.
                   node->stopAction(s.get());
                   node->runAction(s.get());
                 }
               }),
               CallFunc::create([&] { at.push_back(-1); })}));
  start = frameIndex();
  node->runAction(s.get());
  frames(40);
  // Three restarts give calls at 12, 18 and 24 after the first at 6. They skip the sequence's last
  // call, which runs only in the fourth round, when the list has four entries and nothing
  // restarts.
  EXPECT_THAT(at, ElementsAre(6, 12, 18, 24, -1));
}

TEST_F(CoreActionTest, ActionsOfANodeRemovedByAnotherNodesCallNeverStepAgain) {
  Probe* victim = addNode("victim");
  int victimCalls = 0;
  // The killer's action comes first in the frame; the victim's would come after it.
  node->runAction(seq({delay(0.1f), CallFunc::create([&] { victim->removeFromParent(); })}));
  // The victim's delay is one frame long, so it calls once a frame. By frame 5 it has called five
  // times, and in frame 6 it is removed before its turn comes.
  victim->runAction(RepeatForever::create(seq({delay(1.0f / 60), CallFunc::create([&] { ++victimCalls; })})));
  frames(6);
  EXPECT_EQ(victimCalls, 5);
  EXPECT_EQ(std::count(events.begin(), events.end(), "victim:deleted"), 1);
  frames(5);
  EXPECT_EQ(victimCalls, 5);
}

TEST_F(CoreActionTest, NothingRunsOnANodeThatIsNotOnStage) {
  // The node has no parent to keep it, so the test holds it until it is added to the scene.
  RefPtr<Probe> off(Probe::create("off", &events));
  int timer = 0;
  off->runAction(MoveBy::create(0.2f, Vec2(120, 0)));
  off->schedule([&](float) { ++timer; }, 0.05f, "t");
  off->scheduleUpdate();
  frames(30);
  EXPECT_EQ(off->getPositionX(), 0);
  EXPECT_EQ(timer, 0);
  EXPECT_EQ(off->updates, 0);
  scene->addChild(off.get());
  frames(6);
  // The 30 frames spent off stage are not made up for. Six frames after joining, the move is at
  // half its way, the 0.05 s timer has fired after frames 3 and 6, and there were six updates.
  EXPECT_NEAR(off->getPositionX(), 60, 1e-3);
  EXPECT_EQ(timer, 2);
  EXPECT_EQ(off->updates, 6);
}

// --- Per-frame updates and timers ----------------------------------------------------------------

TEST_F(CoreActionTest, AFrameRunsUpdatesThenTimersThenActions) {
  std::vector<std::string> order;
  Probe* a = addNode("a");
  Probe* b = addNode("b");
  for (Probe* p : {a, b}) {
    // The name is captured by value because the loop's variables are gone by the time the
    // callbacks run.
    std::string name = p->getName();
    p->onUpdate = [&order, name](float) { order.push_back(name + ".update"); };
    // The repeated sequence takes no time at all, and the expected list asks for one round per
    // frame, not an endless loop inside the first.
    p->runAction(RepeatForever::create(seq({CallFunc::create([&order, name] { order.push_back(name + ".action"); })})));
    p->schedule([&order, name](float) { order.push_back(name + ".timer"); }, 0, "t");
    p->scheduleUpdate();
  }
  frames(2);
  // The order is by kind first and by node second: both updates come before either timer, although
  // a was set up completely before b.
  EXPECT_THAT(order, ElementsAre("a.update", "b.update", "a.timer", "b.timer", "a.action", "b.action",
                                 "a.update", "b.update", "a.timer", "b.timer", "a.action", "b.action"));
}

TEST_F(CoreActionTest, UpdateStartsNextFrameRunsEveryFrameAndStopsWhenUnscheduled) {
  std::vector<float> dts;
  node->onUpdate = [&](float dt) { dts.push_back(dt); };
  node->scheduleUpdate();
  node->scheduleUpdate();  // once is enough: still one update a frame
  EXPECT_TRUE(node->isUpdateScheduled());
  EXPECT_TRUE(dts.empty());
  frames(3);
  EXPECT_THAT(dts, ElementsAre(kDt, kDt, kDt));
  // Actions keep running while the update is off.
  node->runAction(MoveBy::create(0.2f, Vec2(120, 0)));
  node->unscheduleUpdate();
  EXPECT_FALSE(node->isUpdateScheduled());
  frames(12);
  EXPECT_EQ(dts.size(), 3u);
  EXPECT_FLOAT_EQ(node->getPositionX(), 120);
}

TEST_F(CoreActionTest, NodeRemovedByAnEarlierUpdateGetsNoUpdateThatFrame) {
  Probe* victim = addNode("victim");
  node->onUpdate = [&](float) {
    // The update runs again in later frames, so victim is cleared after the removal to keep it
    // from using a deleted node.
    if (victim) victim->removeFromParent();
    victim = nullptr;
  };
  // The remover is scheduled before its victim, so its update comes first and the victim's own
  // turn in that frame is still ahead.
  node->scheduleUpdate();
  victim->scheduleUpdate();
  frames(3);
  EXPECT_EQ(std::count(events.begin(), events.end(), "victim:update"), 0);
  EXPECT_EQ(std::count(events.begin(), events.end(), "victim:deleted"), 1);
}

struct TimerCase {
  float interval;
  int frames;
  int fires;
};

class CoreTimerTest : public CoreActionTest, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(CoreTimerTest, RepeatingTimerFiresOncePerWholeIntervalOfFrameTime) {
  int fires = 0;
  node->schedule([&](float) { ++fires; }, GetParam().interval, "t");
  frames(GetParam().frames);
  EXPECT_EQ(fires, GetParam().fires);
}

// The counts are the elapsed time divided by the interval and rounded down: 60 frames are 1 s and
// hold 25 intervals of 0.04 s. An interval of 0.01 s is shorter than a frame, so it must fire
// several times in some of them, and 0 means once a frame.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoreTimerTest,
    ::testing::Values(TimerCase{0.04f, 60, 25}, TimerCase{0.04f, 120, 50}, TimerCase{0.04f, 2, 0},
                      TimerCase{0.04f, 3, 1}, TimerCase{0.5f, 29, 0}, TimerCase{0.5f, 30, 1},
                      TimerCase{0.5f, 60, 2}, TimerCase{0.1f, 59, 9}, TimerCase{0.1f, 60, 10},
                      TimerCase{kDt, 60, 60}, TimerCase{0, 60, 60}, TimerCase{0.01f, 6, 10}));

TEST_F(CoreActionTest, TimerGetsItsIntervalAndAnEveryFrameTimerGetsTheFramesTime) {
  std::vector<float> slow, fast;
  node->schedule([&](float dt) { slow.push_back(dt); }, 0.04f, "slow");
  node->schedule([&](float dt) { fast.push_back(dt); }, 0, "fast");
  frames(3);
  // Three frames are 0.05 s, but the callback is given the interval of 0.04 and not the time that
  // really passed.
  EXPECT_THAT(slow, ElementsAre(0.04f));
  EXPECT_THAT(fast, ElementsAre(kDt, kDt, kDt));
}

TEST_F(CoreActionTest, SchedulingAKeyAgainReplacesItsTimerAndUnscheduleStopsIt) {
  int first = 0, second = 0, other = 0;
  node->schedule([&](float) { ++first; }, 0, "k");
  node->schedule([&](float) { ++second; }, 0, "k");
  node->schedule([&](float) { ++other; }, 0, "other");
  frames(2);
  // The first callback was replaced before a frame ran, so it must not have fired at all.
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 2);
  node->unschedule("k");
  frames(2);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(other, 4);
}

TEST_F(CoreActionTest, TimerThatReplacesItselfKeepsRunningSafely) {
  // The callback's captured state must stay alive while it runs, even when it schedules another
  // callback under its own key.
  std::vector<std::string> log;
  auto payload = std::make_shared<std::string>("first");
  // One round uses an every-frame timer and the other a timer with an interval, so both kinds are
  // replaced from inside their own callback. The key contains the interval, which keeps the two
  // rounds apart.
  for (float interval : {0.f, 0.05f}) {
    std::string key = "k" + std::to_string(interval);
    node->schedule(
        [this, &log, payload, key](float) {
          node->schedule(
              [this, &log, key](float) {
                log.push_back("second");
                if (log.size() > 100) node->unschedule(key);  // a runaway loop ends here
              },
              0, key);
          // payload is read after the timer was replaced. If replacing it destroyed the running
          // callback at once, this would read freed memory.
          log.push_back(*payload);
        },
        interval, key);
  }
  frames(5);
  EXPECT_EQ(std::count(log.begin(), log.end(), "first"), 2);
  // The every-frame timer is replaced in frame 1 and its successor runs in frames 2 to 5, four
  // times. The 0.05 s timer first fires in frame 3, which leaves two frames for its successor.
  EXPECT_EQ(std::count(log.begin(), log.end(), "second"), 4 + 2);
}

TEST_F(CoreActionTest, TimerThatUnschedulesOrRemovesItsNodeStopsAtOnce) {
  int once = 0, removed = 0;
  node->schedule([&](float) {
    ++once;
    node->unschedule("once");
  }, 0.01f, "once");  // would fire twice in some frames
  Probe* doomed = addNode("doomed");
  // Three intervals of 0.005 s fit into one frame, so the removal happens while further calls are
  // still due in that frame. They must be dropped, since the node they would use is gone.
  doomed->schedule([&](float) {
    ++removed;
    doomed->removeFromParent();
  }, 0.005f, "t");
  frames(10);
  EXPECT_EQ(once, 1);
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "doomed:deleted"), 1);
}

}  // namespace
}  // namespace test
}  // namespace zd

namespace zd {
namespace test {
namespace {

// A call or timer that holds the last reference to another node (which has actions and timers of
// its own): dropping the call frees that node, whose destructor unschedules it in turn.
enum class Drop { StopAction, StopAllActions, RemoveWithCleanup, Unschedule, UnscheduleAll };
struct DropCase {
  const char* name;
  Drop how;
};
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class CoreNestedReleaseTest : public CoreActionTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(CoreNestedReleaseTest, DroppingACallThatHoldsTheLastReferenceToANodeIsSafe) {
  Probe* holder = addNode("holder");
  // Other entries around the dropped ones, so the lists really move when they are compacted.
  for (Probe* p : {holder, node}) {
    p->runAction(RepeatForever::create(RotateBy::create(0.1f, 10)));
    p->schedule([](float) {}, 0, "filler");
  }
  // The node is not added to the scene, so its actions and timers are registered but do not run.
  // They are there to be cleaned up by its destructor.
  RefPtr<Probe> held(Probe::create("held", &events));
  held->runAction(MoveBy::create(1, Vec2(5, 0)));
  held->runAction(RotateBy::create(1, 5));
  held->schedule([](float) {}, 0, "a");
  held->schedule([](float) {}, 0.5f, "b");
  held->scheduleUpdate();
  // Ownership moves step by step: ref takes over from held, the callback below copies ref, and ref
  // is reset after that. From then on the callback holds the only reference.
  RefPtr<Probe> ref = held;
  held.reset();
  Action* call = nullptr;
  // The way of dropping decides where the reference has to sit: in a timer's callback for the two
  // unschedule cases, in an action's call for the others. Both are due after 1 s, far later than
  // the test runs, so they can't fire by themselves.
  if (GetParam().how == Drop::Unschedule || GetParam().how == Drop::UnscheduleAll)
    holder->schedule([ref](float) {}, 1, "holds");
  else
    call = holder->runAction(seq({delay(1), CallFunc::create([ref] {})}));
  ref.reset();
  for (Probe* p : {holder, node}) {
    p->runAction(RepeatForever::create(delay(0.1f)));
    p->schedule([](float) {}, 0, "after");
  }
  frames(2);
  // The node must still be alive here. Had it been freed earlier, the drop below would release
  // nothing and the test would prove nothing.
  ASSERT_EQ(std::count(events.begin(), events.end(), "held:deleted"), 0);

  // Each branch destroys the callback, and with it the held node, whose destructor then reaches
  // back into the lists that are being changed at that moment.
  switch (GetParam().how) {
    case Drop::StopAction: holder->stopAction(call); break;
    case Drop::StopAllActions: holder->stopAllActions(); break;
    case Drop::RemoveWithCleanup: holder->removeFromParent(); break;
    case Drop::Unschedule: holder->unschedule("holds"); break;
    case Drop::UnscheduleAll: Director::getInstance()->getScheduler()->unscheduleAll(holder); break;
  }
  // The check comes one frame after the drop, so an entry that is released only when the lists are
  // next walked counts as well.
  frames(1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "held:deleted"), 1);
  // The rest of the schedule carries on.
  float r = node->getRotation();
  frames(6);
  // The filler action turns the node by 10 degrees in 6 frames, so this exact amount shows that
  // its entry was neither lost nor stepped twice when the lists were compacted.
  EXPECT_NEAR(node->getRotation(), r + 10, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Ways, CoreNestedReleaseTest,
                         ::testing::Values(DropCase{"StopAction", Drop::StopAction},
                                           DropCase{"StopAllActions", Drop::StopAllActions},
                                           DropCase{"RemoveWithCleanup", Drop::RemoveWithCleanup},
                                           DropCase{"Unschedule", Drop::Unschedule},
                                           DropCase{"UnscheduleAll", Drop::UnscheduleAll}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace test
}  // namespace zd
