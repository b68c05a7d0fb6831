// The overlays of a run (result and pause) and the ways out of it: retry, home, resume; and one
// full path through every screen. Runs use the fixture chunks through the real game scene.
#include "Classes/AppDelegate.h"
#include "Classes/ControlLayer.h"
#include "Classes/GameScene.h"
#include "Classes/LevelList.h"
#include "Classes/LvlSelectScene.h"
#include "Classes/MainChar.h"
#include "Classes/MenuScene.h"
#include "Classes/PauseLayer.h"
#include "Classes/ResultLayer.h"
#include "Classes/StoreLayer.h"
#include "Classes/CreditLayer.h"
#include "ScreenTestSupport.h"
#include "engine/AudioEngine.h"
#include "engine/Director.h"

namespace {
// The two ways a run ends by itself, each with the flag its sequence raises when it starts.
struct EndSequence {
  const char* what;
  const std::vector<std::string>* maps;
  bool GameScene::*started;
};
const EndSequence kEndSequences[] = {{"death", &kDeathRun, &GameScene::isDead},
                                     {"completion", &kCompleteRun, &GameScene::isCompleted}};
}  // namespace

class RunScreens : public ScreensTest {
 protected:
  zd::MenuItemSprite* pauseButton() const {
    auto* control = h->layerAs<ControlLayer>(3);
    return control ? dynamic_cast<zd::MenuItemSprite*>(control->pauseMenu->getChildren().front())
                   : nullptr;
  }
  // Starts a run of `s` and taps the pause button once its end sequence has begun; the run.
  GameScene* pauseDuringTheEnd(const EndSequence& s) {
    startRun(*s.maps);
    if (!h->stepUntil([&] { return h->game() && h->game()->*s.started; }, 1200)) return nullptr;
    tap(pauseButton());
    return h->game();
  }
};

TEST_F(RunScreens, ResultShowsTitleAndSavesTheRunsBalance) {
  struct Case {
    const std::vector<std::string>* maps;
    const char* title;
    int coinsOnTheWay;  // coins of the fixture chunks the character runs through
  };
  for (const Case& c : {Case{&kDeathRun, "TRY HARDER", 1}, Case{&kCompleteRun, "COMPLETE LEVEL", 5}}) {
    SCOPED_TRACE(c.title);
    boot({{"ncoin", "7"}});
    startRun(*c.maps);
    ResultLayer* result = waitForResult();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->titleLabel->getString(), c.title);
    EXPECT_EQ(ResultLayer::lastTitle(), c.title);
    EXPECT_EQ(result->coinLabel->getString(), std::to_string(7 + c.coinsOnTheWay));
    EXPECT_EQ(result->getLocalZOrder(), 3);
    // Saved at once, without any button: a second connection sees it.
    zd::KeyValueStore onDisk;
    ASSERT_TRUE(onDisk.open(h->storePath()));
    EXPECT_EQ(onDisk.getInt("ncoin"), 7 + c.coinsOnTheWay);
    // The character button answers nothing.
    tap(buttonOf(result, 2));
    h->step(40);
    EXPECT_EQ(h->layerAs<ResultLayer>(4), result);
    h.reset();
  }
}

TEST_F(RunScreens, RetryStartsTheSameLevelAsANewRun) {
  boot();
  startRun(kCompleteRun, "raw/162064_bgmusic4.wav");
  GameScene* first = h->game();
  ResultLayer* result = waitForResult();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(h->store().getInt("ngame"), 1);
  tap(buttonOf(result, 0));
  ASSERT_TRUE(waitForScene("GameScene"));
  GameScene* again = h->game();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, first);
  EXPECT_EQ(again->mapList, kCompleteRun);
  EXPECT_EQ(again->mapIndex, 0);
  EXPECT_EQ(again->musicName, "raw/162064_bgmusic4.wav");
  EXPECT_EQ(zd::AudioEngine::getInstance()->getCurrentMusic(), "raw/162064_bgmusic4.wav");
  EXPECT_EQ(h->store().getInt("ngame"), 2);
  EXPECT_EQ(h->layer(4), nullptr);
  // The new run starts from the balance the first one saved.
  EXPECT_EQ(again->coinCount, h->store().getInt("ncoin"));
}

