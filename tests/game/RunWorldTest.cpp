// The run's world through the real scene on the headless backend: chunk placement and object
// coordinates, streaming, the fixed step, contacts and the end of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "Classes/AbilityItem.h"
#include "Classes/B2Adapter.h"
#include "Classes/FatalObject.h"
#include "Classes/MapObject.h"
#include "Classes/ResultLayer.h"
#include "engine/Director.h"
#include "engine/KeyValueStore.h"
#include "engine/Sprite.h"
#include "engine/SpriteFrame.h"
#include "game/RunSession.h"

namespace {

using testframes::kCharW;

// Looks a body up by its centre in metres; positions in pixels are divided by 34 first. The
// tolerance of 1e-4 m, about 0.003 px, absorbs float rounding but not a step of movement, so a
// drifting body has to be found another way.
b2Body* bodyAt(RunSession& s, float x, float y) {
  for (b2Body* b : s.bodies())
    if (std::fabs(b->GetPosition().x - x) < 1e-4f && std::fabs(b->GetPosition().y - y) < 1e-4f) return b;
  return nullptr;
}

const b2Filter& filterOf(b2Body* b) { return b->GetFixtureList()->GetFilterData(); }

// Works for bodies made with SetAsBox, whose first vertex is the lower left corner (-hx, -hy);
// negating it gives the half sizes. The cast is unchecked, so a circle must not be passed.
b2Vec2 halfExtents(b2Body* b) {
  auto* box = static_cast<b2PolygonShape*>(b->GetFixtureList()->GetShape());
  return b2Vec2(-box->m_vertices[0].x, -box->m_vertices[0].y);
}

bool sortedLargestFirst(const std::vector<float>& keys) {
  return std::is_sorted(keys.begin(), keys.end(), [](float a, float b) { return a > b; });
}

// Steps until `event` holds; returns the character's x at the start of the event frame and of the
// frame before it.
struct EventFrame {
  bool happened = false;
  float xAt = 0, xBefore = 0;
};
// xBefore is moved on after a frame without the event and left alone on the event frame. With
// frame starts at 100, 102 and 104 and the event in the third frame, it returns xBefore 102 and
// xAt 104. A threshold passed at xAt but not at xBefore pins the event to its exact frame. If the
// event comes in the first frame, or not at all, both values are equal.
EventFrame stepToEvent(RunSession& s, const std::function<bool()>& event, int maxFrames = 3000) {
  EventFrame e;
  e.xBefore = s.x();
  e.happened = s.stepUntil(
      [&] {
        if (event()) return true;
        e.xBefore = s.lastXBefore();
        return false;
      },
      maxFrames);
  e.xAt = s.lastXBefore();
  return e;
}

}  // namespace

