// The real game in the real window, driven as a player drives it: SDL key and gamepad events
// (a virtual game controller) pushed into the window backend at chosen frames of a whole run of
// the frame loop. The outer test starts this executable again inside xvfb-run to run the
// DISABLED_ ones, which need the display.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "WindowIconProperty.h"
#include "Classes/AppDelegate.h"
#include "Classes/ControlLayer.h"
#include "Classes/GameScene.h"
#include "Classes/MainChar.h"
#include "Classes/PauseLayer.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "platform/common/RunLoop.h"
#include "platform/desktop/DesktopBackend.h"
#include "platform/headless/HeadlessBackend.h"
#include "support/GameHarness.h"
#include "support/PngPixels.h"
#include "support/XvfbRun.h"

namespace {

namespace fs = std::filesystem;

TEST(DesktopPlay, UnderXvfb) {
  if (!zdtest::hasXvfb()) GTEST_SKIP() << "xvfb-run is not installed (scripts/install-deps installs it)";
  std::string output;
  int status = zdtest::runSelfUnderXvfb("DesktopPlayInXvfb.*", ZD_WINDOW_LSAN_OPTIONS, output);
  EXPECT_EQ(zdtest::whyNotAllPassed(status, output), "") << output;
}

TEST(DesktopPlay, TheWindowIconIsTheRunningHeroOnASquare) {
  GameHarness::Options o;
  o.boot = false;
  GameHarness h(o);
  std::vector<uint8_t> rgba;
  int size = 0;
  ASSERT_TRUE(zd::DesktopBackend::windowIconPixels(rgba, size));
  ASSERT_GT(size, 16);
  ASSERT_EQ(rgba.size(), static_cast<size_t>(size) * size * 4);
  size_t opaque = 0;
  for (size_t i = 3; i < rgba.size(); i += 4) opaque += rgba[i] == 255;
  EXPECT_GT(opaque, rgba.size() / 4 / 10) << "the icon is (almost) empty";
  // Without the sprite sheet: no icon, one line, and the window opens all the same.
  char pattern[] = "/tmp/zd-icon-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  zd::FileUtils::getInstance()->setAssetRoot(pattern);
  h.clearLog();
  EXPECT_FALSE(zd::DesktopBackend::windowIconPixels(rgba, size));
  EXPECT_EQ(h.logLines().size(), 1u);
  fs::remove_all(pattern);
}

// The window backend with a script: before each frame's events are polled, the step of that
// frame runs (it pushes SDL events or looks at the game).
class ScriptedWindow : public zd::DesktopBackend {
 public:
  std::map<long long, std::function<void()>> steps;
  bool pollEvents(zd::RunLoop& loop) override {
    auto it = steps.find(loop.nextFrame());
    if (it != steps.end()) it->second();
    return DesktopBackend::pollEvents(loop);
  }
};

class DesktopPlayInXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    // Under Xvfb without a window manager the window may never have the input focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    GameHarness::Options o;
    o.boot = false;
    o.trace = true;
    o.settings = {{"muteon", "false"}};
    h_.reset();  // one game (and one store) at a time
    h_ = std::make_unique<GameHarness>(o);
    config_ = zd::RunConfig();
    config_.store = h_->storePath();
    config_.level = 1;
  }
  // Runs the frame loop for `frames` frames with the window and `steps`; returns its status.
  int play(long long frames, std::map<long long, std::function<void()>> steps) {
    config_.frames = frames;
    ScriptedWindow window;
    window.steps = std::move(steps);
    zd::RunLoop loop(config_, h_->app(), window);
    return loop.run();
  }
  std::string dirOf(const std::string& name) const {
    return fs::path(h_->storePath()).parent_path().string() + "/" + name;
  }
  static void key(Uint32 type, SDL_Keycode k) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = k;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(k);
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
  bool isPaused() const {
    auto* pause = h_->layerAs<PauseLayer>(5);
    return pause && pause->isVisible();
  }
  int jumps() const { return h_->game() && h_->game()->mainChar ? h_->game()->mainChar->jumpTimes : -1; }
  bool isRunning() const { return h_->game() && h_->game()->isUpdateScheduled(); }

  zd::RunConfig config_;
  std::unique_ptr<GameHarness> h_;
};