TEST_F(RunScreens, EveryHomeButtonReturnsToANewMainMenu) {
  enum class From { Pause, Result, LevelSelect };
  for (From from : {From::Pause, From::Result, From::LevelSelect}) {
    SCOPED_TRACE(static_cast<int>(from));
    boot({{"ncoin", "3"}});
    MenuScene* oldMenu = h->layerAs<MenuScene>(11);
    if (from == From::LevelSelect) {
      tap(oldMenu->playButton);
      ASSERT_TRUE(waitForScene("LvlSelectScene"));
      tap(h->layerAs<LvlSelectScene>(1)->homeButton);
    } else if (from == From::Pause) {
      startRun(kDeathRun);
      // Pause once the character has its first coin, then leave: the run's coins are lost.
      ASSERT_TRUE(h->stepUntil([&] { return h->game() && h->game()->coinCount == 4; }, 600));
      tap(pauseButton());
      auto* pause = h->layerAs<PauseLayer>(5);
      ASSERT_TRUE(pause->isVisible());
      tap(buttonOf(pause, 1));
    } else {
      startRun(kDeathRun);
      ASSERT_NE(waitForResult(), nullptr);
      tap(buttonOf(h->layer(4), 1));
    }
    ASSERT_TRUE(waitForScene("MenuScene"));
    EXPECT_NE(h->layerAs<MenuScene>(11), nullptr);
    EXPECT_EQ(h->store().getInt("ncoin"), from == From::Result ? 4 : 3);
    h.reset();
  }
}

TEST_F(RunScreens, PauseStopsTheRunAndResumeHandsItBack) {
  boot({{"muteon", "false"}});
  startRun(kCompleteRun);
  GameScene* game = h->game();
  ASSERT_TRUE(game && game->mainChar);
  tap(pauseButton());
  auto* pause = h->layerAs<PauseLayer>(5);
  ASSERT_TRUE(pause->isVisible());
  EXPECT_FALSE(game->isUpdateScheduled());
  EXPECT_TRUE(zd::AudioEngine::getInstance()->isMusicPaused());
  const float x = game->mainChar->getPositionX();
  h->step(30);
  EXPECT_EQ(game->mainChar->getPositionX(), x);
  tap(buttonOf(pause, 0));
  EXPECT_FALSE(pause->isVisible());
  EXPECT_TRUE(game->isUpdateScheduled());
  EXPECT_FALSE(zd::AudioEngine::getInstance()->isMusicPaused());
  h->step(5);
  EXPECT_GT(game->mainChar->getPositionX(), x);
}

TEST_F(RunScreens, HomeFromPauseDuringTheDeathSequenceEndsNothing) {
  boot({{"ncoin", "3"}});
  startRun(kDeathRun);
  ASSERT_TRUE(h->stepUntil([&] { return h->game() && h->game()->isDead; }, 600));
  // The death sequence ends the run 2.3 s after the death: leave so that its end falls into the
  // 0.5 s fade, while the old scene still runs its actions.
  h->step(110);
  tap(pauseButton());
  tap(buttonOf(h->layer(5), 1));
  ASSERT_TRUE(waitForScene("MenuScene"));
  h->step(200);  // longer than the death sequence
  EXPECT_EQ(h->store().getInt("ncoin"), 3);
  EXPECT_EQ(h->countLog("ngame 1"), 0);  // endGame never ran
}