// Checks the chunk's contents kind by kind after the frames that deploy and sync them: place in
// metres, body type, size and filter bits. With no group set, Box2D lets two fixtures touch only
// if each one's mask contains the other's category, so a changed bit on one side is enough to
// switch a contact off.
TEST(RunPlacement, FirstChunkObjectsDeployAtTheirWorldPositions) {
  RunSession s({"run/place_a.tmx", "run/place_b.tmx"});
  ASSERT_NE(s.game, nullptr);
  ASSERT_NE(s.ch(), nullptr);
  // Loading creates no map bodies: only the character (the first chunk's item point is not read).
  EXPECT_EQ(s.bodies().size(), 1u);
  EXPECT_TRUE(s.childrenOf<AbilityItem>().empty());
  EXPECT_TRUE(sortedLargestFirst(s.pendingKeys()));
  EXPECT_EQ(s.game->pendingMapObjects.size(), 9u);
  EXPECT_TRUE(s.h().hasLog("mapS1offsetX 2000"));
  EXPECT_FALSE(s.h().hasLog("ogObstacle NULL"));
  EXPECT_FALSE(s.h().hasLog("ogFO NULL"));
  EXPECT_FLOAT_EQ(s.ch()->body->GetPosition().x, 100.f / 34);
  EXPECT_FLOAT_EQ(s.ch()->body->GetPosition().y, 332.f / 34);

  // The first frame deploys, and the second takes the single physics step that the saw and the
  // drifting hazard are checked against.
  s.step(2);  // every key is below 100 + 1.5 * 640 in the first frame, which steps nothing
  EXPECT_TRUE(s.game->pendingMapObjects.empty());
  // ground, obstacle, coin, spike, 2 saws, 2 fatal objects, character; kind 5 builds nothing
  EXPECT_EQ(s.bodies().size(), 9u);

  // A rectangle of 68 x 34 px with its lower left corner at (340, 68) has its centre at (374, 85),
  // which is (11, 2.5) in metres.
  b2Body* obstacle = bodyAt(s, 11, 2.5f);
  ASSERT_NE(obstacle, nullptr);
  EXPECT_EQ(obstacle->GetType(), b2_staticBody);
  EXPECT_FLOAT_EQ(halfExtents(obstacle).x, 1);
  EXPECT_FLOAT_EQ(halfExtents(obstacle).y, 0.5f);
  EXPECT_EQ(filterOf(obstacle).categoryBits, 2);
  // 137 is 128 + 8 + 1. Category 4, which the saw, the spike and the still hazard below carry, is
  // not in it, so they do not collide with the obstacle even where their own mask is 3.
  EXPECT_EQ(filterOf(obstacle).maskBits, 137);
  EXPECT_EQ(b2a::userNode(obstacle), nullptr);

  b2Body* saw = bodyAt(s, 5, 3);
  ASSERT_NE(saw, nullptr);
  EXPECT_EQ(saw->GetType(), b2_kinematicBody);
  EXPECT_FLOAT_EQ(saw->GetAngularVelocity(), 3);
  EXPECT_FLOAT_EQ(saw->GetFixtureList()->GetShape()->m_radius, testframes::kSawW / 2 / 34);
  EXPECT_EQ(filterOf(saw).categoryBits, 4);
  EXPECT_EQ(filterOf(saw).maskBits, 1);
  ASSERT_NE(b2a::userNode(saw), nullptr);
  // The sync turned the sprite by minus the body angle (one step of 3 rad/s).
  EXPECT_NEAR(b2a::userNode(saw)->getRotation(), -(saw->GetAngle() * 57.29578f), 1e-4);
  // Without a turn the rotation check above would hold with zero on both sides. One step at 3
  // rad/s gives 0.05 rad, about 2.9 degrees.
  EXPECT_GT(saw->GetAngle(), 0);

  // A fractional x of 64.9 in "FatalObject1" reads as 64.
  EXPECT_NE(bodyAt(s, 64.f / 34, 150.f / 34), nullptr);

  // The coin sits at the centre of its 40 x 40 rectangle at (0, 0), radius from the frame.
  b2Body* coin = bodyAt(s, 20.f / 34, 20.f / 34);
  ASSERT_NE(coin, nullptr);
  EXPECT_EQ(coin->GetType(), b2_staticBody);
  // Half the 30 px frame over 34 is 0.441, so the size comes from the sprite frame and not from
  // the 40 px rectangle, which would give 0.588.
  EXPECT_NEAR(coin->GetFixtureList()->GetShape()->m_radius, 0.441f, 1e-3);
  EXPECT_EQ(filterOf(coin).categoryBits, 64);
  EXPECT_EQ(filterOf(coin).maskBits, 1);
  ASSERT_NE(b2a::userNode(coin), nullptr);
  EXPECT_FLOAT_EQ(b2a::userNode(coin)->getPositionX(), coin->GetPosition().x * 34);

  b2Body* spike = bodyAt(s, 517.f / 34, 85.f / 34);
  ASSERT_NE(spike, nullptr);
  EXPECT_EQ(filterOf(spike).categoryBits, 4);
  EXPECT_EQ(filterOf(spike).maskBits, 1);
  EXPECT_EQ(b2a::userNode(spike), nullptr);

  b2Body* still = bodyAt(s, 700.f / 34, 100.f / 34);
  ASSERT_NE(still, nullptr);
  auto* fo = dynamic_cast<FatalObject*>(b2a::userNode(still));
  ASSERT_NE(fo, nullptr);
  EXPECT_EQ(fo->type, 7);
  EXPECT_EQ(still->GetType(), b2_staticBody);
  EXPECT_FLOAT_EQ(halfExtents(still).x, testframes::kBatW / 2 / 34);
  EXPECT_FLOAT_EQ(halfExtents(still).y, testframes::kBatH / 2 / 34);
  EXPECT_EQ(filterOf(still).categoryBits, 4);
  EXPECT_EQ(filterOf(still).maskBits, 3);
  EXPECT_EQ(fo->getNumberOfRunningActions(), 1u);  // its endless frame cycle
  EXPECT_EQ(fo->getLocalZOrder(), 3);

  // The drifting one moved one step at -68 px/s = -2 m/s.
  FatalObject* drifting = nullptr;
  for (FatalObject* f : s.childrenOf<FatalObject>())
    if (f->type == 8) drifting = f;
  ASSERT_NE(drifting, nullptr);
  EXPECT_EQ(drifting->body->GetType(), b2_dynamicBody);
  EXPECT_FLOAT_EQ(drifting->body->GetLinearVelocity().x, -2);
  EXPECT_FLOAT_EQ(drifting->body->GetAngularVelocity(), 0);
  EXPECT_FLOAT_EQ(drifting->body->GetGravityScale(), 0);
  EXPECT_NEAR(drifting->body->GetPosition().x, 800.f / 34 - 2.f / 60, 1e-5);
}