// The icon the window hands the window system (_NET_WM_ICON: width, height, then ARGB pixels,
// one to a long) is the hero's picture.
TEST_F(DesktopPlayInXvfb, DISABLED_TheWindowShowsTheIcon) {
  std::vector<uint8_t> rgba;
  int size = 0;
  std::vector<unsigned long> icon;
  ASSERT_EQ(play(3, {{2, [&] {
                        ASSERT_TRUE(zd::DesktopBackend::windowIconPixels(rgba, size));
                        icon = zdtest::windowIconProperty(SDL_GL_GetCurrentWindow());
                      }}}),
            0);
  ASSERT_GE(icon.size(), 2u) << "the window has no icon";
  ASSERT_EQ(icon[0], static_cast<unsigned long>(size));
  ASSERT_EQ(icon[1], static_cast<unsigned long>(size));
  ASSERT_EQ(icon.size(), 2 + static_cast<size_t>(size) * size);
  size_t differing = 0;
  for (size_t i = 0; i < static_cast<size_t>(size) * size; ++i) {
    const uint8_t* p = &rgba[i * 4];
    const unsigned long argb = static_cast<unsigned long>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2];
    // A transparent pixel's colour is of no account.
    const unsigned long shown = icon[2 + i] & 0xffffffffUL;  // a long may carry the sign of the 32 bits
    differing += p[3] == 0 ? (shown >> 24) != 0 : shown != argb;
  }
  EXPECT_EQ(differing, 0u);
}

TEST_F(DesktopPlayInXvfb, DISABLED_AGamepadPluggedInMidRunJumpsWithItsSouthButtonAndPausesWithStart) {
  // A pad with three buttons: SDL's game-controller mapping for it puts the south button (A) on
  // button 0, B on button 1 and Start on button 2, which as a raw button number would be X.
  constexpr int kSouth = 0, kEast = 1, kStart = 2;
  SDL_Joystick* stick = nullptr;
  int device = -1;
  auto set = [&](int button, bool down) { SDL_JoystickSetVirtualButton(stick, button, down ? 1 : 0); };
  struct Seen {
    int jumpsBefore = -1, jumpsAfterOtherButton = -1, jumpsAfterSouth = -1;
    bool pausedAtPlugIn = true, pausedByStart = false, resumedByStart = false, runningAfterUnplug = false;
    bool pausedAfterUnplug = true;
  } seen;
  config_.recordFile = dirOf("pad.input");
  int status = play(60, {
      {10, [&] {
         SDL_VirtualJoystickDesc pad{};
         pad.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
         pad.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
         pad.nbuttons = 3;
         pad.button_mask = 1u << SDL_CONTROLLER_BUTTON_A | 1u << SDL_CONTROLLER_BUTTON_B |
                           1u << SDL_CONTROLLER_BUTTON_START;
         pad.name = "Test pad";
         device = SDL_JoystickAttachVirtualEx(&pad);
         ASSERT_GE(device, 0) << SDL_GetError();
         ASSERT_TRUE(SDL_IsGameController(device));
         stick = SDL_JoystickOpen(device);
         ASSERT_NE(stick, nullptr) << SDL_GetError();
         seen.jumpsBefore = jumps();
       }},
      {12, [&] {
         seen.pausedAtPlugIn = isPaused() || !isRunning();
         set(kEast, true);  // not a button of the game's
       }},
      {13, [&] { set(kEast, false); }},
      {15, [&] {
         seen.jumpsAfterOtherButton = jumps();
         set(kSouth, true);
       }},
      {17, [&] { seen.jumpsAfterSouth = jumps(); }},
      {18, [&] { set(kSouth, false); }},
      {25, [&] { set(kStart, true); }},
      {27, [&] { seen.pausedByStart = isPaused() && !isRunning(); }},
      {28, [&] { set(kStart, false); }},
      {35, [&] { set(kStart, true); }},
      {37, [&] { seen.resumedByStart = !isPaused() && isRunning(); }},
      {38, [&] { set(kStart, false); }},
      {44, [&] { set(kSouth, true); }},  // held while the pad goes
      {45, [&] {
         SDL_JoystickClose(stick);
         SDL_JoystickDetachVirtual(device);
       }},
      {50, [&] {
         seen.runningAfterUnplug = isRunning();
         seen.pausedAfterUnplug = isPaused();
       }},
  });
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(h_->hasLog("engine: gamepad connected: Test pad"));
  EXPECT_EQ(seen.jumpsBefore, 0);
  EXPECT_FALSE(seen.pausedAtPlugIn) << "plugging a pad in changed the run";
  EXPECT_EQ(seen.jumpsAfterOtherButton, 0) << "a button that is not the south one jumped";
  EXPECT_EQ(seen.jumpsAfterSouth, 1) << "the south button did not jump";
  EXPECT_TRUE(seen.pausedByStart);
  EXPECT_TRUE(seen.resumedByStart);
  EXPECT_TRUE(seen.runningAfterUnplug);
  EXPECT_FALSE(seen.pausedAfterUnplug);
  EXPECT_EQ(h_->countLog("audio: pause-music"), 1);
  EXPECT_EQ(h_->countLog("audio: resume-music"), 1);
  // The game saw the south button as the space bar and Start as escape, nothing of the other
  // button, and the held button's release when the pad went.
  std::ifstream in(config_.recordFile);
  std::stringstream recorded;
  recorded << in.rdbuf();
  EXPECT_EQ(recorded.str(),
            "15 key-down space\n18 key-up space\n25 key-down escape\n28 key-up escape\n"
            "35 key-down escape\n38 key-up escape\n44 key-down space\n45 key-up space\n");
}

