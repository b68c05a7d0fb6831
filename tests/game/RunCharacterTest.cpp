// The character, the five abilities, input, the HUD and death, through the real scene on the
// headless backend with input injected as touches and keys.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "Classes/AbilityItem.h"
#include "Classes/B2Adapter.h"
#include "engine/AudioEngine.h"
#include "engine/SpriteFrame.h"
#include "game/RunSession.h"

namespace {

const zd::Vec2 kTap(320, 400);
const std::string kJumpSound = "audio: play-effect raw/187025_jump1.wav";

float vy(RunSession& s) { return s.ch()->body->GetLinearVelocity().y; }
float vx(RunSession& s) { return s.ch()->body->GetLinearVelocity().x; }
uint16_t mainMask(RunSession& s) {
  for (b2Fixture* f = s.ch()->body->GetFixtureList(); f; f = f->GetNext())
    if (f->GetFilterData().categoryBits == 1) return f->GetFilterData().maskBits;
  return 0xffff;
}
bool shows(zd::Sprite* sprite, const char* frame) {
  return sprite->isFrameDisplayed(zd::SpriteFrameCache::getInstance()->getSpriteFrameByName(frame));
}
// One step of free flight under the character's gravity (scale 10) from vertical speed v.
float afterOneStep(float v) { return v - 100.f / 60; }

void press(RunSession& s) {
  s.h().touchDown(kTap);
  s.step();
}
void release(RunSession& s) {
  s.h().touchUp(kTap);
  s.step();
}

}  // namespace

TEST(RunJumps, OneJumpUntilLandingThenAgain) {
  RunSession s({"run/air_start.tmx", "run/final.tmx"});
  s.step(3);
  ASSERT_LT(vy(s), 0);  // falling from the start point
  press(s);
  EXPECT_NEAR(vy(s), afterOneStep(30), 1e-3);
  EXPECT_EQ(s.ch()->jumpTimes, 1);
  EXPECT_TRUE(shows(s.ch(), "char_jump.png"));
  EXPECT_FALSE(s.ch()->isRunning);
  release(s);
  const float before = vy(s);
  press(s);  // a second tap before landing changes nothing but plays the sound
  EXPECT_NEAR(vy(s), afterOneStep(before), 1e-3);
  EXPECT_EQ(s.ch()->jumpTimes, 1);
  EXPECT_EQ(s.h().countLog(kJumpSound), 2);
  release(s);
  ASSERT_TRUE(s.stepUntil([&] { return s.ch()->jumpTimes == 0; }, 200));
  EXPECT_TRUE(s.ch()->isRunning);
  EXPECT_FALSE(s.game->isHitWall);
  press(s);
  EXPECT_NEAR(vy(s), afterOneStep(30), 1e-3);
}

TEST(RunJumps, AirJumpsSetTheirSpeedOnEveryTap) {
  RunSession s({"run/flat.tmx", "run/final.tmx"});
  s.step(3);
  s.game->ability = 2;
  for (int i = 1; i <= 3; ++i) {
    press(s);
    EXPECT_NEAR(vy(s), afterOneStep(24), 1e-3) << "tap " << i;
    EXPECT_EQ(s.ch()->jumpTimes, i);
    release(s);
    s.step(4);
  }
  EXPECT_EQ(s.h().countLog("audio: play-effect raw/187024_jump2.wav"), 3);
  ASSERT_TRUE(s.stepUntil([&] { return s.ch()->jumpTimes == 0; }, 200));
}

TEST(RunJumps, LandingRules) {
  struct Case {
    bool dead, jetting, halted;
    bool resets, runs;
  };
  for (const Case& c : {Case{false, false, false, true, true}, Case{false, false, true, true, false},
                        Case{true, false, false, false, false}, Case{false, true, false, false, false}}) {
    SCOPED_TRACE(std::to_string(c.dead) + std::to_string(c.jetting) + std::to_string(c.halted));
    RunSession s({"run/flat.tmx", "run/final.tmx"});
    MainChar* m = s.ch();
    m->stopAllActions();
    m->isRunning = false;
    m->jumpTimes = 2;
    m->isDead = c.dead;
    m->isJetting = c.jetting;
    m->isHalted = c.halted;
    m->hitGround();
    EXPECT_EQ(m->jumpTimes, c.resets ? 0 : 2);
    EXPECT_EQ(m->isRunning, c.runs);
    EXPECT_EQ(m->getNumberOfRunningActions(), c.runs ? 1u : 0u);
  }
}