TEST(RunPlacement, ChainedChunkStartsWhereTheFirstEnds) {
  RunSession s({"run/place_a.tmx", "run/place_b.tmx"});
  // Drops the lines from loading the first chunk, so the counts below belong to the second.
  s.h().clearLog();
  EventFrame chain = stepToEvent(s, [&] { return s.game->mapIndex == 1; });
  ASSERT_TRUE(chain.happened);
  // The next chunk is loaded once the character is less than 1.5 view widths (960 px) from the end
  // of the current one: past x 1080 for a 2040 px chunk.
  EXPECT_GT(chain.xAt, 2040 - 960);
  EXPECT_LE(chain.xBefore, 2040 - 960);
  EXPECT_FLOAT_EQ(s.game->headMap->getPositionX(), 2040);
  EXPECT_FLOAT_EQ(s.game->headMap->getPositionY(), 0);
  EXPECT_EQ(s.game->headMap->getLocalZOrder(), -1);
  EXPECT_EQ(s.game->headMapType, -1);
  EXPECT_EQ(s.game->previousMapType, 0);
  EXPECT_FLOAT_EQ(s.game->endPointX, 2040 + 1800);
  EXPECT_TRUE(sortedLargestFirst(s.pendingKeys()));
  // The second chunk lacks three groups; each is logged once.
  EXPECT_EQ(s.h().countLog("ogCoin NULL"), 1);
  EXPECT_EQ(s.h().countLog("ogFatal NULL"), 1);
  EXPECT_EQ(s.h().countLog("ogFO NULL"), 1);
  EXPECT_EQ(s.h().countLog("mapS1offsetX 2000"), 1);
  // Its item is a live body at once, at the point plus the chunk origin.
  auto items = s.childrenOf<AbilityItem>();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->type, 3);
  EXPECT_EQ(items[0]->getTag(), 4);
  EXPECT_EQ(items[0]->getLocalZOrder(), 3);
  EXPECT_NEAR(items[0]->body->GetPosition().x, 2440.f / 34, 1e-4);

  // The second chunk's obstacle at chunk position (340, 68) deploys at world (2380, 68).
  ASSERT_TRUE(s.stepUntil([&] { return bodyAt(s, (2380.f + 34) / 34, 2.5f) != nullptr; }));
  // The key is the left edge less half the width: 2380 - 34 = 2346, so the obstacle appears once x
  // passes 1386. Its body centre is 34 px to the right of that edge, at 2414.
  EXPECT_GT(s.lastXBefore() + 960, 2380 - 34);
}