TEST_F(DesktopPlayInXvfb, DISABLED_EnterUpAndSpaceJump) {
  for (SDL_Keycode k : {SDLK_RETURN, SDLK_KP_ENTER, SDLK_UP, SDLK_SPACE}) {
    SCOPED_TRACE(SDL_GetKeyName(k));
    int before = -1, after = -1;
    float vy = 0;
    ASSERT_EQ(play(20, {{10, [&] {
                           before = jumps();
                           key(SDL_KEYDOWN, k);
                         }},
                        {12, [&] {
                           after = jumps();
                           vy = h_->game()->mainChar->body->GetLinearVelocity().y;
                           key(SDL_KEYUP, k);
                         }}}),
              0);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 1);
    EXPECT_GT(vy, 0.f);
    SetUp();  // a fresh game and store for the next key
  }
}

TEST_F(DesktopPlayInXvfb, DISABLED_EscapeOrPPausesAndResumesAndTheRecordingReplaysThePause) {
  for (SDL_Keycode k : {SDLK_ESCAPE, SDLK_p}) {
    SCOPED_TRACE(SDL_GetKeyName(k));
    config_.recordFile = dirOf("run.input");
    bool paused = false, resumed = false;
    float x = 0, xLater = -1;
    ASSERT_EQ(play(40, {{10, [&] { key(SDL_KEYDOWN, k); }},
                        {11, [&] { key(SDL_KEYUP, k); }},
                        {13, [&] {
                           paused = isPaused() && !isRunning();
                           x = h_->game()->mainChar->getPositionX();
                         }},
                        {20, [&] {
                           xLater = h_->game()->mainChar->getPositionX();
                           key(SDL_KEYDOWN, k);
                         }},
                        {21, [&] { key(SDL_KEYUP, k); }},
                        {23, [&] { resumed = !isPaused() && isRunning(); }}}),
              0);
    EXPECT_TRUE(paused);
    EXPECT_EQ(xLater, x) << "the paused run moved";
    EXPECT_TRUE(resumed);
    const std::vector<std::string> windowLog = h_->logLines();
    std::ifstream in(config_.recordFile);
    std::stringstream recorded;
    recorded << in.rdbuf();
    EXPECT_EQ(recorded.str(), "10 key-down escape\n11 key-up escape\n20 key-down escape\n21 key-up escape\n");

    // The recording, replayed headless on a fresh store, pauses and resumes the same way.
    SetUp();
    config_.inputFile = dirOf("replay.input");
    std::ofstream(config_.inputFile) << recorded.str();
    config_.frames = 40;
    zd::HeadlessBackend headless;
    zd::RunLoop replay(config_, h_->app(), headless);
    ASSERT_EQ(replay.run(), 0);
    for (const char* line : {"audio: pause-music", "audio: resume-music"}) {
      EXPECT_EQ(h_->countLog(line), 1) << line;
      EXPECT_EQ(std::count(windowLog.begin(), windowLog.end(), line), 1) << line;
    }
    SetUp();
  }
}