TEST(RunCharacter, BodyAndFixtures) {
  RunSession s({"run/flat.tmx", "run/final.tmx"});
  MainChar* m = s.ch();
  EXPECT_EQ(m->getTag(), 3);
  EXPECT_EQ(m->getLocalZOrder(), 3);
  EXPECT_EQ(b2a::userNode(m->body), m);
  EXPECT_EQ(m->body->GetType(), b2_dynamicBody);
  EXPECT_TRUE(m->body->IsFixedRotation());
  EXPECT_FLOAT_EQ(m->body->GetGravityScale(), 10);
  EXPECT_FLOAT_EQ(vx(s), 10);
  int fixtures = 0;
  for (b2Fixture* f = m->body->GetFixtureList(); f; f = f->GetNext(), ++fixtures) {
    const b2Filter& filter = f->GetFilterData();
    if (filter.categoryBits == 1) {
      EXPECT_EQ(filter.maskBits, 78);
      EXPECT_FLOAT_EQ(f->GetDensity(), 10);
      EXPECT_FLOAT_EQ(f->GetFriction(), 0);
      EXPECT_FALSE(f->IsSensor());
      auto* box = static_cast<b2PolygonShape*>(f->GetShape());
      EXPECT_FLOAT_EQ(-box->m_vertices[0].x, testframes::kCharW / 2 / 34);
      EXPECT_FLOAT_EQ(-box->m_vertices[0].y, testframes::kCharH / 2 / 34);
    } else {
      EXPECT_EQ(filter.categoryBits, 128);
      EXPECT_EQ(filter.maskBits, 2);
      EXPECT_TRUE(f->IsSensor());
      EXPECT_FLOAT_EQ(f->GetShape()->m_radius, testframes::kCharW / 2 / 34 + 1.5f);
    }
  }
  EXPECT_EQ(fixtures, 2);
  EXPECT_TRUE(m->isRunning);
  EXPECT_TRUE(m->isUpdateScheduled());
}

TEST(RunCharacter, ObstacleTests) {
  // The character's centre at (5, 3) m; boxes of half extents (1, 0.5) m around it.
  struct Case {
    float ox, oy;
    bool vertical, horizontal;
  };
  const float half = testframes::kCharW / 2 / 34;
  const Case cases[] = {
      {5, 2.5f, true, true},              // top exactly at the centre's height counts
      {5, 3.5f, true, true},              // bottom exactly at the centre's height counts
      {5, 2.49f, true, false},            // top just below the centre: landing, not a wall
      {5 + 1 + half - 0.05f, 3, true, true},  // centre short of the left end by less than half a width
      {5 - 1 - half + 0.05f, 3, true, true},  // past the right end by less than half a width
      {5 - 1 - half - 0.05f, 3, false, true},
      {5 + 1 + half + 0.05f, 2.49f, false, false},
  };
  RunSession s({"run/flat.tmx", "run/final.tmx"});
  s.ch()->body->SetTransform(b2Vec2(5, 3), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ox) + ", " + std::to_string(c.oy));
    b2BodyDef def;
    def.position.Set(c.ox, c.oy);
    b2Body* b = s.game->world->CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(1, 0.5f);
    b->CreateFixture(&box, 0);
    EXPECT_EQ(s.ch()->isHitObstacleVertical(b), c.vertical);
    EXPECT_EQ(s.ch()->isHitObstacleHorizontal(b), c.horizontal);
    s.game->world->DestroyBody(b);
  }
}