TEST(RunStreaming, DeploysOnlyWhenTheKeyIsBelowTheViewAhead) {
  RunSession s({"run/stream.tmx", "run/flat.tmx", "run/final.tmx"});
  const float key = 1500 - 40 / 2.f;
  // Stops a little short, at x above 510, so that the description is still pending and the two
  // exact positions can be set by hand.
  ASSERT_TRUE(s.stepUntil([&] { return s.x() + 960 > key - 10; }));
  const size_t pending = s.game->pendingMapObjects.size();
  ASSERT_EQ(s.pendingKeys().back(), key);
  // At x 520 the view ahead ends at 1480, equal to the key; the comparison is strict, so nothing
  // deploys. These values are exact in a float.
  s.ch()->setPositionX(key - 960);  // the key equals x + 1.5 W exactly
  s.step();
  EXPECT_EQ(s.game->pendingMapObjects.size(), pending);
  // Set again because a frame has run since. A quarter pixel further, the key 1480 is below
  // 1480.25 and one description deploys.
  s.ch()->setPositionX(key - 960 + 0.25f);
  s.step();
  EXPECT_EQ(s.game->pendingMapObjects.size(), pending - 1);

  // Two descriptions with the same key deploy in the same frame.
  ASSERT_EQ(s.pendingKeys(), (std::vector<float>{1680, 1680}));
  ASSERT_TRUE(s.stepUntil([&] { return s.game->pendingMapObjects.size() < 2; }));
  EXPECT_TRUE(s.game->pendingMapObjects.empty());
  EXPECT_GT(s.lastXBefore() + 960, 1680);
}

TEST(RunStreaming, ChainDropAndAbilityEndFireOnTheirFrames) {
  RunSession s({"run/stream.tmx", "run/ability_2.tmx", "run/flat.tmx", "run/final.tmx"});
  zd::RefPtr<zd::Node> first(s.game->headMap);
  EventFrame chain = stepToEvent(s, [&] { return s.game->mapIndex == 1; });
  ASSERT_TRUE(chain.happened);
  EXPECT_GT(chain.xAt, 2040 - 960);
  EXPECT_LE(chain.xBefore, 2040 - 960);
  EXPECT_EQ(s.game->previousMap, first.get());

  EventFrame drop = stepToEvent(s, [&] { return s.game->previousMap == nullptr; });
  ASSERT_TRUE(drop.happened);
  // The old map is dropped one view width (640 px) past the seam, at x 2680, well after the next
  // chunk came in.
  EXPECT_GT(drop.xAt, 2040 + 640);
  EXPECT_LE(drop.xBefore, 2040 + 640);
  EXPECT_EQ(first->getParent(), nullptr);

  EventFrame end = stepToEvent(s, [&] { return s.h().hasLog("remove ability"); });
  ASSERT_TRUE(end.happened);
  EXPECT_EQ(s.game->mapIndex, 2);
  // The third chunk starts at 2 x 2040 = 4080, and the ability ends 136 px into it, past x 4216.
  EXPECT_GT(end.xAt, 4080 + 4 * 34);
  EXPECT_LE(end.xBefore, 4080 + 4 * 34);
  EXPECT_EQ(s.game->ability, 0);
  EXPECT_EQ(s.game->lastAbility, 2);
  // The ability is not ended twice.
  s.step(60);
  EXPECT_EQ(s.h().countLog("remove ability"), 1);
}

