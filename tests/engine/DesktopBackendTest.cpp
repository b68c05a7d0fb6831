// The window backend in this process, under Xvfb: SDL's mouse, finger, key and window events
// become the engine's input events in design coordinates and the application's background and
// foreground calls; closing ends the loop; long frames are clamped. The outer test starts this
// executable again inside xvfb-run to run the DISABLED_ ones, which need the display.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/GLView.h"
#include "engine/Scene.h"
#include "platform/common/RunLoop.h"
#include "platform/desktop/DesktopBackend.h"

namespace zd {
namespace {

TEST(DesktopBackend, InputAndWindowEventsUnderXvfb) {
  if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run is not installed (scripts/install-deps installs it)";
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  std::string command = std::string("LSAN_OPTIONS='" ZD_WINDOW_LSAN_OPTIONS "' ") +
                        "flock /tmp/zephyrdash-xvfb.lock xvfb-run -a -s '-screen 0 1280x1280x24' '" + self +
                        "' --gtest_also_run_disabled_tests --gtest_filter='DesktopBackendInXvfb.*' 2>&1";
  std::string output;
  int status = -1;
  // Two xvfb-run started at the same moment may pick the same display: tests take turns
  // through a lock file, and a run that still lost its display retries.
  for (int attempt = 0; attempt < 3; ++attempt) {
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    output.clear();
    char buf[4096];
    while (size_t got = fread(buf, 1, sizeof buf, p)) output.append(buf, got);
    status = pclose(p);
    if (status == 0 || output.find("xvfb-run: error") == std::string::npos) break;
  }
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 3 tests"), std::string::npos) << output;
}

class RecordingApp : public Application {
 public:
  bool applicationDidFinishLaunching() override { return true; }
  void applicationDidEnterBackground() override { ++background; }
  void applicationWillEnterForeground() override { ++foreground; }
  int background = 0, foreground = 0;
};

struct Seen {
  std::string what;
  int id;
  Vec2 at;
};

class DesktopBackendInXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    Director::getInstance()->reset();
    config_.frames = 10;
    ASSERT_TRUE(backend_.open(config_));
    Director::getInstance()->getOpenGLView()->setDesignResolutionSize(640, 1136,
                                                                      ResolutionPolicy::ExactFit);
    Scene* scene = Scene::create();
    auto* touches = EventListenerTouchOneByOne::create();
    touches->onTouchBegan = [this](Touch* t, Event*) {
      seen_.push_back({"down", t->getId(), t->getLocation()});
      return true;
    };
    touches->onTouchMoved = [this](Touch* t, Event*) { seen_.push_back({"move", t->getId(), t->getLocation()}); };
    touches->onTouchEnded = [this](Touch* t, Event*) { seen_.push_back({"up", t->getId(), t->getLocation()}); };
    auto* keys = EventListenerKeyboard::create();
    keys->onKeyPressed = [this](KeyCode k, Event*) { seen_.push_back({"key-down", static_cast<int>(k), Vec2()}); };
    keys->onKeyReleased = [this](KeyCode k, Event*) { seen_.push_back({"key-up", static_cast<int>(k), Vec2()}); };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(touches, scene);
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, scene);
    Director::getInstance()->runWithScene(scene);
    Director::getInstance()->mainLoop(1.f / 60);
    // Whatever the window manager-less server sent at start-up is not part of the test.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override {
    Director::getInstance()->reset();
    backend_.close();
  }
  static void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  static SDL_Event mouse(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
      e.motion.x = x;
      e.motion.y = y;
      e.motion.state = SDL_BUTTON_LMASK;
    } else {
      e.button.x = x;
      e.button.y = y;
      e.button.button = SDL_BUTTON_LEFT;
    }
    return e;
  }
  static SDL_Event key(Uint32 type, SDL_Keycode k) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = k;
    return e;
  }
  static SDL_Event window(Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    return e;
  }

  RecordingApp app_;
  RunConfig config_;
  DesktopBackend backend_;
  std::vector<Seen> seen_;
};

