/*
 * Turns Box2D contacts into events of the run. BeginContact handles the moment the character meets
 * an obstacle, as a landing or a wall hit; PreSolve handles hazards, items and coins, and cancels
 * their physical response so that the character passes through. Results go to the scene as flags,
 * calls and bodies queued in trashBodies.
 */
#include "Classes/ZPDContactListener.h"

#include <algorithm>

#include "Classes/AbilityItem.h"
#include "Classes/B2Adapter.h"
#include "Classes/GameScene.h"
#include "Classes/MainChar.h"

using namespace zd_phys;

bool ZPDContactListener::hasBodies(b2Contact* contact) {
  return contact->GetFixtureA()->GetBody() && contact->GetFixtureB()->GetBody();
}

// Box2D does not promise which fixture is A and which is B, so both sides are tried. Bodies
// without a node never match.
bool ZPDContactListener::test1(b2Contact* contact, int tag) {
  zd::Node* a = b2a::userNode(contact->GetFixtureA()->GetBody());
  if (a && a->getTag() == tag) return true;
  zd::Node* b = b2a::userNode(contact->GetFixtureB()->GetBody());
  return b && b->getTag() == tag;
}

// Compares the whole category, not single bits, which works because every fixture carries exactly
// one.
bool ZPDContactListener::test1Bitmask(b2Contact* contact, uint16_t bits) {
  return contact->GetFixtureA()->GetFilterData().categoryBits == bits ||
         contact->GetFixtureB()->GetFilterData().categoryBits == bits;
}

b2Body* ZPDContactListener::getBodybyBitmask(b2Contact* contact, uint16_t bits) {
  if (contact->GetFixtureA()->GetFilterData().categoryBits == bits)
    return contact->GetFixtureA()->GetBody();
  if (contact->GetFixtureB()->GetFilterData().categoryBits == bits)
    return contact->GetFixtureB()->GetBody();
  return nullptr;
}

void ZPDContactListener::BeginContact(b2Contact* contact) {
  if (!contact->IsTouching() || !hasBodies(contact)) return;
  if (test1Bitmask(contact, CharacterBit) && test1Bitmask(contact, ObstacleBit)) {
    b2Body* obstacle = getBodybyBitmask(contact, ObstacleBit);
    MainChar* c = scene->mainChar;
    if (!c) return;
    // The two tests are independent, so a single contact can count as both a landing and a wall
    // hit.
    if (c->isHitObstacleVertical(obstacle)) c->hitGround();
    if (c->isHitObstacleHorizontal(obstacle)) scene->isHitWall = true;
  }
}

void ZPDContactListener::EndContact(b2Contact*) {}

// Box2D calls this in every step while the fixtures touch, and SetEnabled(false) lasts for one
// step only, so each branch disables the contact again every time.
void ZPDContactListener::PreSolve(b2Contact* contact, const b2Manifold*) {
  if (!contact->IsTouching() || !hasBodies(contact)) return;
  auto queued = [this](b2Body* b) {
    return std::find(scene->trashBodies.begin(), scene->trashBodies.end(), b) != scene->trashBodies.end();
  };
  // A dead character falls through everything.
  if (scene->isDead && test1(contact, CharacterTag)) contact->SetEnabled(false);
  // Hazards.
  if (test1Bitmask(contact, HazardBit) && test1(contact, CharacterTag)) {
    scene->isHitFatal = true;
    contact->SetEnabled(false);
  }
  // Items: each eaten once, however many steps it is touched in.
  if (test1Bitmask(contact, CharacterBit) && test1Bitmask(contact, ItemBit)) {
    b2Body* item = getBodybyBitmask(contact, ItemBit);
    if (!queued(item)) {
      // The world is locked during callbacks and a body cannot be destroyed here, so it is queued.
      // The queue also marks it as already eaten.
      scene->trashBodies.push_back(item);
      if (auto* node = dynamic_cast<AbilityItem*>(b2a::userNode(item))) scene->eatItem(node->type);
    }
    contact->SetEnabled(false);
  }
  // Coins, the same way.
  if (test1Bitmask(contact, CharacterBit) && test1Bitmask(contact, CoinBit)) {
    b2Body* coin = getBodybyBitmask(contact, CoinBit);
    if (!queued(coin)) {
      scene->trashBodies.push_back(coin);
      scene->eatCoin();
    }
    contact->SetEnabled(false);
  }
}

void ZPDContactListener::PostSolve(b2Contact*, const b2ContactImpulse*) {}