TEST(RunStreaming, BodiesBehindTheCharacterAreDestroyedWithTheirNodes) {
  RunSession s({"run/stream.tmx", "run/flat.tmx", "run/final.tmx"});
  // A resting hazard (dynamic, W behind) and a coin (static, right edge W / 2 behind).
  ASSERT_TRUE(s.stepUntil([&] { return s.game->pendingMapObjects.size() == 2; }));
  auto fos = s.childrenOf<FatalObject>();
  ASSERT_EQ(fos.size(), 1u);
  // The reference keeps the node readable after the scene removes it; the body has no such
  // protection, so its position is copied now.
  zd::RefPtr<zd::Node> hazard(fos[0]);
  const float hazardX = fos[0]->body->GetPosition().x * 34;
  zd::RefPtr<zd::Node> coin;
  float coinEdge = 0;
  for (b2Body* b : s.bodies())
    if (b->GetFixtureList()->GetFilterData().categoryBits == 64) {
      coin.reset(b2a::userNode(b));
      coinEdge = b->GetPosition().x * 34 + b->GetFixtureList()->GetShape()->m_radius * 34;
    }
  ASSERT_TRUE(coin);
  auto bodyOf = [&](zd::Node* node) {
    for (b2Body* b : s.bodies())
      if (b2a::userNode(b) == node) return true;
    return false;
  };

  EventFrame gone = stepToEvent(s, [&] { return hazard->getParent() == nullptr; });
  ASSERT_TRUE(gone.happened);
  // The resting hazard goes when its centre is more than 640 px behind; the coin further down is
  // judged by its right edge and 320 px.
  EXPECT_LT(hazardX, gone.xAt - 640);
  EXPECT_GE(hazardX, gone.xBefore - 640);
  EXPECT_FALSE(bodyOf(hazard.get()));
  EXPECT_TRUE(bodyOf(coin.get()));

  EventFrame coinGone = stepToEvent(s, [&] { return coin->getParent() == nullptr; });
  ASSERT_TRUE(coinGone.happened);
  EXPECT_LT(coinEdge + 320, coinGone.xAt);
  EXPECT_GE(coinEdge + 320, coinGone.xBefore);
  EXPECT_FALSE(bodyOf(coin.get()));

  // The first chunk's ground (a 2040-wide box) goes once its right edge is W / 2 behind.
  const float groundCentre = 1020.f / 34;
  EventFrame ground = stepToEvent(s, [&] { return bodyAt(s, groundCentre, 1) == nullptr; });
  ASSERT_TRUE(ground.happened);
  EXPECT_GT(ground.xAt, 2040 + 320);
  EXPECT_LE(ground.xBefore, 2040 + 320);
}

// The scene keeps track of which bodies it has already shown: one made after the newest it knew
// was destroyed (Box2D hands the freed memory to the next body) is still shown from its first
// frame, static or moving.
TEST(RunStreaming, ABodyMadeAfterTheNewestOneWasDestroyedIsShown) {
  RunSession s({"run/stream.tmx", "run/flat.tmx", "run/final.tmx"});
  s.step(2);
  for (b2BodyType type : {b2_staticBody, b2_kinematicBody}) {
    SCOPED_TRACE(type == b2_staticBody ? "static" : "kinematic");
    auto make = [&](float x) {
      zd::Sprite* sprite = zd::Sprite::createWithSpriteFrameName("coin.png");
      s.game->addChild(sprite, 3);
      b2BodyDef def;
      def.type = type;
      def.position.Set((s.x() + x) / 34, 5);
      b2a::setUserNode(def, sprite);
      b2Body* b = s.game->world->CreateBody(&def);
      b2CircleShape circle;
      circle.m_radius = 0.4f;
      b2FixtureDef fix;
      fix.shape = &circle;
      // With an empty mask it touches nothing, so the character's run is undisturbed and no
      // contact removes the sprite.
      fix.filter.maskBits = 0;
      b->CreateFixture(&fix);
      return b;
    };
    b2Body* first = make(300);
    s.step();
    EXPECT_EQ(b2a::userNode(first)->getPositionX(), first->GetPosition().x * 34);
    // Queued bodies are destroyed during a frame, so the step has to come before the second body
    // is made for its memory to be free again.
    s.game->trashBodies.push_back(first);
    s.step();
    b2Body* second = make(400);
    zd::Node* node = b2a::userNode(second);
    s.step();
    EXPECT_EQ(node->getPositionX(), second->GetPosition().x * 34);
    // 5 m is 170 px. The sprite was not positioned by hand, so a matching position shows that the
    // sync reached it.
    EXPECT_EQ(node->getPositionY(), 5 * 34);
    s.game->trashBodies.push_back(second);
    s.step();
  }
}

