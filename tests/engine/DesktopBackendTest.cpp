// The window backend in this process, under Xvfb: SDL's mouse, finger, key and window events
// become the engine's input events in design coordinates and the application's background and
// foreground calls; closing ends the loop; long frames are clamped. The outer test starts this
// executable again inside xvfb-run to run the DISABLED_ ones, which need the display.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/GLView.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "platform/common/RunLoop.h"
#include "platform/desktop/DesktopBackend.h"
#include "support/XvfbRun.h"

namespace zd {
namespace {

TEST(DesktopBackend, InputAndWindowEventsUnderXvfb) {
  if (!zdtest::hasXvfb()) GTEST_SKIP() << "xvfb-run is not installed (scripts/install-deps installs it)";
  std::string output;
  int status = zdtest::runSelfUnderXvfb("DesktopBackendInXvfb.*", ZD_WINDOW_LSAN_OPTIONS, output);
  EXPECT_EQ(zdtest::whyNotAllPassed(status, output), "") << output;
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
  static SDL_Event key(Uint32 type, SDL_Keycode k, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = k;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(k);
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
  }
  // Pushes the events and runs one frame, so that the listeners see what reached the game.
  void deliver(const std::vector<SDL_Event>& events) {
    for (const SDL_Event& e : events) push(e);
    ASSERT_TRUE(backend_.pollEvents(*loop_));
    Director::getInstance()->mainLoop(1.f / 60);
  }
  // Polls for a while, so that the X server's answers to a window change arrive.
  void settle() {
    for (int i = 0; i < 20; ++i) {
      SDL_Delay(10);
      backend_.pollEvents(*loop_);
    }
  }
  static SDL_Window* window() { return SDL_GL_GetCurrentWindow(); }
  static Director* d() { return Director::getInstance(); }
  static bool isFullscreen() { return (SDL_GetWindowFlags(window()) & SDL_WINDOW_FULLSCREEN) != 0; }
  static Size windowSize() {
    int w = 0, h = 0;
    SDL_GetWindowSize(window(), &w, &h);
    return Size(static_cast<float>(w), static_cast<float>(h));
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
  std::unique_ptr<RunLoop> loop_ = std::make_unique<RunLoop>(config_, app_, backend_);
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

// A write that met a lock held elsewhere is saved when the window goes to the background, where
// the player may close the game or the system end it.
TEST_F(DesktopBackendInXvfb, DISABLED_GoingToTheBackgroundSavesWritesTheStoreCouldNotTakeYet) {
  char tmpl[] = "/tmp/zd-desktop-store-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, path = dir + "/save.db";
  KeyValueStore* store = KeyValueStore::getInstance();
  ASSERT_TRUE(store->open(path));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_FALSE(store->setInt("ncoin", 77));
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_FALSE(store->unsavedEntries().empty());
  RunLoop loop(config_, app_, backend_);
  push(window(SDL_WINDOWEVENT_MINIMIZED));
  ASSERT_TRUE(backend_.pollEvents(loop));
  EXPECT_EQ(app_.background, 1);
  EXPECT_TRUE(store->unsavedEntries().empty());
  {
    KeyValueStore reader;
    ASSERT_TRUE(reader.open(path));
    EXPECT_EQ(reader.getInt("ncoin"), 77);
  }
  KeyValueStore::destroyInstance();
  std::system(("rm -rf '" + dir + "'").c_str());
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

TEST_F(DesktopBackendInXvfb, DISABLED_JumpKeysArriveAsTheSpaceBarPauseKeysAsEscapeWindowKeysNotAtAll) {
  const int space = static_cast<int>(KeyCode::KEY_SPACE), escape = static_cast<int>(KeyCode::KEY_ESCAPE);
  struct Case {
    SDL_Keycode key;
    Uint16 mod;
    int reaches;  // the engine key the game sees, or 0: none
  };
  const Case cases[] = {
      {SDLK_SPACE, KMOD_NONE, space},     {SDLK_RETURN, KMOD_NONE, space},
      {SDLK_KP_ENTER, KMOD_NONE, space},  {SDLK_UP, KMOD_NONE, space},
      {SDLK_ESCAPE, KMOD_NONE, escape},   {SDLK_p, KMOD_NONE, escape},
      {SDLK_AC_BACK, KMOD_NONE, escape},  {SDLK_r, KMOD_NONE, static_cast<int>(KeyCode::KEY_R)},
      {SDLK_a, KMOD_NONE, 0},
      {SDLK_DOWN, KMOD_NONE, 0},          {SDLK_F3, KMOD_NONE, 0},
      {SDLK_F11, KMOD_NONE, 0},           {SDLK_RETURN, KMOD_LALT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SDL_GetKeyName(c.key) + std::string(c.mod ? " with Alt" : ""));
    seen_.clear();
    // A held key repeats; only its first press counts.
    deliver({key(SDL_KEYDOWN, c.key, c.mod), key(SDL_KEYDOWN, c.key, c.mod, 1)});
    // Alt may be let go before the key: the release follows what the press did.
    deliver({key(SDL_KEYUP, c.key, KMOD_NONE)});
    settle();
    if (c.reaches) {
      ASSERT_EQ(seen_.size(), 2u);
      EXPECT_EQ(seen_[0].what, "key-down");
      EXPECT_EQ(seen_[0].id, c.reaches);
      EXPECT_EQ(seen_[1].what, "key-up");
      EXPECT_EQ(seen_[1].id, c.reaches);
    } else {
      EXPECT_TRUE(seen_.empty()) << seen_.front().what << " " << seen_.front().id;
    }
  }
  // A release whose press the game never saw (the key went down in another window) is dropped.
  seen_.clear();
  deliver({key(SDL_KEYUP, SDLK_SPACE)});
  EXPECT_TRUE(seen_.empty());
}

TEST_F(DesktopBackendInXvfb, DISABLED_F3ShowsOrHidesThePhysicsOverlayForTheSession) {
  Director* d = Director::getInstance();
  ASSERT_TRUE(d->isDebugDrawShown()) << "shown by default";
  deliver({key(SDL_KEYDOWN, SDLK_F3), key(SDL_KEYUP, SDLK_F3)});
  EXPECT_FALSE(d->isDebugDrawShown());
  deliver({key(SDL_KEYDOWN, SDLK_F3), key(SDL_KEYUP, SDLK_F3)});
  EXPECT_TRUE(d->isDebugDrawShown());
  EXPECT_TRUE(seen_.empty());
}

TEST_F(DesktopBackendInXvfb, DISABLED_F11AndAltEnterSwitchToDesktopFullScreenAndBack) {
  const Size windowed = windowSize();
  SDL_Rect screen;
  ASSERT_EQ(SDL_GetDisplayBounds(0, &screen), 0) << SDL_GetError();
  SDL_DisplayMode before;
  ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &before), 0);
  for (SDL_Event press : {key(SDL_KEYDOWN, SDLK_F11), key(SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT)}) {
    SCOPED_TRACE(SDL_GetKeyName(press.key.keysym.sym));
    deliver({press});
    settle();
    ASSERT_TRUE(isFullscreen());
    // The whole screen, the design area stretched over it, and the screen's mode unchanged.
    Size frame = d()->getOpenGLView()->getFrameSize();
    EXPECT_EQ(frame.width, screen.w);
    EXPECT_EQ(frame.height, screen.h);
    EXPECT_FLOAT_EQ(d()->getOpenGLView()->getScaleX(), screen.w / 640.f);
    EXPECT_FLOAT_EQ(d()->getOpenGLView()->getScaleY(), screen.h / 1136.f);
    EXPECT_EQ(d()->getVisibleSize().width, 640.f);
    EXPECT_EQ(d()->getVisibleSize().height, 1136.f);
    SDL_DisplayMode during;
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &during), 0);
    EXPECT_EQ(during.w, before.w);
    EXPECT_EQ(during.h, before.h);
    deliver({press});
    settle();
    EXPECT_FALSE(isFullscreen());
    EXPECT_EQ(windowSize().width, windowed.width);
    EXPECT_EQ(windowSize().height, windowed.height);
    EXPECT_EQ(d()->getOpenGLView()->getFrameSize().height, windowed.height);
  }
  EXPECT_TRUE(seen_.empty()) << "the window's keys never reach the game";
}

TEST_F(DesktopBackendInXvfb, DISABLED_TheWindowOpensAtTheSizeAndStateItHadWhenItClosed) {
  char pattern[] = "/tmp/zd-window-state-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string file = dir + "/window.cfg";
  EXPECT_EQ(DesktopBackend::windowStatePath(dir + "/save.db"), file);
  auto read = [&] {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  // Lines about the window's file (others, such as a missing icon, are not this test's).
  std::vector<std::string> log;
  setLogSink([&](const std::string& line) {
    if (line.find("window.cfg") != std::string::npos) log.push_back(line);
  });
  // Without a store file nothing is remembered (this fixture's first window had none).
  backend_.close();
  EXPECT_FALSE(std::filesystem::exists("window.cfg"));
  config_.store = dir + "/save.db";
  ASSERT_TRUE(backend_.open(config_));
  SDL_SetWindowSize(window(), 400, 700);
  settle();
  backend_.close();
  EXPECT_EQ(read(), "width 400\nheight 700\nfullscreen 0\n");

  ASSERT_TRUE(backend_.open(config_));
  EXPECT_EQ(windowSize().width, 400);
  EXPECT_EQ(windowSize().height, 700);
  EXPECT_FALSE(isFullscreen());
  deliver({key(SDL_KEYDOWN, SDLK_F11)});
  settle();
  ASSERT_TRUE(isFullscreen());
  backend_.close();
  // The size out of full screen is kept, so leaving full screen later gives it back.
  EXPECT_EQ(read(), "width 400\nheight 700\nfullscreen 1\n");
  ASSERT_TRUE(backend_.open(config_));
  settle();
  EXPECT_TRUE(isFullscreen());
  deliver({key(SDL_KEYDOWN, SDLK_F11)});
  settle();
  EXPECT_FALSE(isFullscreen());
  EXPECT_EQ(windowSize().width, 400);
  EXPECT_EQ(windowSize().height, 700);
  backend_.close();
  EXPECT_TRUE(log.empty()) << log.front();

  // A file that is not ours opens the default window (the design's shape, none of the file's
  // numbers) with one line naming the file.
  for (const char* bad : {"width abc\nheight 700\n", "width 400\n", "width 1\nheight 700\n",
                          "width 400\nheight 700\nfullscreen 2\n", "colour red\n"}) {
    SCOPED_TRACE(bad);
    {
      std::ofstream out(file);
      out << bad;
    }
    log.clear();
    ASSERT_TRUE(backend_.open(config_));
    const Size opened = windowSize();
    EXPECT_NE(opened.width, 400);
    EXPECT_NE(opened.height, 700);
    EXPECT_NEAR(opened.width / opened.height, 640.0 / 1136.0, 0.01);
    EXPECT_FALSE(isFullscreen());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("engine: " + file + ": ", 0), 0u) << log[0];
    backend_.close();
  }
  setLogSink(nullptr);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(backend_.open(RunConfig()));  // for TearDown
}

}  // namespace
}  // namespace zd
