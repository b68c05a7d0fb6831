// The pause key (escape, which is also the back key): it pauses a run through the HUD's pause
// path and resumes it through the pause overlay; it does nothing on the main menu, and nothing
// once a run has ended (a pause overlay under the result stays as it was). Through the real game headless on the fixture chunks.
#include "Classes/ControlLayer.h"
#include "Classes/GameScene.h"
#include "Classes/MainChar.h"
#include "Classes/MenuScene.h"
#include "Classes/PauseLayer.h"
#include "Classes/ResultLayer.h"
#include "ScreenTestSupport.h"
#include "engine/AudioEngine.h"

namespace {

constexpr zd::KeyCode kPause = zd::KeyCode::KEY_ESCAPE;

class PauseKey : public ScreensTest {
 protected:
  // Presses and releases the pause key over two frames.
  void pressPause() {
    h->keyDown(kPause);
    h->step();
    h->keyUp(kPause);
    h->step();
  }
  bool isPaused() const {
    auto* pause = h->layerAs<PauseLayer>(5);
    return pause && pause->isVisible();
  }
};

TEST_F(PauseKey, PausesTheRunAndResumesItFromThePauseOverlay) {
  boot({{"muteon", "false"}});
  startRun(kCompleteRun);
  GameScene* game = h->game();
  ASSERT_TRUE(game && game->mainChar);
  auto* control = h->layerAs<ControlLayer>(3);
  ASSERT_NE(control, nullptr);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    h->clearLog();
    pressPause();
    // The same pause as the HUD's button: overlay shown, step stopped, music paused, button off.
    ASSERT_TRUE(isPaused());
    EXPECT_FALSE(game->isUpdateScheduled());
    EXPECT_TRUE(zd::AudioEngine::getInstance()->isMusicPaused());
    EXPECT_FALSE(control->pauseMenu->isEnabled());
    EXPECT_EQ(h->countLog("audio: pause-music"), 1);
    const float x = game->mainChar->getPositionX();
    const long long steps = game->physicsStepCount;
    h->step(20);
    EXPECT_EQ(game->mainChar->getPositionX(), x);
    EXPECT_EQ(game->physicsStepCount, steps);

    pressPause();
    EXPECT_FALSE(isPaused()) << "resuming hides the overlay";
    EXPECT_TRUE(game->isUpdateScheduled());
    EXPECT_FALSE(zd::AudioEngine::getInstance()->isMusicPaused());
    EXPECT_TRUE(control->pauseMenu->isEnabled());
    EXPECT_EQ(h->countLog("audio: resume-music"), 1);
    h->step(5);
    EXPECT_GT(game->mainChar->getPositionX(), x);
  }
}

TEST_F(PauseKey, DoesNothingOnTheMainMenu) {
  boot();
  auto* menu = h->layerAs<MenuScene>(11);
  ASSERT_NE(menu, nullptr);
  h->step(5);
  h->clearLog();
  pressPause();
  h->step(30);
  EXPECT_EQ(h->sceneName(), "MenuScene");
  EXPECT_EQ(h->layerAs<MenuScene>(11), menu);
  EXPECT_TRUE(menu->menu->isEnabled());
  EXPECT_TRUE(h->logLines().empty()) << h->logLines().front();
}

TEST_F(PauseKey, AnEndedRunStaysEnded) {
  // Pressed after the result shows; or pressed during the death sequence, which the pause does
  // not stop, and then pressed again (the resume) after the result shows.
  for (bool pausedBeforeTheEnd : {false, true}) {
    SCOPED_TRACE(pausedBeforeTheEnd);
    boot({{"muteon", "false"}});
    startRun(kDeathRun);
    ASSERT_TRUE(h->stepUntil([&] { return h->game() && h->game()->isDead; }, 600));
    if (pausedBeforeTheEnd) {
      pressPause();
      ASSERT_TRUE(isPaused());
    }
    ResultLayer* result = waitForResult();
    ASSERT_NE(result, nullptr);
    GameScene* game = h->game();
    const long long steps = game->physicsStepCount;
    auto* control = h->layerAs<ControlLayer>(3);
    h->clearLog();
    pressPause();
    h->step(30);
    // The key does nothing: a pause overlay covered by the result stays, the HUD's button as it was.
    EXPECT_EQ(isPaused(), pausedBeforeTheEnd);
    EXPECT_EQ(control->pauseMenu->isEnabled(), !pausedBeforeTheEnd);
    EXPECT_FALSE(game->isUpdateScheduled()) << "the ended run must not step again";
    EXPECT_EQ(game->physicsStepCount, steps);
    EXPECT_EQ(h->countLog("audio: pause-music"), 0);
    EXPECT_EQ(h->countLog("audio: resume-music"), 0);
    EXPECT_EQ(h->layerAs<ResultLayer>(4), result);
    EXPECT_EQ(h->sceneName(), "GameScene");
    h.reset();
  }
}

}  // namespace