TEST(RunPhysics, FixedStepsPerFrame) {
  struct Case {
    std::vector<float> frames;
    std::vector<long long> steps;  // steps taken in each frame
  };
  const float T = 1.0f / 60;
  // The expected counts fit a step taken only when more than 1/60 s has gathered. A first frame of
  // exactly T steps nothing and leaves T over; the next brings it to 2T and takes one. Three
  // halves gather 0.5T, T and 1.5T, which gives 0, 0 and 1 steps.
  const Case cases[] = {
      {{T, T, T, T}, {0, 1, 1, 1}},
      {{0.05f}, {2}},
      {{0.05f, T}, {2, 1}},
      {{T / 2, T / 2, T / 2}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    RunSession s({"run/flat.tmx", "run/final.tmx"});
    for (size_t i = 0; i < c.frames.size(); ++i) {
      long long before = s.game->physicsStepCount;
      s.stepDt(c.frames[i]);
      EXPECT_EQ(s.game->physicsStepCount - before, c.steps[i]) << "frame " << i << " of " << c.frames.size();
    }
    // 0.05 less two steps leaves a shade under 1/60 in float. Neighbouring floats here lie about
    // 1.9e-9 apart, so the tolerance tells this remainder from a full step.
    if (c.frames.size() == 1) {
      EXPECT_NEAR(s.game->physicsTimeAccumulator, 0.0166666657, 1e-9);
    }
  }
}

TEST(RunPhysics, CameraHoldsTheCharacterAtOneFifthOfTheView) {
  RunSession s({"run/flat.tmx", "run/final.tmx"});
  s.step(5);
  EXPECT_EQ(s.game->getPositionX(), 0);  // not yet past the anchor at x = 128... once past:
  ASSERT_TRUE(s.stepUntil([&] { return s.x() > 400; }));
  // The layer moves left as the character moves right: at x 400 it stands at -272, keeping the
  // character at 128, a fifth of 640.
  EXPECT_FLOAT_EQ(s.game->getPositionX(), 128 - s.x());
  EXPECT_FLOAT_EQ(s.game->getPositionY(), 0);
}

TEST(RunContacts, LandingWallAndHazard) {
  struct Case {
    const char* chunk;
    bool wall, fatal;
  };
  for (const Case& c : {Case{"run/air_start.tmx", false, false}, Case{"run/wall.tmx", true, false},
                        Case{"run/spike.tmx", false, true}}) {
    SCOPED_TRACE(c.chunk);
    RunSession s({c.chunk, "run/final.tmx"});
    s.ch()->jumpTimes = 1;  // landing resets it
    ASSERT_TRUE(s.stepUntil([&] { return s.ch()->jumpTimes == 0 || s.game->isDead; }, 300));
    // Not asserted, because the air_start case is expected to reach the limit without a death.
    s.stepUntil([&] { return s.game->isDead; }, 120);
    EXPECT_EQ(s.game->isHitWall, c.wall);
    EXPECT_EQ(s.game->isHitFatal, c.fatal);
    EXPECT_EQ(s.game->isDead, c.wall || c.fatal);
  }
}

TEST(RunContacts, CoinsCountOncePerCoinAcrossTheStepsOfAFrame) {
  RunSession s({"run/coins_start.tmx", "run/final.tmx"}, {{"ncoin", "7"}});
  // One frame of two steps; both coins overlap the character in both steps.
  s.stepDt(0.05f);
  // 0.05 s is two steps in a first frame. Starting from 7, two coins give 9; counting each coin in
  // both steps would give 11.
  EXPECT_EQ(s.game->physicsStepCount, 2);
  EXPECT_EQ(s.game->coinCount, 9);
  EXPECT_EQ(s.hud->coinLabel->getString(), "9");
  EXPECT_TRUE(s.game->trashBodies.empty());
  EXPECT_TRUE(s.childrenOf<zd::Sprite>().size() == 1u);  // only the character is left
  s.step(10);
  EXPECT_EQ(s.game->coinCount, 9);
}

TEST(RunContacts, DeadCharacterFallsThroughBlocksButEatsCoins) {
  RunSession s({"run/deathfall.tmx", "run/final.tmx"});
  ASSERT_TRUE(s.stepUntil([&] { return s.game->isDead; }, 300));
  EXPECT_EQ(s.game->coinCount, 0);
  ASSERT_TRUE(s.stepUntil([&] { return s.ch()->getPositionY() < 0; }, 600));
  EXPECT_EQ(s.game->coinCount, 3);
}

TEST(RunEnd, EndTriggerThenCompletionOnceThenResultAfterTwoSeconds) {
  RunSession s({"run/end_only.tmx"});
  EXPECT_FLOAT_EQ(s.game->endPointX, 1000);
  ASSERT_TRUE(s.stepUntil([&] { return s.x() > 300; }));
  // Set directly, without an item, so that a jet is running when the trigger is reached and its
  // release can be observed.
  s.game->ability = 6;
  s.h().touchDown(zd::Vec2(300, 300));  // the jet fires into the end trigger
  s.step();
  ASSERT_TRUE(s.ch()->isJetting);
  // The end conditions read the character's x after the frame's physics steps.
  EventFrame trigger = stepToEvent(s, [&] { return s.game->isEndReached; });
  ASSERT_TRUE(trigger.happened);
  // The trigger lies at 207 + 128 = 335. The x after the frame is compared because the check
  // follows the physics; the x at its start must still be at or below 335.
  EXPECT_GT(s.x(), 207 + 128);
  EXPECT_LE(trigger.xAt, 207 + 128);
  EXPECT_FALSE(s.hud->isTouchForwarded);
  EXPECT_TRUE(s.game->isViewFrozen);
  EXPECT_FALSE(s.ch()->isJetting);  // the ability was released
  EXPECT_EQ(s.game->ability, 6);
  const float frozenX = s.game->getPositionX();

  EventFrame done = stepToEvent(s, [&] { return s.game->isCompleted; });
  ASSERT_TRUE(done.happened);
  EXPECT_GE(s.x(), 1000);
  EXPECT_EQ(s.game->getPositionX(), frozenX);
  EXPECT_EQ(s.game->mapIndex, 0);  // a one-chunk level never chains
  // Two seconds are 120 frames: the overlay must be absent for 119 and there on the next.
  for (int i = 0; i < 119; ++i) {
    s.step();
    ASSERT_EQ(s.result(), nullptr) << "frame " << i + 1 << " after completion";
  }
  s.step();
  ASSERT_NE(s.result(), nullptr);
  EXPECT_EQ(s.resultTitle(), "COMPLETE LEVEL");
  EXPECT_EQ(s.hud->tutLabel->getString(), "LEVEL COMPLETED");
  EXPECT_EQ(s.h().countLog("complete game"), 1);
  EXPECT_FALSE(s.game->isUpdateScheduled());
}

TEST(RunEnd, ADeathDuringCompletionKeepsOneResult) {
  RunSession s({"run/end_only.tmx"});
  ASSERT_TRUE(s.stepUntil([&] { return s.game->isCompleted; }));
  // The flag is set by hand after completion. The 200 frames that follow outlast the two-second
  // delay, so a second result would have had time to appear.
  s.game->isHitFatal = true;
  s.step();
  EXPECT_TRUE(s.game->isDead);
  s.step(200);
  int results = 0;
  for (zd::Node* n : s.h().scene()->getChildren()) results += n->getTag() == 4;
  EXPECT_EQ(results, 1);
  EXPECT_EQ(s.resultTitle(), "COMPLETE LEVEL");
  EXPECT_EQ(s.h().countLog("ngame 1"), 1);
}

TEST(RunEnd, BothHitFlagsInOneFrameGiveOneDeath) {
  RunSession s({"run/flat.tmx", "run/final.tmx"});
  s.step(3);
  // Both flags are raised before the same frame, as when a wall and a hazard are touched together.
  // One failure sound and one counted game show that the death ran once.
  s.game->isHitWall = true;
  s.game->isHitFatal = true;
  s.step();
  EXPECT_TRUE(s.game->isDead);
  s.step(200);
  EXPECT_EQ(s.h().countLog("audio: play-effect raw/333785_failure.wav"), 1);
  EXPECT_EQ(s.resultTitle(), "TRY HARDER");
  EXPECT_EQ(s.h().countLog("ngame 1"), 1);
}

TEST(RunEnd, GameCountAndInterstitialRule) {
  struct Case {
    int ngameBefore;
    bool item4owned;
    bool ad;
  };
  // The advert follows the new count: 2, 6 and 10 show one, 1 and 3 do not, which fits every
  // fourth run starting with the second. With item4owned, count 2 shows none either.
  for (const Case& c : {Case{0, false, false}, Case{1, false, true}, Case{2, false, false},
                        Case{5, false, true}, Case{1, true, false}, Case{9, false, true}}) {
    SCOPED_TRACE("ngame " + std::to_string(c.ngameBefore) + (c.item4owned ? " item4owned" : ""));
    RunSession s({"run/spike.tmx", "run/final.tmx"}, {{"ngame", std::to_string(c.ngameBefore)}, {"item4owned", c.item4owned ? "true" : "false"}});
    // The count is raised and stored as the run starts, before the first frame.
    EXPECT_EQ(s.h().store().getInt("ngame"), c.ngameBefore + 1);
    ASSERT_TRUE(s.stepUntil([&] { return s.result() != nullptr; }, 600));
    EXPECT_TRUE(s.h().hasLog("ngame " + std::to_string(c.ngameBefore + 1)));
    EXPECT_EQ(s.h().hasLog("load ad"), c.ad);
    EXPECT_EQ(s.h().hasLog("ads: show gameover"), c.ad);
  }
}

TEST(RunEnd, ResultStoresTheBalanceAndRunsTheMusicAgainOnRetry) {
  RunSession s({"run/coins_start.tmx", "run/spike.tmx"}, {{"ncoin", "3"}});
  ASSERT_TRUE(s.stepUntil([&] { return s.result() != nullptr; }, 2000));
  EXPECT_EQ(s.h().store().getInt("ncoin"), 5);
  auto* r = dynamic_cast<ResultLayer*>(s.result());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->musicName, "raw/335361_bgmusic3.wav");
  EXPECT_EQ(r->getLocalZOrder(), 3);
}