TEST_F(RunScreens, FullPathThroughEveryScreen) {
  boot();
  auto* menu = h->layerAs<MenuScene>(11);
  ASSERT_NE(menu, nullptr);
  tap(menu->playButton);
  ASSERT_TRUE(waitForScene("LvlSelectScene"));
  tap(h->layerAs<LvlSelectScene>(1)->card1);
  h->step();
  ASSERT_EQ(h->sceneName(), "GameScene");
  EXPECT_EQ(h->game()->mapList, levelDefinition(1)->maps);
  ResultLayer* result = waitForResult(20000);
  ASSERT_NE(result, nullptr);
  const std::string title = result->titleLabel->getString();
  EXPECT_TRUE(title == "TRY HARDER" || title == "COMPLETE LEVEL") << title;
  EXPECT_EQ(h->store().getInt("ncoin"), h->game()->coinCount);

  tap(buttonOf(result, 0));
  ASSERT_TRUE(waitForScene("GameScene"));
  EXPECT_EQ(h->game()->mapList, levelDefinition(1)->maps);
  result = waitForResult(20000);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(h->store().getInt("ngame"), 2);

  tap(buttonOf(result, 1));
  ASSERT_TRUE(waitForScene("MenuScene"));
  menu = h->layerAs<MenuScene>(11);
  tap(menu->storeButton);
  ASSERT_NE(menu->storeLayer, nullptr);
  EXPECT_EQ(menu->storeLayer->coinLabel->getString(), std::to_string(h->store().getInt("ncoin")));
  tap(menu->storeLayer->homeButton);
  tap(menu->creditButton);
  ASSERT_NE(menu->creditLayer, nullptr);
  EXPECT_TRUE(menu->creditLayer->isVisible());
  tap(buttonOf(menu->creditLayer, 0));
  EXPECT_FALSE(menu->creditLayer->isVisible());
  EXPECT_TRUE(menu->menu->isEnabled());
  EXPECT_EQ(h->sceneName(), "MenuScene");
}

// Once the result is shown the run is over: the HUD's pause button, still on screen under the
// result, pauses nothing, and taps where the (hidden) pause overlay's buttons lie neither resume
// the step and the music nor leave the scene.
TEST_F(RunScreens, AnEndedRunStaysEndedWhateverThePauseButtonGets) {
  struct Script {
    const char* what;
    zd::Vec2 second;  // after the pause button
  };
  const Script scripts[] = {{"pause, then resume", zd::Vec2(320, 640)},
                            {"pause, then home", zd::Vec2(320, 227)}};
  for (const std::vector<std::string>* maps : {&kDeathRun, &kCompleteRun}) {
    for (const Script& s : scripts) {
      SCOPED_TRACE(testing::Message() << (maps == &kDeathRun ? "death: " : "completion: ")
                                      << s.what);
      boot({{"muteon", "false"}});
      startRun(*maps);
      ResultLayer* result = waitForResult();
      ASSERT_NE(result, nullptr);
      GameScene* game = h->game();
      // The tap lands on the pause button (a picture of no size, without the built sheet, would
      // miss it and prove nothing).
      const zd::Vec2 onButton = pauseButton()->convertToNodeSpace(zd::Vec2(70, 1079));
      const zd::Size button = pauseButton()->getContentSize();
      ASSERT_TRUE(zd::Rect(0, 0, button.width, button.height).containsPoint(onButton));
      const long long steps = game->physicsStepCount;
      h->clearLog();
      h->tap(zd::Vec2(70, 1079));  // the HUD's pause button
      h->step(5);
      h->tap(s.second);
      h->step(60);
      EXPECT_FALSE(h->hasLog("audio: pause-music"));
      EXPECT_FALSE(h->hasLog("audio: resume-music"));
      ASSERT_EQ(h->sceneName(), "GameScene");
      ASSERT_EQ(h->game(), game);
      EXPECT_EQ(h->layerAs<ResultLayer>(4), result);
      EXPECT_FALSE(h->layer(5)->isVisible());
      EXPECT_FALSE(game->isUpdateScheduled());
      EXPECT_EQ(game->physicsStepCount, steps);
      // The result's own buttons still act.
      tap(buttonOf(result, 1));
      EXPECT_TRUE(waitForScene("MenuScene"));
      h.reset();
    }
  }
}

