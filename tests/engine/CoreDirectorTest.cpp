// The director's frame: the order of its phases, scene replacement at the start of the next
// frame, fade transitions, the main-thread queue fed from other threads, the frame-loop flag and
// reset between runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/Action.h"
#include "engine/Renderer.h"
#include "tests/engine/CoreTest.h"

namespace zd {
namespace test {
namespace {

using ::testing::ElementsAre;

// A renderer that only logs when frames begin and end.
class LoggingRenderer : public Renderer {
 public:
  explicit LoggingRenderer(std::vector<std::string>* log) : log_(log) {}
  void beginFrame() override { log_->push_back("render:begin"); }
  void addQuad(Texture2D*, const Quad&, BlendMode) override {}
  void addCustomCommand(float, std::function<void()>) override {}
  void endFrame() override { log_->push_back("render:end"); }
  RenderStats getLastFrameStats() const override { return {}; }
  void addDrawnBatches(int) override {}
  void addDrawnVertices(int) override {}
  void releaseTexture(Texture2D*) override {}

 private:
  // The log is borrowed, not owned. The tests pass the fixture's own event list, so the renderer's
  // entries fall in sequence between those of scenes and nodes and one comparison covers both.
  std::vector<std::string>* log_;
};

// Adds a touch listener helper and an event counter to the base fixture. Both work on the shared
// event list, which probes, listeners and queued work append to, so a test can check the order
// across unrelated parts of the engine.
class CoreDirectorTest : public CoreTest {
 protected:
  // A touch listener on `n` that claims every touch and logs "<tag>:began" / "<tag>:ended".
  void listen(Node* n, const std::string& tag) {
    auto* l = EventListenerTouchOneByOne::create();
    l->setSwallowTouches(true);
    l->onTouchBegan = [this, tag](Touch*, Event*) {
      events.push_back(tag + ":began");
      return true;
    };
    l->onTouchEnded = [this, tag](Touch*, Event*) { events.push_back(tag + ":ended"); };
    dispatcher()->addEventListenerWithSceneGraphPriority(l, n);
  }
  // Matches whole entries, so "B:running" does not count "bKid:running". An event that never
  // happened gives 0.
  size_t count(const std::string& e) const { return std::count(events.begin(), events.end(), e); }
};

// Prepares one piece of work for each phase between two frames, runs a single frame and compares
// the whole log. An extra, missing or misplaced entry fails the test.
TEST_F(CoreDirectorTest, FramePhasesRunInOrder) {
  ProbeScene* a = startScene("A");
  frames(1);
  // Drops what scene A logged while starting, so that the list below holds the entries of one
  // frame and nothing else.
  events.clear();

  LoggingRenderer renderer(&events);
  director()->setRenderer(&renderer);
  ProbeScene* b = ProbeScene::create("B", &events);
  Probe* kid = Probe::create("kid", &events);
  b->addChild(kid);
  // Scheduled before the node is on stage. Its update must still come in the very frame in which
  // the node enters, after the queue and the touch.
  kid->scheduleUpdate();
  listen(kid, "touch");
  director()->replaceScene(b);
  director()->postToMainThread([this] { events.push_back("queue"); });
  down(Vec2(10, 10));
  // Nothing keeps this node: it has no parent and no reference is held. Its deletion is the last
  // entry expected below, which places the release of such objects after rendering.
  Probe::create("loose", &events);
  // Until a frame runs, the calls above have only queued their work: A is still the running scene
  // and nothing has been logged.
  EXPECT_EQ(director()->getRunningScene(), a);
  EXPECT_TRUE(events.empty());

  frames(1);
  EXPECT_THAT(events, ElementsAre("A:exit", "A:deleted", "B:enter", "kid:enter", "B:running",
                                  "kid:running", "queue", "touch:began", "kid:update",
                                  "render:begin", "B:draw", "kid:draw", "render:end",
                                  "loose:deleted"));
  EXPECT_EQ(director()->getRunningScene(), b);
  // The renderer lives on this test's stack, so the director must let go of its pointer before the
  // test returns.
  director()->setRenderer(nullptr);
}

TEST_F(CoreDirectorTest, FramesAreCountedFromZero) {
  // The index names the latest frame and is -1 before the first one, while the other counter holds
  // how many have run. After three frames they are 2 and 3.
  EXPECT_EQ(director()->getFrameIndex(), -1);
  EXPECT_EQ(director()->getFramesRun(), 0);
  startScene();
  frames(3);
  EXPECT_EQ(director()->getFrameIndex(), 2);
  EXPECT_EQ(director()->getFramesRun(), 3);
  EXPECT_FLOAT_EQ(director()->getDeltaTime(), kDt);
}

TEST_F(CoreDirectorTest, FirstSceneRunsAtOnce) {
  ProbeScene* s = ProbeScene::create("first", &events);
  director()->runWithScene(s);
  // No frame is run here: unlike a replacement, the very first scene enters inside the call
  // itself.
  EXPECT_EQ(director()->getRunningScene(), s);
  EXPECT_TRUE(s->isRunning());
  EXPECT_THAT(events, ElementsAre("first:enter", "first:running"));
}

// Where replaceScene is called from during frame F (or after it); the new scene enters at the
// start of frame F + 1 in every case.
struct ReplaceCase {
  const char* name;
  // Sets up one place to call replace from. The function passed in is a temporary that dies when
  // the arranging statement ends, so a case that calls it later must keep a copy.
  void (*arrange)(CoreDirectorTest* t, Node* inOldScene, const std::function<void()>& replace);
};
// Found by GoogleTest through argument lookup, so that a failure message shows the case's name
// instead of the raw bytes of the struct.
void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

// The fixture is already a test class, so the parameter comes from the interface class. Deriving
// from TestWithParam as well would bring in the test base a second time.
class CoreReplaceSceneTest : public CoreDirectorTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(CoreReplaceSceneTest, NewSceneEntersAtTheStartOfTheNextFrame) {
  ProbeScene* a = startScene("A");
  Probe* old = Probe::create("old", &events);
  a->addChild(old);
  frames(1);
  ProbeScene* b = ProbeScene::create("B", &events);
  int64_t calledIn = -1;
  // An update hook fires in each frame, so the guard lets only the first call replace the scene.
  // It relies on the frame already run above: the call between frames then notes index 0, which
  // differs from the unset value -1.
  GetParam().arrange(this, old, [&, b] {
    if (calledIn >= 0) return;
    calledIn = frameIndex();
    director()->replaceScene(b);
    EXPECT_EQ(director()->getRunningScene(), a);
  });
  while (calledIn < 0 && frameIndex() < 5) frames(1);
  // The loop above gives up at frame index 5, so a case whose hook never fires fails here instead
  // of hanging.
  ASSERT_GE(calledIn, 0);
  // The loop stops right after the frame that made the call, so the checks that follow see the
  // state between frame F and frame F + 1.
  EXPECT_EQ(frameIndex(), calledIn);
  EXPECT_EQ(director()->getRunningScene(), a);
  EXPECT_EQ(b->enters, 0);
  EXPECT_EQ(count("A:exit"), 0u);
  frames(1);
  EXPECT_EQ(b->enters, 1);
  EXPECT_EQ(director()->getRunningScene(), b);
  EXPECT_EQ(count("A:exit"), 1u);
  EXPECT_EQ(count("old:deleted"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Callers, CoreReplaceSceneTest,
    ::testing::Values(
        ReplaceCase{"BetweenFrames", [](CoreDirectorTest*, Node*, const std::function<void()>& r) { r(); }},
        ReplaceCase{"InAnUpdate",
                    [](CoreDirectorTest*, Node* n, const std::function<void()>& r) {
                      // The downcast holds because the test passes a Probe as the old scene's
                      // node. Capturing r by value makes the copy that outlives this function.
                      static_cast<Probe*>(n)->onUpdate = [r](float) { r(); };
                      n->scheduleUpdate();
                    }},
        ReplaceCase{"InAnActionsCall",
                    [](CoreDirectorTest*, Node* n, const std::function<void()>& r) {
                      n->runAction(CallFunc::create(r));
                    }},
        ReplaceCase{"InATouchHandler",
                    [](CoreDirectorTest*, Node* n, const std::function<void()>& r) {
                      auto* l = EventListenerTouchOneByOne::create();
                      l->onTouchBegan = [r](Touch*, Event*) {
                        r();
                        return true;
                      };
                      Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, n);
                      // The touch is only queued here. The handler above, and with it the
                      // replacement, runs when the next frame delivers input.
                      InputEvent e{InputEvent::Kind::TouchDown, 0, Vec2(1, 1), 0};
                      Director::getInstance()->queueInput(e);
                    }},
        ReplaceCase{"InTheMainThreadQueue",
                    [](CoreDirectorTest*, Node*, const std::function<void()>& r) {
                      Director::getInstance()->postToMainThread(r);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// The extra reference keeps the node alive after its scene is deleted. It carries a timer, an
// action, a per-frame update and a touch listener, and each of the four must be gone although the
// node's destructor never ran.
TEST_F(CoreDirectorTest, ReplacedSceneIsCleanedUpEvenWhenSomethingStillHoldsIt) {
  ProbeScene* a = startScene("A");
  RefPtr<Probe> kept(Probe::create("kept", &events));
  a->addChild(kept.get());
  int timer = 0;
  kept->schedule([&](float) { ++timer; }, 0, "t");
  kept->runAction(MoveBy::create(1, Vec2(100, 0)));
  kept->scheduleUpdate();
  listen(kept.get(), "old");
  frames(2);
  director()->replaceScene(ProbeScene::create("B", &events));
  frames(1);
  EXPECT_EQ(count("A:deleted"), 1u);
  EXPECT_EQ(kept->getParent(), nullptr);
  EXPECT_FALSE(kept->isRunning());
  EXPECT_EQ(kept->getNumberOfRunningActions(), 0u);
  EXPECT_FALSE(kept->isUpdateScheduled());
  // Snapshots taken after the replacement, since both counters rightly grew while A was running.
  int timerBefore = timer, updatesBefore = kept->updates;
  // Even put on the new scene, nothing of the old schedule comes back.
  director()->getRunningScene()->addChild(kept.get());
  // If the old listener had survived, this tap would reach it now that its node is on stage again.
  tap(Vec2(1, 1));
  frames(5);
  EXPECT_EQ(timer, timerBefore);
  EXPECT_EQ(kept->updates, updatesBefore);
  EXPECT_EQ(count("old:began"), 0u);
}

TEST_F(CoreDirectorTest, LastReplacementOfAFrameWinsAndTheOthersNeverEnter) {
  startScene("A");
  frames(1);
  ProbeScene* b = ProbeScene::create("B", &events);
  ProbeScene* c = ProbeScene::create("C", &events);
  director()->replaceScene(b);
  director()->replaceScene(c);
  frames(1);
  EXPECT_EQ(director()->getRunningScene(), c);
  EXPECT_EQ(count("B:enter"), 0u);
  // B was pending when C took its place. It has to be released then, without ever having entered.
  EXPECT_EQ(count("B:deleted"), 1u);
  EXPECT_EQ(count("C:enter"), 1u);
}

// --- Fade transitions -------------------------------------------------------------------------

TEST_F(CoreDirectorTest, FadeTransitionPutsTheNewSceneOnStageAtOnceAndIgnoresTouchesUntilItEnds) {
  ProbeScene* a = startScene("A");
  Probe* oldKid = Probe::create("oldKid", &events);
  a->addChild(oldKid);
  listen(oldKid, "A");
  // The moves last 2 s, well beyond the 0.5 s fade, so both nodes are still moving in each frame
  // the loop below looks at. At 60 frames a second, 120 units over 2 s is one unit a frame.
  oldKid->runAction(MoveBy::create(2, Vec2(120, 0)));
  frames(1);

  ProbeScene* b = ProbeScene::create("B", &events);
  Probe* newKid = Probe::create("newKid", &events);
  b->addChild(newKid);
  listen(newKid, "B");
  newKid->runAction(MoveBy::create(2, Vec2(120, 0)));
  director()->replaceScene(TransitionFade::create(0.5f, b));
  EXPECT_FALSE(director()->isTransitionRunning());

  frames(1);  // the transition starts in this frame
  int64_t start = frameIndex();
  EXPECT_TRUE(director()->isTransitionRunning());
  // During the fade the running scene is the transition itself, while the active scene is already
  // the one it leads to.
  EXPECT_EQ(director()->getActiveScene(), b);
  EXPECT_NE(director()->getRunningScene(), b);
  EXPECT_TRUE(b->isRunning());
  EXPECT_TRUE(a->isRunning());
  EXPECT_EQ(count("B:enter"), 1u);

  // A tap in every frame: none gets through while the transition plays.
  int64_t firstTouch = -1;
  float oldX = oldKid->getPositionX(), newX = newKid->getPositionX();
  // The bound of 60 frames, twice the length of the fade, ends the loop if touches are never let
  // through again.
  while (firstTouch < 0 && frameIndex() < start + 60) {
    // Comparing the counts before and after shows whether this very tap got through. The tap also
    // moves the frame on, as nothing else in the loop does.
    size_t before = count("B:began") + count("A:began");
    tap(Vec2(5, 5));
    if (count("B:began") + count("A:began") > before) firstTouch = frameIndex();
    // Once a touch gets through, the handover has happened and the old scene is deleted, so oldKid
    // is a dangling pointer from then on and must not be read.
    if (firstTouch < 0) {
      // Both scenes keep running their actions meanwhile.
      EXPECT_GT(oldKid->getPositionX(), oldX);
      EXPECT_GT(newKid->getPositionX(), newX);
      oldX = oldKid->getPositionX();
      newX = newKid->getPositionX();
      EXPECT_EQ(count("A:deleted"), 0u);
    }
  }
  // 0.5 s is 30 frames of transition; the frame after it hands over.
  EXPECT_EQ(firstTouch - start, 31);
  EXPECT_EQ(count("A:began"), 0u);
  EXPECT_EQ(count("B:began"), 1u);
  EXPECT_EQ(director()->getRunningScene(), b);
  EXPECT_FALSE(director()->isTransitionRunning());
  EXPECT_EQ(count("A:exit"), 1u);
  EXPECT_EQ(count("A:deleted"), 1u);
  EXPECT_EQ(count("oldKid:deleted"), 1u);
  // B entered when the fade began. The handover must not make it enter a second time, nor exit in
  // between.
  EXPECT_EQ(b->enters, 1);
  EXPECT_EQ(b->exits, 0);
}

// Several taps and a key in one frame (a stalled frame, a fast two-finger tap): once the first
// tap's handler has asked for another scene, the rest of the frame's input is dropped, so no
// button of the leaving scene acts again. The new scene learns it runs when it has taken over:
// at once without a transition, at the end of a fade; its children with it.
TEST_F(CoreDirectorTest, ASceneThatAskedToBeReplacedGetsNoFurtherInput) {
  // Plays the whole scenario twice, first with a plain replacement and then with a fade of 30
  // frames.
  for (float fade : {0.0f, 0.5f}) {
    SCOPED_TRACE(fade);
    events.clear();
    ProbeScene* a = startScene("A");
    Probe* button = Probe::create("button", &events);
    a->addChild(button);
    // The touch handler below captures a raw pointer to B, and B is on no stage until that handler
    // runs. This reference keeps it alive until then.
    RefPtr<ProbeScene> b(ProbeScene::create("B", &events));
    b->addChild(Probe::create("bKid", &events));
    auto* l = EventListenerTouchOneByOne::create();
    l->onTouchBegan = [this](Touch*, Event*) {
      events.push_back("A:began");
      return true;
    };
    l->onTouchEnded = [this, scene = b.get(), fade](Touch*, Event*) {
      events.push_back("A:ended");
      // The cast gives both branches a common type. Without it the conditional would have pointers
      // to two unrelated classes and would not compile.
      director()->replaceScene(fade > 0 ? static_cast<Scene*>(TransitionFade::create(fade, scene))
                                        : scene);
    };
    dispatcher()->addEventListenerWithSceneGraphPriority(l, button);
    auto* keys = EventListenerKeyboard::create();
    keys->onKeyPressed = [this](KeyCode, Event*) { events.push_back("A:key"); };
    dispatcher()->addEventListenerWithSceneGraphPriority(keys, button);
    frames(1);
    // Three fingers each go down and up, and a key follows: seven events waiting for one frame.
    // The first two are delivered, the up asks for the new scene, and the other five must be
    // dropped.
    for (int i = 0; i < 3; ++i) {
      down(Vec2(5, 5), i);
      up(Vec2(5, 5), i);
    }
    key(KeyCode::KEY_SPACE, true);
    frames(1);
    EXPECT_EQ(count("A:began"), 1u);
    EXPECT_EQ(count("A:ended"), 1u);
    EXPECT_EQ(count("A:key"), 0u);
    EXPECT_EQ(count("B:running"), 0u);
    frames(1);  // the replacement takes effect
    EXPECT_EQ(count("B:enter"), 1u);
    EXPECT_EQ(count("B:running"), fade > 0 ? 0u : 1u);
    if (fade > 0) {
      // The fade started in the frame just run. Thirty more bring its progress to the end, but the
      // handover takes one frame more, so B must not have been told yet.
      runUntilFrame(frameIndex() + 30);
      EXPECT_EQ(count("B:running"), 0u);  // still fading in
      frames(1);
      EXPECT_EQ(director()->getRunningScene(), b.get());
    }
    EXPECT_EQ(count("B:running"), 1u);
    EXPECT_EQ(count("bKid:running"), 1u);
    // Two more frames show that the notice is not given again.
    frames(2);
    EXPECT_EQ(count("B:running"), 1u);
    // The test's own reference goes first, so that the reset ends B with nothing else holding it
    // while the event list it logs to still exists.
    b.reset();
    director()->reset();
    // GoogleTest calls SetUp before the test body and TearDown after it. Calling them here in the
    // opposite order gives the next round a fresh fixture and keeps the calls paired.
    TearDown();
    SetUp();
  }
}

TEST_F(CoreDirectorTest, FadeTransitionProgressesWithFrameTime) {
  startScene("A");
  frames(1);
  auto* t = TransitionFade::create(0.5f, Scene::create());
  director()->replaceScene(t);
  frames(1);
  // The starting frame counts as progress 0. Fifteen frames of 1/60 s then add 0.25 s, half of the
  // 0.5 s, and fifteen more complete it.
  EXPECT_FLOAT_EQ(t->getProgress(), 0);
  frames(15);
  EXPECT_NEAR(t->getProgress(), 0.5f, 1e-4);
  EXPECT_FALSE(t->isFinished());
  frames(15);
  // The transition is finished but not yet handed over, so the raw pointer t may still be read.
  // One more frame would replace it as the running scene.
  EXPECT_TRUE(t->isFinished());
}

TEST_F(CoreDirectorTest, SceneReplacedWhileATransitionPlaysEndsTheTransition) {
  startScene("A");
  frames(1);
  ProbeScene* b = ProbeScene::create("B", &events);
  director()->replaceScene(TransitionFade::create(0.5f, b));
  frames(5);
  ProbeScene* c = ProbeScene::create("C", &events);
  director()->replaceScene(c);
  frames(1);
  EXPECT_EQ(director()->getRunningScene(), c);
  EXPECT_FALSE(director()->isTransitionRunning());
  // Both the scene fading out and the one fading in belong to the transition and must end with it.
  // Counts of exactly 1 also catch a scene that is ended twice.
  EXPECT_EQ(count("A:deleted"), 1u);
  EXPECT_EQ(count("B:exit"), 1u);
  EXPECT_EQ(count("B:deleted"), 1u);
}

TEST_F(CoreDirectorTest, ResetDuringATransitionEndsBothScenes) {
  startScene("A");
  frames(1);
  director()->replaceScene(TransitionFade::create(0.5f, ProbeScene::create("B", &events)));
  frames(3);
  director()->reset();
  EXPECT_EQ(director()->getRunningScene(), nullptr);
  EXPECT_EQ(count("A:exit"), 1u);
  EXPECT_EQ(count("B:exit"), 1u);
  EXPECT_EQ(count("A:deleted"), 1u);
  EXPECT_EQ(count("B:deleted"), 1u);
}

// A node that notes the model-view matrix it is drawn with.
class MatrixProbe : public Node {
 public:
  // Autoreleased like other nodes: the parent it is added to keeps it alive, and the caller does
  // not delete it.
  static MatrixProbe* create() {
    auto* n = new MatrixProbe();
    n->autorelease();
    return n;
  }
  // Reads the top of the stack at the moment of drawing, because the entry is popped again before
  // the frame ends. The matrix passed as argument is kept beside it for comparison.
  void draw(Renderer*, const Mat4& transform) override {
    modelView = Director::getInstance()->getMatrix(MatrixStackType::ModelView);
    given = transform;
    ++draws;
  }
  Mat4 modelView, given;
  int draws = 0;
};

TEST_F(CoreDirectorTest, NodesDrawWithTheirWorldTransformOnTheModelViewStack) {
  ProbeScene* scene = startScene();
  LoggingRenderer renderer(&events);
  director()->setRenderer(&renderer);
  Node* parent = Node::create();
  // A zero anchor keeps any anchor offset out of the sums checked below.
  parent->setAnchorPoint(Vec2());
  parent->setPosition(100, 50);
  parent->setScale(2);
  scene->addChild(parent);
  MatrixProbe* probe = MatrixProbe::create();
  probe->setAnchorPoint(Vec2());
  probe->setPosition(10, 20);
  parent->addChild(probe);
  frames(1);
  ASSERT_EQ(probe->draws, 1);
  // The child's point is scaled by the parent and then moved: x is 100 + 2 * 10 = 120 and y is 50
  // + 2 * 20 = 90. The point (5, 5) lands at 100 + 2 * 15 = 130 and 50 + 2 * 25 = 100.
  Vec2 origin = probe->modelView.transformPoint(Vec2(0, 0));
  Vec2 corner = probe->modelView.transformPoint(Vec2(5, 5));
  EXPECT_NEAR(origin.x, 120, 1e-4);
  EXPECT_NEAR(origin.y, 90, 1e-4);
  EXPECT_NEAR(corner.x, 130, 1e-4);
  EXPECT_NEAR(corner.y, 100, 1e-4);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(probe->given.m[i], probe->modelView.m[i]);
  // The stack is balanced after the frame, and the bottom entry cannot be popped.
  Vec2 after = director()->getMatrix(MatrixStackType::ModelView).transformPoint(Vec2(7, 7));
  // A point that comes back unchanged shows that the identity is on top again, so the frame popped
  // as often as it pushed.
  EXPECT_EQ(after, Vec2(7, 7));
  // This pop meets the bottom entry and must leave it in place, or the push that follows would
  // have nothing to copy.
  director()->popMatrix(MatrixStackType::ModelView);
  director()->pushMatrix(MatrixStackType::ModelView);
  Mat4 shift;
  // Element 12 holds the x translation in a column-major matrix, so the origin moves to (3, 0)
  // below.
  shift.m[12] = 3;
  director()->multiplyMatrix(MatrixStackType::ModelView, shift);
  EXPECT_EQ(director()->getMatrix(MatrixStackType::ModelView).transformPoint(Vec2()), Vec2(3, 0));
  director()->popMatrix(MatrixStackType::ModelView);
  EXPECT_EQ(director()->getMatrix(MatrixStackType::ModelView).transformPoint(Vec2()), Vec2(0, 0));
  director()->setRenderer(nullptr);
}

TEST_F(CoreDirectorTest, FadeShowsTheOldSceneThenTheNewOneAndNothingIsDrawnHeadless) {
  startScene("A");
  frames(1);
  ProbeScene* b = ProbeScene::create("B", &events);
  director()->replaceScene(TransitionFade::create(0.5f, b));
  // The first of these frames has progress 0, so the twentieth is at 19/30. The frame drawn next
  // is at 20/30, past the middle, where the new scene is the one shown.
  frames(20);  // headless: no renderer, nothing is drawn
  EXPECT_EQ(count("A:draw") + count("B:draw"), 0u);
  LoggingRenderer renderer(&events);
  director()->setRenderer(&renderer);
  events.clear();
  frames(1);
  EXPECT_EQ(count("B:draw"), 1u);
  EXPECT_EQ(count("A:draw"), 0u);
  director()->setRenderer(nullptr);
  director()->reset();
  // The reset logs the end of the scenes, which must not mix with the second run.
  events.clear();

  GLView* v = GLView::create("t");
  v->setDesignResolutionSize(640, 1136, ResolutionPolicy::ExactFit);
  director()->setOpenGLView(v);
  startScene("A");
  frames(1);
  director()->replaceScene(TransitionFade::create(0.5f, ProbeScene::create("B", &events)));
  director()->setRenderer(&renderer);
  // These frames are at progress 0 and 1/30, in the first half of the fade, so the old scene is
  // drawn in both.
  frames(2);
  EXPECT_EQ(count("A:draw"), 2u);
  EXPECT_EQ(count("B:draw"), 0u);
  director()->setRenderer(nullptr);
}

// --- The main-thread queue ----------------------------------------------------------------------

TEST_F(CoreDirectorTest, WorkPostedFromAnotherThreadRunsInOrderOnTheMainThreadNextFrame) {
  startScene();
  const std::thread::id mainThread = std::this_thread::get_id();
  // Plain variables are enough here: the queued work touches them, not the worker's own loop, and
  // that work runs on the main thread after the worker has been joined.
  std::vector<int> order;
  bool allOnMain = true;
  std::thread worker([&] {
    for (int i = 0; i < 500; ++i)
      director()->postToMainThread([&, i] {
        order.push_back(i);
        allOnMain &= std::this_thread::get_id() == mainThread;
      });
  });
  // Joining before the frame makes sure all 500 items are queued. Otherwise one frame might find
  // just some of them.
  worker.join();
  EXPECT_TRUE(order.empty());
  frames(1);
  ASSERT_EQ(order.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(allOnMain);
}

TEST_F(CoreDirectorTest, QueueFedWhileFramesRunLosesAndRepeatsNothing) {
  startScene();
  const std::thread::id mainThread = std::this_thread::get_id();
  constexpr int kPerThread = 2000;
  // One list for each feeding thread, because order holds within a thread but not between the two.
  std::vector<int> seen[2];
  int offMain = 0;
  // Atomic because both feeders raise it while the main thread reads it. The lists need no lock,
  // as they are filled by queued work on the main thread.
  std::atomic<int> posted{0};
  auto feed = [&](int which) {
    for (int i = 0; i < kPerThread; ++i) {
      // which and i are copied because the work runs later, when the loop has moved on or the
      // feeder has returned.
      director()->postToMainThread([&, which, i] {
        seen[which].push_back(i);
        if (std::this_thread::get_id() != mainThread) ++offMain;
      });
      // Raised after the post has returned, so a total of 4000 means that each item is already in
      // the queue.
      ++posted;
      if (i % 64 == 0) std::this_thread::yield();
    }
  };
  std::thread a(feed, 0), b(feed, 1);
  for (int f = 0; f < 100000 && seen[0].size() + seen[1].size() < 2u * kPerThread; ++f) {
    frames(1);
    // With everything posted, one more frame after the joins runs whatever arrived too late for
    // the last one.
    if (posted.load() == 2 * kPerThread) {
      a.join();
      b.join();
      frames(1);
      break;
    }
  }
  // The loop can also end by its own condition, with the threads not yet joined. Destroying a
  // joinable std::thread would terminate the program.
  if (a.joinable()) a.join();
  if (b.joinable()) b.join();
  frames(1);
  for (auto& s : seen) {
    // The size together with the exact sequence 0, 1, 2 and so on rules out lost, repeated and
    // swapped items.
    ASSERT_EQ(s.size(), static_cast<size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(s[i], i);
  }
  EXPECT_EQ(offMain, 0);
}

TEST_F(CoreDirectorTest, WorkPostedByQueuedWorkWaitsForTheNextFrame) {
  startScene();
  std::vector<int64_t> ranIn;
  director()->postToMainThread([&] {
    ranIn.push_back(frameIndex());
    director()->postToMainThread([&] { ranIn.push_back(frameIndex()); });
  });
  // The two pieces of work need two frames. The third shows that neither runs again.
  frames(3);
  ASSERT_EQ(ranIn.size(), 2u);
  EXPECT_EQ(ranIn[1], ranIn[0] + 1);
}

// A worker handed a callback mid-frame while the main thread waits for it, as the rewarded-video
// stand-in does: what the worker posts runs in the next frame, and waiting never deadlocks.
struct WaitCase {
  const char* name;
  bool fromQueuedWork;  // the main thread waits inside queued work (else inside an update)
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class CoreMainThreadWaitTest : public CoreDirectorTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(CoreMainThreadWaitTest, WorkPostedByAWorkerTheMainThreadWaitsForRunsNextFrame) {
  ProbeScene* scene = startScene();
  Probe* node = Probe::create("n", &events);
  scene->addChild(node);
  int64_t handedIn = -1, paidIn = -1;
  auto handOver = [&] {
    // The update hook calls this in each frame, but the handover must happen once, or handedIn
    // would no longer match the frame that was paid.
    if (handedIn >= 0) return;
    handedIn = frameIndex();
    std::thread worker([&] { director()->postToMainThread([&] { paidIn = frameIndex(); }); });
    // The main thread blocks here in the middle of its frame. The queue must therefore not be
    // locked while its work runs, or the worker's post would wait for the main thread and neither
    // could go on.
    worker.join();
  };
  if (GetParam().fromQueuedWork) {
    director()->postToMainThread(handOver);
  } else {
    node->onUpdate = [&](float) { handOver(); };
    node->scheduleUpdate();
  }
  frames(3);
  ASSERT_GE(handedIn, 0);
  EXPECT_EQ(paidIn, handedIn + 1);
}

INSTANTIATE_TEST_SUITE_P(Where, CoreMainThreadWaitTest,
                         ::testing::Values(WaitCase{"InQueuedWork", true}, WaitCase{"InAnUpdate", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Frame-loop flag and reset --------------------------------------------------------------------

TEST_F(CoreDirectorTest, FrameLoopCanBeStoppedAndStartedAndResetStartsIt) {
  EXPECT_TRUE(director()->isAnimating());
  director()->stopAnimation();
  EXPECT_FALSE(director()->isAnimating());
  director()->stopAnimation();
  EXPECT_FALSE(director()->isAnimating());
  director()->startAnimation();
  EXPECT_TRUE(director()->isAnimating());
  // Stopped once more so that the reset has something to undo.
  director()->stopAnimation();
  director()->reset();
  EXPECT_TRUE(director()->isAnimating());
}

TEST_F(CoreDirectorTest, ResetEndsTheSceneAndDropsPendingWorkAndInput) {
  ProbeScene* a = startScene("A");
  RefPtr<Probe> kept(Probe::create("kept", &events));
  a->addChild(kept.get());
  int timer = 0;
  kept->schedule([&](float) { ++timer; }, 0, "t");
  frames(2);
  bool ran = false;
  director()->postToMainThread([&] { ran = true; });
  down(Vec2(1, 1));
  // Leaves a queued call, a touch and a scene replacement pending at once, with no frame between
  // them and the reset.
  director()->replaceScene(ProbeScene::create("next", &events));

  director()->reset();
  EXPECT_EQ(director()->getRunningScene(), nullptr);
  EXPECT_EQ(director()->getFrameIndex(), -1);
  EXPECT_EQ(count("A:exit"), 1u);
  EXPECT_EQ(count("A:deleted"), 1u);
  EXPECT_EQ(count("next:enter"), 0u);
  // The pending scene was never on stage, yet the reset must release it.
  EXPECT_EQ(count("next:deleted"), 1u);
  EXPECT_FALSE(kept->isRunning());

  // A new run starts clean.
  GLView* v = GLView::create("again");
  v->setDesignResolutionSize(640, 1136, ResolutionPolicy::ExactFit);
  director()->setOpenGLView(v);
  ProbeScene* fresh = startScene("fresh");
  Probe* kid = Probe::create("kid", &events);
  fresh->addChild(kid);
  listen(kid, "kid");
  // The old node joins the new run to show that its timer does not come back. The count stays at
  // the 2 from before the reset, where a surviving timer would reach 7.
  fresh->addChild(kept.get());
  frames(5);
  EXPECT_FALSE(ran);
  // The touch queued before the reset would reach this listener if it had been kept, as the new
  // scene runs five frames with no other input.
  EXPECT_EQ(count("kid:began"), 0u);
  EXPECT_EQ(timer, 2);
  // Five frames after a reset give index 4, so counting has started again from zero.
  EXPECT_EQ(director()->getFrameIndex(), 4);
}

}  // namespace
}  // namespace test
}  // namespace zd
