// Input lag: a touch that reaches the frame loop before frame F (scripted for frame F, or polled
// from the platform just before frame F's main loop) changes the character's velocity in the
// physics step of frame F itself, not one frame later. Through the real frame loop, the real game
// and level 1 on the headless backend.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Classes/AppDelegate.h"
#include "Classes/GameScene.h"
#include "Classes/MainChar.h"
#include "platform/common/RunLoop.h"
#include "platform/headless/HeadlessBackend.h"
#include "support/GameHarness.h"

namespace {

// What the loop's backend sees of the game before each frame's main loop: the character after
// the frame before. `beforeFrame` may queue input there, as a platform queues what it polled.
class WatchingBackend : public zd::HeadlessBackend {
 public:
  struct Seen {
    float vy = 0;
    int jumpTimes = -1;
  };
  std::function<void(long long frame)> beforeFrame;
  std::map<long long, Seen> seen;  // by the frame about to run
  GameHarness* harness = nullptr;

  bool pollEvents(zd::RunLoop& loop) override {
    const long long frame = loop.nextFrame();
    if (GameScene* game = harness->game())
      if (MainChar* ch = game->mainChar)
        seen[frame] = {ch->body->GetLinearVelocity().y, ch->jumpTimes};
    if (beforeFrame) beforeFrame(frame);
    return true;
  }
};

constexpr long long kTouchFrame = 20;
// The vertical speed a jump gives, after one step of the character's gravity (scale 10).
constexpr float kJumpAfterOneStep = 30.f - 100.f / 60;

TEST(InputLag, ATouchForFrameFChangesTheVelocityInTheStepOfFrameF) {
  struct Case {
    const char* how;
    bool scripted;  // else polled by the backend before the frame
  };
  for (const Case& c : {Case{"scripted", true}, Case{"polled", false}}) {
    SCOPED_TRACE(c.how);
    GameHarness::Options o;
    o.boot = false;
    GameHarness h(o);
    zd::RunConfig config;
    config.mode = zd::RunConfig::Mode::Headless;
    config.store = h.storePath();
    config.level = 1;
    config.frames = -1;
    WatchingBackend backend;
    backend.harness = &h;
    const zd::Vec2 tap(320, 400);
    if (c.scripted) {
      config.inputFile = h.storePath() + ".input";
      std::ofstream(config.inputFile) << kTouchFrame << " down 320 400\n"
                                      << kTouchFrame + 2 << " up 320 400\n";
    } else {
      backend.beforeFrame = [&](long long frame) {
        if (frame == kTouchFrame) zd::Director::getInstance()->queueInput({zd::InputEvent::Kind::TouchDown, 0, tap, 0});
        if (frame == kTouchFrame + 2) zd::Director::getInstance()->queueInput({zd::InputEvent::Kind::TouchUp, 0, tap, 0});
      };
    }
    zd::RunLoop loop(config, h.app(), backend);
    ASSERT_TRUE(loop.start());
    while (loop.nextFrame() <= kTouchFrame + 1) ASSERT_TRUE(loop.step());
    loop.finish();
    ASSERT_TRUE(backend.seen.count(kTouchFrame) && backend.seen.count(kTouchFrame + 1))
        << "the run was not under way by frame " << kTouchFrame;
    const WatchingBackend::Seen before = backend.seen[kTouchFrame], after = backend.seen[kTouchFrame + 1];
    EXPECT_EQ(before.jumpTimes, 0);
    EXPECT_LT(before.vy, 1.f);
    EXPECT_EQ(after.jumpTimes, 1) << "frame " << kTouchFrame << " did not jump";
    EXPECT_NEAR(after.vy, kJumpAfterOneStep, 1e-3) << "the jump is not in the step of frame " << kTouchFrame;
  }
}

}  // namespace