TEST(RunCharacter, JetAndFadeEndInTheFrameAfterAHaltOrDeath) {
  struct Case {
    bool jet;
    bool halt;  // else death
  };
  for (const Case& c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    SCOPED_TRACE(std::string(c.jet ? "jet" : "fade") + (c.halt ? " halted" : " dead"));
    RunSession s({"run/flat.tmx", "run/final.tmx"});
    s.step(3);
    if (c.jet) s.ch()->jetStart();
    else s.ch()->fadeIn();
    s.step();
    ASSERT_TRUE(c.jet ? s.ch()->isJetting : s.ch()->isFading);
    (c.halt ? s.ch()->isHalted : s.ch()->isDead) = true;
    s.step();
    EXPECT_FALSE(s.ch()->isJetting);
    EXPECT_FALSE(s.ch()->isFading);
    EXPECT_FLOAT_EQ(s.ch()->body->GetGravityScale(), 10);
  }
}

// Each ability end to end: its item in an ability chunk, the halt, its touch behaviour, and its
// removal when the next (plain) chunk is entered.
TEST(RunAbilities, EachAbilityFromItemToEjection) {
  struct Case {
    int code;
    const char* text;    // shown when the item is eaten
    const char* sound;   // played on a touch, or null
    std::function<void(RunSession&)> use;  // after the halt, on the ability chunk's ground
    std::function<void(RunSession&)> beforeRemoval;
  };
  const Case cases[] = {
      {2, "Touch screen countinuosly\nto jump on the air", "raw/187024_jump2.wav",
       [](RunSession& s) {
         for (int i = 0; i < 3; ++i) {
           press(s);
           EXPECT_NEAR(vy(s), afterOneStep(24), 1e-3);
           release(s);
           s.step(3);
         }
       },
       nullptr},
      {3, "Touch to change gravity", "raw/220181_beep1.wav",
       [](RunSession& s) {
         press(s);
         EXPECT_FLOAT_EQ(s.game->world->GetGravity().y, 10);
         EXPECT_TRUE(s.ch()->isFlippedY());
         s.step(5);
         EXPECT_GT(vy(s), 0);  // falling upward while held
         release(s);
         EXPECT_FLOAT_EQ(s.game->world->GetGravity().y, -10);
         EXPECT_FALSE(s.ch()->isFlippedY());
         s.h().keyUp();  // a release while gravity is normal changes nothing
         s.step();
         EXPECT_FLOAT_EQ(s.game->world->GetGravity().y, -10);
         EXPECT_FALSE(s.ch()->isFlippedY());
       },
       nullptr},
      {4, "Touch to change fade\nmake you invicible and lighter", nullptr,
       [](RunSession& s) {
         // A spike at 2940 and a wall at 3040..3108 lie ahead.
         ASSERT_TRUE(s.stepUntil([&] { return s.x() > 2840; }));
         press(s);
         EXPECT_TRUE(s.ch()->isFading);
         EXPECT_EQ(mainMask(s), 0);
         EXPECT_EQ(s.ch()->getOpacity(), 180);
         EXPECT_FLOAT_EQ(s.ch()->body->GetGravityScale(), 0);
         ASSERT_NE(s.ch()->fadeAura, nullptr);
         EXPECT_TRUE(s.ch()->fadeAura->isVisible());
         ASSERT_TRUE(s.stepUntil([&] { return s.x() > 3150; }));
         EXPECT_GT(vy(s), 0);  // lifted
         release(s);
         EXPECT_FALSE(s.ch()->isFading);
         EXPECT_EQ(mainMask(s), 78);
         EXPECT_EQ(s.ch()->getOpacity(), 255);
         EXPECT_FLOAT_EQ(s.ch()->body->GetGravityScale(), 10);
         EXPECT_FALSE(s.ch()->fadeAura->isVisible());
         s.step(60);
         EXPECT_FALSE(s.game->isDead);
         EXPECT_NEAR(s.ch()->getPositionY(), 100, 1);  // back on the ground
       },
       nullptr},
      {5, "Tap screen to jump", nullptr,
       [](RunSession& s) {
         const float x0 = s.x();
         s.h().touchDown(zd::Vec2(300, 500));
         s.step();
         ASSERT_NE(s.ch()->blinkTarget, nullptr);
         EXPECT_FLOAT_EQ(s.ch()->blinkTarget->getPositionX(), 300 + x0 - 128);
         EXPECT_FLOAT_EQ(s.ch()->blinkTarget->getPositionY(), 500);
         EXPECT_FLOAT_EQ(s.ch()->body->GetPosition().y, 500.f / 34);
         EXPECT_FALSE(s.ch()->isVisible());
         EXPECT_EQ(mainMask(s), 0);
         s.h().touchUp(zd::Vec2(300, 500));
         s.h().touchDown(zd::Vec2(100, 900));  // a second blink is ignored
         s.step();
         EXPECT_FLOAT_EQ(s.ch()->blinkTarget->getPositionX(), 300 + x0 - 128);
         s.h().touchUp(zd::Vec2(100, 900));
         ASSERT_TRUE(s.stepUntil([&] { return !s.ch()->isBlinking; }, 120));
         EXPECT_GE(s.lastXBefore(), 300 + x0 - 128 - 6);
         EXPECT_TRUE(s.ch()->isVisible());
         EXPECT_EQ(mainMask(s), 78);
         ASSERT_TRUE(s.stepUntil([&] { return s.ch()->getPositionY() < 101; }, 120));
         s.step(10);
         EXPECT_FALSE(s.game->isDead);
       },
       nullptr},
      {6, "Touch and hold to fly\n release to fall", "raw/88461_jet.wav",
       [](RunSession& s) {
         const float y0 = s.ch()->getPositionY();
         press(s);
         EXPECT_TRUE(s.ch()->isJetting);
         EXPECT_FLOAT_EQ(s.ch()->body->GetGravityScale(), 5);
         s.step(30);
         EXPECT_GT(s.ch()->getPositionY(), y0 + 50);
         int smoke = 0;
         for (zd::Sprite* p : s.childrenOf<zd::Sprite>()) smoke += shows(p, "jet_smoke.png");
         EXPECT_GT(smoke, 5);
         release(s);
         EXPECT_FALSE(s.ch()->isJetting);
         EXPECT_FLOAT_EQ(s.ch()->body->GetGravityScale(), 10);
         s.step(62);
         smoke = 0;
         for (zd::Sprite* p : s.childrenOf<zd::Sprite>()) smoke += shows(p, "jet_smoke.png");
         EXPECT_EQ(smoke, 0);
       },
       [](RunSession& s) {
         // Held into the plain chunk: the removal ends the jet before ejecting the item.
         ASSERT_TRUE(s.stepUntil([&] { return s.x() > 4150; }));
         s.h().touchDown(kTap);
         s.step();
         ASSERT_TRUE(s.ch()->isJetting);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ability " + std::to_string(c.code));
    RunSession s({"run/flat.tmx", "run/ability_" + std::to_string(c.code) + ".tmx", "run/flat.tmx",
                  "run/final.tmx"});
    const std::string eaten = "eatitem " + std::to_string(c.code);
    ASSERT_TRUE(s.stepUntil([&] { return s.h().hasLog(eaten); }));
    EXPECT_EQ(s.game->ability, c.code);
    EXPECT_TRUE(s.ch()->isHalted);
    EXPECT_FLOAT_EQ(vx(s), 0);
    EXPECT_EQ(s.hud->tutLabel->getString(), c.text);
    s.step(10);
    EXPECT_FLOAT_EQ(vx(s), 0);  // no auto-run while halted
    const int logged = static_cast<int>(s.h().logLines().size());
    press(s);  // ignored while halted
    EXPECT_FALSE(s.ch()->isFading || s.ch()->isBlinking || s.ch()->isJetting);
    EXPECT_FLOAT_EQ(s.game->world->GetGravity().y, -10);
    EXPECT_EQ(s.ch()->jumpTimes, 0);
    for (size_t i = logged; i < s.h().logLines().size(); ++i)
      EXPECT_EQ(s.h().logLines()[i].rfind("audio: play-effect", 0), std::string::npos);
    release(s);
    s.step(41 - 12);  // 41 frames after the item was eaten
    EXPECT_TRUE(s.ch()->isHalted);
    s.step();  // 42 frames (0.7 s) after the item was eaten
    EXPECT_FALSE(s.ch()->isHalted);
    EXPECT_FLOAT_EQ(vx(s), 10);
    EXPECT_TRUE(s.ch()->isRunning);

    c.use(s);
    if (c.sound) EXPECT_TRUE(s.h().hasLog(std::string("audio: play-effect ") + c.sound));
    if (c.beforeRemoval) c.beforeRemoval(s);

    ASSERT_TRUE(s.stepUntil([&] { return s.h().hasLog("remove ability"); }));
    EXPECT_GT(s.h().findLog("pop item"), s.h().findLog("remove ability"));
    EXPECT_FALSE(s.ch()->isJetting);
    EXPECT_EQ(s.game->ability, 0);
    EXPECT_TRUE(s.ch()->isHalted);
    EXPECT_FLOAT_EQ(s.ch()->body->GetGravityScale(), 0);
    AbilityItem* ejected = nullptr;
    for (AbilityItem* it : s.childrenOf<AbilityItem>())
      if (it->getLocalZOrder() == 4) ejected = it;
    ASSERT_NE(ejected, nullptr);
    EXPECT_EQ(ejected->type, c.code);
    EXPECT_EQ(ejected->body->GetFixtureList()->GetFilterData().maskBits, 2);
    EXPECT_EQ(ejected->body->GetFixtureList()->GetFilterData().categoryBits, 8);
    EXPECT_FLOAT_EQ(ejected->body->GetLinearVelocity().x, -5);
    zd::RefPtr<zd::Node> item(ejected);
    s.h().touchUp(kTap);
    ASSERT_TRUE(s.stepUntil([&] { return s.h().hasLog("resume"); }, 30));
    EXPECT_FLOAT_EQ(vx(s), 10);
    EXPECT_FLOAT_EQ(s.ch()->body->GetGravityScale(), 10);
    // The ejected item is never eaten; the run completes.
    ASSERT_TRUE(s.stepUntil([&] { return s.result() != nullptr; }));
    EXPECT_EQ(s.h().countLog(eaten), 1);
    EXPECT_EQ(item->getParent(), nullptr);  // left behind and destroyed
    EXPECT_EQ(s.resultTitle(), "COMPLETE LEVEL");
  }
}

// A flip acts on every dynamic body, also on an item that has lain at rest long enough for its
// body to fall asleep: it falls to the ceiling, and back to the ground on the next flip.
TEST(RunAbilities, RestingItemsFollowEveryGravityFlip) {
  RunSession s({"run/flat.tmx", "run/ability_3.tmx", "run/flip_rest.tmx", "run/flat.tmx",
                "run/final.tmx"});
  ASSERT_TRUE(s.stepUntil([&] { return s.h().hasLog("eatitem 3"); }));
  ASSERT_TRUE(s.stepUntil([&] { return !s.ch()->isHalted; }, 100));
  // The air-jump item of the gravity chunk, lying on its ground ahead.
  auto restingItem = [&]() -> AbilityItem* {
    for (AbilityItem* item : s.childrenOf<AbilityItem>())
      if (item->type == 2) return item;
    return nullptr;
  };
  ASSERT_TRUE(s.stepUntil([&] { return restingItem() != nullptr; }));
  AbilityItem* item = restingItem();
  // Steps until the item's height has not changed for 120 frames in a row.
  auto restFor120Frames = [&] {
    float y = item->getPositionY();
    int still = 0;
    return s.stepUntil(
        [&] {
          const float now = item->getPositionY();
          still = now == y ? still + 1 : 0;
          y = now;
          return still >= 120;
        },
        600);
  };
  const float chunkStart = s.game->headMap->getPositionX();
  ASSERT_TRUE(restFor120Frames());
  ASSERT_TRUE(s.stepUntil([&] { return s.x() > chunkStart + 60; }));  // under the ceiling
  ASSERT_FALSE(item->body->IsAwake());
  const float onGround = item->getPositionY();
  EXPECT_NEAR(onGround, 68 + testframes::kItemW / 2, 1);

  press(s);  // flip, held
  ASSERT_FLOAT_EQ(s.game->world->GetGravity().y, 10);
  s.step(9);
  EXPECT_GT(item->getPositionY(), onGround);
  ASSERT_TRUE(restFor120Frames());
  const float onCeiling = item->getPositionY();
  EXPECT_NEAR(onCeiling, 680 - 68 - testframes::kItemW / 2, 1);
  ASSERT_FALSE(item->body->IsAwake());
  ASSERT_LT(s.x(), chunkStart + 1800 - 200);  // the character has not reached it

  release(s);  // flip back
  ASSERT_FLOAT_EQ(s.game->world->GetGravity().y, -10);
  s.step(9);
  EXPECT_LT(item->getPositionY(), onCeiling);
}

TEST(RunDeath, OneSequenceThenTheResult) {
  for (const char* chunk : {"run/wall.tmx", "run/spike.tmx"}) {
    SCOPED_TRACE(chunk);
    RunSession s({chunk, "run/final.tmx"});
    ASSERT_TRUE(s.stepUntil([&] { return s.game->isDead; }, 300));
    EXPECT_TRUE(s.ch()->isDead);
    EXPECT_FALSE(s.hud->isTouchForwarded);
    EXPECT_TRUE(shows(s.ch(), "char_die.png"));
    EXPECT_FALSE(zd::AudioEngine::getInstance()->isMusicOn());
    EXPECT_EQ(s.h().countLog("audio: play-effect raw/333785_failure.wav"), 1);
    const float y = s.ch()->getPositionY();

    // Touches are ignored now, and so are the space bar and its release.
    const int jumps = s.h().countLog(kJumpSound);
    const int stops = s.h().countLog("audio: stop-effects");
    press(s);
    release(s);
    EXPECT_EQ(s.h().countLog(kJumpSound), jumps);
    EXPECT_EQ(s.h().countLog("audio: stop-effects"), stops);
    s.h().keyDown();
    s.step();
    s.h().keyUp();
    s.step();
    EXPECT_EQ(s.h().countLog(kJumpSound), jumps);
    EXPECT_EQ(s.h().countLog("audio: stop-effects"), stops);

    s.step(47 - 4);  // frozen for 0.8 s
    EXPECT_FLOAT_EQ(vy(s), 0);
    EXPECT_FLOAT_EQ(s.ch()->getPositionY(), y);
    s.step();
    EXPECT_FLOAT_EQ(vy(s), 30);  // the hop, set after the 48th frame's step
    EXPECT_FLOAT_EQ(s.ch()->body->GetGravityScale(), 10);
    s.step(89);
    EXPECT_EQ(s.result(), nullptr);
    s.step();  // 1.5 s later
    ASSERT_NE(s.result(), nullptr);
    EXPECT_EQ(s.resultTitle(), "TRY HARDER");
    EXPECT_EQ(s.h().countLog("audio: play-effect raw/333785_failure.wav"), 1);
  }
}

TEST(RunHud, InitialTexts) {
  RunSession created({}, {}, false);
  EXPECT_EQ(created.hud->coinLabel->getString(), "25");
  EXPECT_EQ(created.hud->processLabel->getString(), "0%");
  EXPECT_EQ(created.hud->tutLabel->getString(), "Tap screen to jump");
  EXPECT_EQ(created.hud->tutBoard->getOpacity(), 250);
  EXPECT_EQ(created.hud->tutLabel->getFontFile(), "fonts/arial.ttf");
  EXPECT_EQ(created.hud->tutLabel->getParent(), created.hud->tutBoard);
}

TEST(RunHud, StartShowsTheBalanceAndCoinsShowAtOnce) {
  RunSession s({"run/coins_start.tmx", "run/final.tmx"}, {{"ncoin", "12"}});
  EXPECT_EQ(s.hud->coinLabel->getString(), "12");
  s.step(2);
  EXPECT_EQ(s.hud->coinLabel->getString(), "14");
  EXPECT_EQ(s.hud->processLabel->getString(), "0%");
}

TEST(RunHud, ASecondTutorialIsHiddenByTheFirstOnesFade) {
  RunSession s({"run/flat.tmx", "run/final.tmx"});
  s.step(250);  // the creation message has faded
  EXPECT_EQ(s.hud->tutLabel->getOpacity(), 0);
  s.hud->setTut("first");
  s.step(60);
  s.hud->setTut("second");
  EXPECT_EQ(s.hud->tutLabel->getOpacity(), 250);
  EXPECT_EQ(s.hud->tutBoard->getOpacity(), 250);
  s.step(110);  // 2.8 s after the first
  EXPECT_EQ(s.hud->tutLabel->getOpacity(), 250);
  s.step(30);  // 3.3 s after the first, 2.3 s after the second
  EXPECT_EQ(s.hud->tutLabel->getString(), "second");
  EXPECT_EQ(s.hud->tutLabel->getOpacity(), 0);
  EXPECT_EQ(s.hud->tutBoard->getOpacity(), 0);
}

TEST(RunHud, PauseStopsTheStepAndTheMusicAndResumeRestoresThem) {
  for (bool muted : {false, true}) {
    SCOPED_TRACE(muted ? "muted" : "sound on");
    RunSession s({"run/flat.tmx", "run/final.tmx"}, {{"muteon", muted ? "true" : "false"}});
    s.step(5);
    EXPECT_EQ(zd::AudioEngine::getInstance()->isMusicOn(), !muted);
    const zd::Vec2 button(0.11f * 640, 0.95f * 1136);
    s.h().touchDown(button);
    s.step();
    s.h().touchUp(button);
    s.step();
    ASSERT_NE(s.h().layer(5), nullptr);
    EXPECT_TRUE(s.h().layer(5)->isVisible());
    EXPECT_FALSE(s.game->isUpdateScheduled());
    EXPECT_FALSE(s.hud->pauseMenu->isEnabled());
    EXPECT_EQ(s.h().countLog("audio: pause-music"), muted ? 0 : 1);
    const long long steps = s.game->physicsStepCount;
    const float x = s.x();
    s.step(20);
    EXPECT_EQ(s.game->physicsStepCount, steps);
    EXPECT_EQ(s.x(), x);
    press(s);  // a tap outside the overlay's buttons still reaches the character
    release(s);
    EXPECT_EQ(s.ch()->jumpTimes, 1);
    s.hud->setNormalState();
    s.step(2);
    EXPECT_TRUE(s.game->isUpdateScheduled());
    EXPECT_GT(s.game->physicsStepCount, steps);
    EXPECT_TRUE(s.hud->pauseMenu->isEnabled());
    EXPECT_EQ(s.h().countLog("audio: resume-music"), muted ? 0 : 1);
    EXPECT_EQ(zd::AudioEngine::getInstance()->isMusicPaused(), false);
  }
}

TEST(RunCharacter, AFrameOfNoUsableSizeStillGivesAValidBody) {
  // A sheet that got a NaN, infinite or zero size past its reader must not reach Box2D as a
  // shape without area (which aborts inside the world).
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float bad : {nan, inf, 0.f, -40.f}) {
    SCOPED_TRACE(bad);
    RunSession s({"run/flat.tmx", "run/final.tmx"}, {}, false);
    for (const char* frame : {"char_run1.png", "char_run2.png", "char_run3.png"})
      zd::SpriteFrameCache::getInstance()->addSpriteFrame(
          zd::SpriteFrame::create(nullptr, zd::Rect(0, 0, 44, 64), false, zd::Vec2(),
                                  zd::Size(bad, bad)),
          frame);
    s.game->setMapList({"run/flat.tmx", "run/final.tmx"});
    s.game->startGame();
    ASSERT_NE(s.ch(), nullptr);
    for (b2Fixture* f = s.ch()->body->GetFixtureList(); f; f = f->GetNext()) {
      b2AABB box;
      f->GetShape()->ComputeAABB(&box, b2Transform(b2Vec2(0, 0), b2Rot(0)), 0);
      EXPECT_TRUE(box.IsValid());
      EXPECT_GT(box.upperBound.x - box.lowerBound.x, 0.f);
    }
    s.step(30);
    EXPECT_TRUE(std::isfinite(s.ch()->body->GetPosition().x));
  }
}

TEST(RunHud, ASecondDownWithoutAnUpEndsTheFirstPress) {
  // The earlier press is cancelled, which the HUD treats as its end: releaseChar runs for it
  // (it stops the effects, traced), then again for the second press's up.
  RunSession s({"run/flat.tmx", "run/final.tmx"});
  s.step();
  const std::string stop = "audio: stop-effects";
  int before = s.h().countLog(stop);
  s.h().touchDown(kTap);
  s.step();
  s.h().touchDown(kTap);
  s.step();
  EXPECT_EQ(s.h().countLog(stop), before + 1);
  s.h().touchUp(kTap);
  s.step();
  EXPECT_EQ(s.h().countLog(stop), before + 2);
}