TEST_F(DesktopBackendInXvfb, DISABLED_MouseFingersAndKeysBecomeInputInDesignCoordinates) {
  // Mouse positions are window pixels; the window is the design size scaled to the screen.
  Size frame = Director::getInstance()->getOpenGLView()->getFrameSize();
  ASSERT_GT(frame.width, 0.f);
  const float sx = frame.width / 640.f, sy = frame.height / 1136.f;
  auto px = [](float v, float scale) { return static_cast<int>(std::lround(v * scale)); };
  push(mouse(SDL_MOUSEBUTTONDOWN, px(160, sx), px(284, sy)));
  push(mouse(SDL_MOUSEMOTION, px(200, sx), px(300, sy)));
  push(mouse(SDL_MOUSEBUTTONUP, px(200, sx), px(300, sy)));
  SDL_Event finger{};
  finger.type = SDL_FINGERDOWN;
  finger.tfinger.fingerId = 77;
  finger.tfinger.x = 0.25f;
  finger.tfinger.y = 0.75f;
  push(finger);
  finger.type = SDL_FINGERUP;
  push(finger);
  push(key(SDL_KEYDOWN, SDLK_SPACE));
  push(key(SDL_KEYUP, SDLK_SPACE));
  push(key(SDL_KEYDOWN, SDLK_ESCAPE));
  push(key(SDL_KEYDOWN, SDLK_a));  // not a key of the game
  RunLoop loop(config_, app_, backend_);
  ASSERT_TRUE(backend_.pollEvents(loop));
  Director::getInstance()->mainLoop(1.f / 60);
  const int space = static_cast<int>(KeyCode::KEY_SPACE), back = static_cast<int>(KeyCode::KEY_BACK);
  const std::vector<Seen> expected = {
      {"down", 0, Vec2(160, 852)}, {"move", 0, Vec2(200, 836)},  {"up", 0, Vec2(200, 836)},
      {"down", 1, Vec2(160, 284)}, {"up", 1, Vec2(160, 284)},    {"key-down", space, Vec2()},
      {"key-up", space, Vec2()},   {"key-down", back, Vec2()},
  };
  ASSERT_EQ(seen_.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen_[i].what, expected[i].what) << i;
    EXPECT_EQ(seen_[i].id, expected[i].id) << i;
    // Within one window pixel of the design point.
    EXPECT_NEAR(seen_[i].at.x, expected[i].at.x, 0.01 + 1.0 / sx) << i;
    EXPECT_NEAR(seen_[i].at.y, expected[i].at.y, 0.01 + 1.0 / sy) << i;
  }
}

TEST_F(DesktopBackendInXvfb, DISABLED_HidingAndShowingTheWindowSendsTheAppToTheBackgroundAndBack) {
  RunLoop loop(config_, app_, backend_);
  push(window(SDL_WINDOWEVENT_MINIMIZED));
  push(window(SDL_WINDOWEVENT_HIDDEN));  // already in the background: no second call
  ASSERT_TRUE(backend_.pollEvents(loop));
  EXPECT_EQ(app_.background, 1);
  EXPECT_EQ(app_.foreground, 0);
  push(window(SDL_WINDOWEVENT_RESTORED));
  push(window(SDL_WINDOWEVENT_SHOWN));
  ASSERT_TRUE(backend_.pollEvents(loop));
  EXPECT_EQ(app_.background, 1);
  EXPECT_EQ(app_.foreground, 1);
  // Closing the window ends the loop.
  push(window(SDL_WINDOWEVENT_CLOSE));
  EXPECT_FALSE(backend_.pollEvents(loop));
}

TEST_F(DesktopBackendInXvfb, DISABLED_FramesLastTheRealTimeUpToATenthOfASecond) {
  EXPECT_TRUE(backend_.stopsByItself()) << "--frames was given";
  const float interval = 1.f / 60;
  EXPECT_FLOAT_EQ(backend_.nextFrameTime(interval), interval) << "the first frame";
  SDL_Delay(300);
  EXPECT_FLOAT_EQ(backend_.nextFrameTime(interval), 0.1f);
  float dt = backend_.nextFrameTime(interval);
  EXPECT_GE(dt, interval * 0.9f) << "frames are paced to the interval at least";
  EXPECT_LE(dt, 0.1f);
}

}  // namespace
}  // namespace zd