// A run paused during its death or completion sequence ends with its result over the pause
// overlay; the overlay's buttons, covered by the result, act no more: only the result's do.
TEST_F(RunScreens, TheCoveredPauseOverlaysButtonsDoNothingOnceTheResultShows) {
  for (const EndSequence& s : kEndSequences) {
    for (int button : {0, 1}) {  // resume, home
      SCOPED_TRACE(testing::Message() << s.what << (button == 0 ? ": resume" : ": home"));
      boot({{"ncoin", "3"}});
      GameScene* game = pauseDuringTheEnd(s);
      ASSERT_NE(game, nullptr);
      ResultLayer* result = waitForResult();
      ASSERT_NE(result, nullptr);
      const int saved = h->store().getInt("ncoin");
      tap(buttonOf(h->layer(5), button));
      h->step(60);
      ASSERT_EQ(h->sceneName(), "GameScene");
      EXPECT_EQ(h->game(), game);
      EXPECT_EQ(h->layerAs<ResultLayer>(4), result);
      EXPECT_TRUE(h->layer(5)->isVisible()) << "the overlay stays as it was under the result";
      EXPECT_EQ(h->store().getInt("ncoin"), saved);
      tap(buttonOf(result, 1));  // the result's home still acts
      EXPECT_TRUE(waitForScene("MenuScene"));
      h.reset();
    }
  }
}

// A run paused during its death or completion sequence still ends with its result (the pause
// does not stop the sequence); resuming it afterwards leaves the ended run's step stopped.
TEST_F(RunScreens, ResumeAfterTheRunEndedWhilePausedKeepsItStopped) {
  for (const EndSequence& s : kEndSequences) {
    SCOPED_TRACE(s.what);
    boot({{"muteon", "false"}});
    GameScene* game = pauseDuringTheEnd(s);
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(h->layer(5)->isVisible());
    ASSERT_FALSE(game->isUpdateScheduled());
    ResultLayer* result = waitForResult();
    ASSERT_NE(result, nullptr);
    const long long steps = game->physicsStepCount;
    h->clearLog();
    tap(buttonOf(h->layer(5), 0));  // the covered overlay's resume button
    h->step(30);
    EXPECT_FALSE(game->isUpdateScheduled());
    EXPECT_EQ(game->physicsStepCount, steps);
    EXPECT_FALSE(h->hasLog("audio: resume-music"));
    EXPECT_EQ(h->layerAs<ResultLayer>(4), result);
    h.reset();
  }
}