TEST_F(DesktopPlayInXvfb, DISABLED_EscapeOnTheMainMenuDoesNothing) {
  config_.level = 0;
  config_.recordFile = dirOf("menu.input");
  std::string scene;
  ASSERT_EQ(play(30, {{10, [&] { key(SDL_KEYDOWN, SDLK_ESCAPE); }},
                      {11, [&] { key(SDL_KEYUP, SDLK_ESCAPE); }},
                      {25, [&] { scene = h_->sceneName(); }}}),
            0);
  EXPECT_EQ(scene, "MenuScene");
  ASSERT_FALSE(h_->logLines().empty());
  EXPECT_EQ(h_->logLines().back(), "exit: frames=30 scene=MenuScene result=-") << "the window closed early";
}

TEST_F(DesktopPlayInXvfb, DISABLED_F3HidesThePhysicsOverlayAndShowsItAgain) {
  const std::string shown = dirOf("shown.png"), hidden = dirOf("hidden.png"), again = dirOf("again.png");
  config_.screenshots = {{20, shown}, {30, hidden}, {40, again}};
  config_.recordFile = dirOf("f3.input");
  ASSERT_EQ(play(45, {{25, [&] { key(SDL_KEYDOWN, SDLK_F3); }},
                      {26, [&] { key(SDL_KEYUP, SDLK_F3); }},
                      {35, [&] { key(SDL_KEYDOWN, SDLK_F3); }},
                      {36, [&] { key(SDL_KEYUP, SDLK_F3); }}}),
            0);
  int w = 0, h = 0;
  EXPECT_GT(zdtest::countPixels(shown, zdtest::kOverlayAabb, w, h), 100);
  EXPECT_EQ(zdtest::countPixels(hidden, zdtest::kOverlayAabb, w, h), 0) << "F3 did not hide the overlay";
  EXPECT_GT(zdtest::countPixels(again, zdtest::kOverlayAabb, w, h), 100) << "F3 did not show it again";
  // F3 never reached the game, so nothing was recorded; and it is not remembered.
  EXPECT_TRUE(fs::exists(config_.recordFile));
  EXPECT_EQ(fs::file_size(config_.recordFile), 0u);
  std::ifstream in(dirOf("window.cfg"));
  std::stringstream saved;
  saved << in.rdbuf();
  EXPECT_EQ(saved.str().find("debug"), std::string::npos) << saved.str();
}

TEST_F(DesktopPlayInXvfb, DISABLED_F11StretchesTheRunOverTheWholeScreen) {
  // Full screen is the window manager's to give: a small one runs on the test display.
  pid_t wm = fork();
  ASSERT_GE(wm, 0);
  if (wm == 0) {
    execlp("evilwm", "evilwm", "-fn", "cursor", static_cast<char*>(nullptr));
    _exit(127);
  }
  SDL_Delay(300);
  int wmStatus = 0;
  if (waitpid(wm, &wmStatus, WNOHANG) == wm) GTEST_SKIP() << "evilwm is not installed (scripts/install-deps installs it)";
  const std::string full = dirOf("full.png"), windowed = dirOf("windowed.png");
  config_.screenshots = {{20, full}, {35, windowed}};
  SDL_Rect screen{};
  const int status = play(40, {{10, [&] {
                                  SDL_GetDisplayBounds(0, &screen);
                                  key(SDL_KEYDOWN, SDLK_F11);
                                }},
                               {11, [&] { key(SDL_KEYUP, SDLK_F11); }},
                               {25, [&] { key(SDL_KEYDOWN, SDLK_F11); }},
                               {26, [&] { key(SDL_KEYUP, SDLK_F11); }}});
  kill(wm, SIGTERM);
  waitpid(wm, &wmStatus, 0);
  ASSERT_EQ(status, 0);
  int w = 0, h = 0;
  // The design area stretched over the whole screen: no part of the frame left unpainted.
  const long black = zdtest::countPixels(full, zdtest::Rgb8{0, 0, 0}, w, h);
  EXPECT_EQ(w, screen.w);
  EXPECT_EQ(h, screen.h);
  EXPECT_LT(black, static_cast<long>(w) * h / 100) << "the run does not fill the screen";
  EXPECT_GT(zdtest::countPixels(full, zdtest::kOverlayAabb, w, h), 100);
  ASSERT_GE(zdtest::countPixels(windowed, zdtest::kOverlayAabb, w, h), 0);
  EXPECT_LT(h, screen.h) << "F11 again did not leave full screen";
  EXPECT_NEAR(static_cast<double>(w) / h, 640.0 / 1136.0, 0.01);
}

}  // namespace