TEST(RunFailures, BadLevelDataEndsTheRunWithOneLine) {
  struct Case {
    std::vector<std::string> maps;
    std::string line;
    bool started;  // the character exists and runs
  };
  const Case cases[] = {
      {{"run/missing.tmx"}, "loadTilemaps: chunk run/missing.tmx cannot be loaded; the run ends here", false},
      {{"run/no_character.tmx"}, "loadTilemaps: chunk run/no_character.tmx has no Character group; the run ends here", false},
      {{"run/flat.tmx"},
       "loadNextMap: run/flat.tmx is the last chunk of the level but not a final chunk (maptype 0); the run ends here",
       true},
      {{"run/flat.tmx", "run/nowhere.tmx"}, "loadTilemaps: chunk run/nowhere.tmx cannot be loaded; the run ends here", true},
      // Over a limit of the map as a whole, or a number the physics cannot take: refused.
      {{"run/too_many_tiles.tmx"}, "loadTilemaps: chunk run/too_many_tiles.tmx cannot be loaded; the run ends here", false},
      {{"run/flat.tmx", "run/absurd_velocity.tmx"}, "loadTilemaps: chunk run/absurd_velocity.tmx cannot be loaded; the run ends here", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RunSession s(c.maps);
    // A failure in the first chunk's load leaves no character, while the other cases fail during
    // the run; the result has to come either way.
    EXPECT_EQ(s.ch() != nullptr, c.started);
    ASSERT_TRUE(s.stepUntil([&] { return s.result() != nullptr; }, 1000));
    EXPECT_EQ(s.h().countLog(c.line), 1);
    EXPECT_EQ(s.resultTitle(), "TRY HARDER");
    s.step(100);
    EXPECT_EQ(s.h().countLog(c.line), 1);
  }
}

TEST(RunFailures, AnEmptyListDoesNotStart) {
  RunSession s({});
  EXPECT_TRUE(s.h().hasLog("startGame: the map list is empty; the run does not start"));
  EXPECT_FALSE(s.game->isUpdateScheduled());
  // A press and release with no run must not start one or bring up a result.
  s.h().touchDown(zd::Vec2(300, 300));
  s.step(5);
  s.h().touchUp(zd::Vec2(300, 300));
  s.step(5);
  EXPECT_EQ(s.result(), nullptr);
  EXPECT_EQ(s.ch(), nullptr);
}