// The app leaving the screen (a phone call, the home key, a hidden tab, a minimised window) in
// each state of a run: a running run is paused as its pause button pauses it and, when the app
// comes back, waits on the overlay until resumed; a paused, ended or absent run is left as it was.
TEST_F(RunScreens, LeavingTheScreenPausesARunThatGoesOn) {
  enum class State { Running, Paused, Dying, Ended, Menu };
  struct Case {
    const char* what;
    State state;
    bool pausedHere;  // leaving pauses the music and shows the overlay
  };
  const Case cases[] = {{"running", State::Running, true},
                        {"paused already", State::Paused, false},
                        {"dying", State::Dying, true},
                        {"ended", State::Ended, false},
                        {"on the main menu", State::Menu, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boot({{"muteon", "false"}});
    GameScene* game = nullptr;
    if (c.state != State::Menu) {
      startRun(c.state == State::Dying ? kDeathRun : kCompleteRun);
      game = h->game();
      ASSERT_TRUE(game && game->mainChar);
      if (c.state == State::Paused) tap(pauseButton());
      if (c.state == State::Dying)
        ASSERT_TRUE(h->stepUntil([&] { return game->isDead; }, 600));
      if (c.state == State::Ended) ASSERT_NE(waitForResult(), nullptr);
    }
    const bool wasPaused = h->layer(5) && h->layer(5)->isVisible();
    h->clearLog();
    h->app().applicationDidEnterBackground();
    EXPECT_FALSE(zd::Director::getInstance()->isAnimating());
    EXPECT_EQ(h->countLog("audio: pause-music"), c.pausedHere ? 1 : 0);
    h->app().applicationWillEnterForeground();
    EXPECT_TRUE(zd::Director::getInstance()->isAnimating());
    if (!game) {
      h->step(30);
      EXPECT_EQ(h->sceneName(), "MenuScene");
      EXPECT_TRUE(h->logLines().empty()) << h->logLines().front();
      h.reset();
      continue;
    }
    auto* pause = h->layerAs<PauseLayer>(5);
    EXPECT_EQ(pause->isVisible(), c.pausedHere || wasPaused);
    EXPECT_FALSE(game->isUpdateScheduled());
    if (c.state == State::Running || c.state == State::Paused) {
      // Back on screen, the run stands on its overlay, the music paused, until resumed.
      const float x = game->mainChar->getPositionX();
      h->step(60);
      EXPECT_EQ(game->mainChar->getPositionX(), x);
      EXPECT_TRUE(pause->isVisible());
      EXPECT_TRUE(zd::AudioEngine::getInstance()->isMusicPaused());
      EXPECT_FALSE(h->hasLog("audio: resume-music"));
      tap(buttonOf(pause, 0));
      EXPECT_TRUE(h->hasLog("audio: resume-music"));
      h->step(5);
      EXPECT_GT(game->mainChar->getPositionX(), x);
    } else {
      // A run whose end had begun still ends, with its result over the overlay.
      EXPECT_NE(waitForResult(), nullptr);
      EXPECT_FALSE(h->hasLog("audio: resume-music"));
    }
    h.reset();
  }
}

// R in a --maps session leaves the run as home and retry do: pressed late in a death or
// completion sequence, or mid-run, the abandoned run neither ends during the fade (no result, no
// count, no advert, no saved coins) nor steps on; only the new run ends, once.
TEST_F(RunScreens, RestartLeavesTheOldRunForGood) {
  struct Case {
    const char* what;
    const std::vector<std::string>* maps;
    bool GameScene::*started;  // null: mid-run, right after the start
    int framesAfter;           // when R goes down, after the flag rose
  };
  const Case cases[] = {{"late in the death", &kDeathRun, &GameScene::isDead, 125},
                        {"late in the completion", &kCompleteRun, &GameScene::isCompleted, 110},
                        {"mid-run", &kDeathRun, nullptr, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameHarness::Options o;
    o.assets = assets->root();
    o.maps = *c.maps;
    o.trace = true;
    o.settings = {{"ncoin", "3"}};
    h = std::make_unique<GameHarness>(o);
    h->step(2);
    GameScene* old = h->game();
    ASSERT_NE(old, nullptr);
    if (c.started) ASSERT_TRUE(h->stepUntil([&] { return old->*c.started; }, 1200));
    h->step(c.framesAfter);
    ASSERT_FALSE(old->isEnded());
    h->keyDown(zd::KeyCode::KEY_R);
    h->step();
    h->keyUp(zd::KeyCode::KEY_R);
    const long long steps = old->physicsStepCount;
    const int restart = h->findLog("restart");
    ASSERT_GE(restart, 0);
    // Through the 0.5 s fade, while the old scene still runs its actions (and is alive).
    h->step(25);
    ASSERT_TRUE(zd::Director::getInstance()->isTransitionRunning());
    EXPECT_EQ(old->physicsStepCount, steps) << "the abandoned run stepped during the fade";
    ASSERT_TRUE(h->stepUntil([&] { return !zd::Director::getInstance()->isTransitionRunning(); }, 60));
    EXPECT_NE(h->game(), old);
    EXPECT_EQ(h->findLog("ngame 2", restart), -1) << "the abandoned run ended";
    EXPECT_EQ(h->findLog("ads: show gameover", restart), -1);
    EXPECT_EQ(h->store().getInt("ncoin"), 3);
    EXPECT_EQ(h->findLog("audio: play-effect raw/333785_failure.wav", restart), -1);
    // The new run ends once, as the second game.
    ResultLayer* result = waitForResult();
    ASSERT_NE(result, nullptr);
    h->step(200);
    EXPECT_EQ(h->countLog("ngame 2"), 1);
    EXPECT_EQ(h->countLog("ads: show gameover"), 1);
    EXPECT_EQ(h->store().getInt("ncoin"), h->game()->coinCount);
    h.reset();
  }
}

// The jump key (and what the window maps onto it: Enter, Up, a pad's south button) is a touch in
// every state: it jumps while touches reach the character, and after the end trigger or during
// the death sequence neither its press nor its release does anything. The pause key's release
// ends no press.
TEST_F(RunScreens, KeysObeyTheSameStateAsTouches) {
  struct Case {
    const char* what;
    const std::vector<std::string>* maps;
    bool GameScene::*state;  // pressed once this flag rose (null: as soon as the run goes)
    zd::KeyCode key;
    bool acts;  // the press jumps and the release stops the effects
  };
  const Case cases[] = {
      {"running", &kCompleteRun, nullptr, zd::KeyCode::KEY_SPACE, true},
      {"after the end trigger", &kCompleteRun, &GameScene::isEndReached, zd::KeyCode::KEY_SPACE, false},
      {"during the death", &kDeathRun, &GameScene::isDead, zd::KeyCode::KEY_SPACE, false},
      {"the pause key, running", &kCompleteRun, nullptr, zd::KeyCode::KEY_ESCAPE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boot({{"muteon", "false"}});
    startRun(*c.maps);
    GameScene* game = h->game();
    ASSERT_TRUE(game && game->mainChar);
    if (c.state) ASSERT_TRUE(h->stepUntil([&] { return game->*c.state; }, 1200));
    // On the ground (or hanging where it died), the character rises only if it jumps.
    ASSERT_TRUE(h->stepUntil([&] { return game->mainChar->body->GetLinearVelocity().y <= 0; }, 120));
    h->clearLog();
    h->keyDown(c.key);
    h->step();
    const float vy = game->mainChar->body->GetLinearVelocity().y;
    h->keyUp(c.key);
    h->step();
    EXPECT_EQ(h->hasLog("audio: play-effect raw/187025_jump1.wav"), c.acts);
    EXPECT_EQ(vy > 20, c.acts) << vy;
    EXPECT_EQ(h->hasLog("audio: stop-effects"), c.acts);
    h.reset();
  }
}

// On the result the jump key (the window's Space, Enter and a pad's south button) retries as the
// retry button does: one new run of the same chunks and music through the fade, however often it
// is pressed; the pause key there does nothing.
TEST_F(RunScreens, TheJumpKeyRetriesFromTheResult) {
  for (const EndSequence& s : kEndSequences) {
    SCOPED_TRACE(s.what);
    boot();
    startRun(*s.maps, "raw/162064_bgmusic4.wav");
    GameScene* first = h->game();
    ResultLayer* result = waitForResult();
    ASSERT_NE(result, nullptr);
    h->keyDown(zd::KeyCode::KEY_ESCAPE);
    h->step();
    h->keyUp(zd::KeyCode::KEY_ESCAPE);
    h->step(30);
    EXPECT_EQ(h->game(), first);
    EXPECT_FALSE(zd::Director::getInstance()->isTransitionRunning());
    for (int press = 0; press < 3; ++press) {
      h->keyDown();
      h->step();
      h->keyUp();
      h->step();
      EXPECT_TRUE(zd::Director::getInstance()->isTransitionRunning()) << "retry fades";
    }
    ASSERT_TRUE(waitForScene("GameScene"));
    GameScene* again = h->game();
    ASSERT_NE(again, first);
    EXPECT_EQ(again->mapList, *s.maps);
    EXPECT_EQ(again->musicName, "raw/162064_bgmusic4.wav");
    EXPECT_EQ(h->store().getInt("ngame"), 2) << "one new run";
    EXPECT_EQ(h->layer(4), nullptr);
    h.reset();
  }
}

// The HUD's progress follows the run: from 0% at the start point, in whole percents of the way to
// the final chunk's end point as the loaded chain lays it out (known from the start, before the
// final chunk is loaded), to 100% only when the level is completed.
TEST_F(RunScreens, TheHudShowsTheRunsRealProgress) {
  for (const EndSequence& s : kEndSequences) {
    SCOPED_TRACE(s.what);
    boot();
    zd::Scene* scene = GameScene::createScene();
    zd::Director::getInstance()->replaceScene(scene);
    auto* game = dynamic_cast<GameScene*>(scene->getChildByTag(1));
    auto* hud = dynamic_cast<ControlLayer*>(scene->getChildByTag(3));
    ASSERT_TRUE(game && hud);
    game->setMapList(*s.maps);
    game->startGame();
    ASSERT_NE(game->mainChar, nullptr);
    const float startX = game->mainChar->getPositionX();
    EXPECT_EQ(hud->processLabel->getString(), "0%");
    int last = 0, frames = 0, checked = 0;
    bool endKnown = game->headMapType == -1;
    while (!game->isEnded() && frames++ < 1200) {
      h->step();
      const std::string shown = hud->processLabel->getString();
      ASSERT_EQ(shown.back(), '%');
      const int percent = std::stoi(shown);
      EXPECT_GE(percent, last);
      last = percent;
      if (game->isCompleted) continue;
      EXPECT_LT(percent, 100);
      // Once the final chunk is in the chain, its end point is where the loader put it.
      endKnown = endKnown || game->headMapType == -1;
      if (!endKnown || game->isDead) continue;
      const float part = (game->mainChar->getPositionX() - startX) / (game->endPointX - startX);
      EXPECT_EQ(percent, std::max(0, static_cast<int>(std::floor(part * 100))));
      ++checked;
    }
    ASSERT_TRUE(game->isEnded());
    EXPECT_GT(checked, 10);
    auto* result = h->layerAs<ResultLayer>(4);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->percentLabel->getString(), std::to_string(last) + "%");
    if (&s == &kEndSequences[1]) EXPECT_EQ(last, 100);
    else EXPECT_GT(last, 0);
    h.reset();
  }
}

// The result shows the run's progress and its level's best, which is saved under "best<level>"
// with the balance: a run of a level's chunk list counts for that level, other chunks as level
// 1; a worse run keeps the best; a saved value out of range reads as the nearest percent.
TEST_F(RunScreens, TheResultShowsProgressAndKeepsEachLevelsBest) {
  boot({{"ncoin", "5"}, {"best3", "250"}});
  struct Run {
    const char* what;
    std::vector<std::string> maps;
    const char* key;
    bool completes;
    int bestBefore;  // -1: this run's progress
  };
  const Run runs[] = {{"a death", kDeathRun, "best1", false, -1},
                      {"a completion", kCompleteRun, "best1", true, -1},
                      {"a death after it", kDeathRun, "best1", false, 100},
                      {"level 2 without a tap", levelDefinition(2)->maps, "best2", false, -1},
                      {"level 3 with a saved 250", levelDefinition(3)->maps, "best3", false, 100}};
  int deathPercent = -1;
  for (const Run& r : runs) {
    SCOPED_TRACE(r.what);
    startRun(r.maps);
    ResultLayer* result = waitForResult(20000);
    ASSERT_NE(result, nullptr);
    const std::string percent = result->percentLabel->getString();
    const int progress = std::stoi(percent);
    EXPECT_EQ(percent, std::to_string(progress) + "%");
    if (r.completes) EXPECT_EQ(progress, 100);
    else EXPECT_LT(progress, 100);
    if (r.maps == kDeathRun && deathPercent < 0) deathPercent = progress;
    if (r.maps == kDeathRun) EXPECT_EQ(progress, deathPercent) << "the same death, the same progress";
    const int best = r.bestBefore < 0 ? progress : r.bestBefore;
    EXPECT_EQ(result->bestLabel->getString(), std::to_string(best) + "%");
    // On disk at once, with the balance.
    zd::KeyValueStore onDisk;
    ASSERT_TRUE(onDisk.open(h->storePath()));
    EXPECT_EQ(onDisk.getInt(r.key, -1), best);
    EXPECT_EQ(onDisk.getInt("ncoin"), h->game()->coinCount);
    tap(buttonOf(result, 1));
    ASSERT_TRUE(waitForScene("MenuScene"));
  }
  EXPECT_EQ(h->store().getInt("best4", -1), -1) << "a level never played has no best";
}
