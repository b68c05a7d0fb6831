/*
 * Drives the player's sprite through the velocity, gravity scale and collision mask of its Box2D
 * body. Building it sets up the body, the ring sensor and the animations and starts the run; a
 * per-frame step then applies the jet and fade forces and ends a blink. An ability raises a flag
 * and alters the body when it begins, and its counterpart restores what it altered. Whatever stops
 * the run animation also clears isRunning, so that the next landing can start it again.
 */
#include "Classes/MainChar.h"

#include <cstdio>
#include <vector>

#include "Classes/B2Adapter.h"
#include "engine/SpriteFrame.h"

using namespace zd_phys;

namespace {
constexpr float kRunSpeed = 10.f;     // m/s
constexpr float kJumpSpeed = 30.f;    // m/s
constexpr float kAirJumpSpeed = 24.f; // m/s
constexpr float kGravityScale = 10.f;
constexpr float kJetGravityScale = 5.f;
constexpr float kJetImpulse = 180.f;  // N s
constexpr float kJetForce = 1200.f;   // N
constexpr float kFadeLift = 200.f;    // N
constexpr float kSensorExtra = 1.5f;  // m beyond half the width
constexpr float kSmokeInterval = 0.04f;
const char* const kSmokeTimer = "spawnSmoke";

// A repeating animation of the frames `pattern` % n for n in [first, last].
zd::RepeatForever* makeAnimation(const char* pattern, int first, int last, float delay) {
  std::vector<zd::SpriteFrame*> frames;
  for (int n = first; n <= last; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, pattern, n);
    // A frame missing from the cache is skipped, which shortens the cycle instead of leaving a
    // null entry in it.
    if (zd::SpriteFrame* f = zd::SpriteFrameCache::getInstance()->getSpriteFrameByName(name))
      frames.push_back(f);
  }
  auto* anim = zd::RepeatForever::create(
      zd::Animate::create(zd::Animation::createWithSpriteFrames(frames, delay)));
  // The extra reference keeps the action alive after it is stopped, so the same object can be run
  // again; the destructor gives it back.
  anim->retain();
  return anim;
}
}  // namespace

MainChar* MainChar::create(b2World* world, const zd::Vec2& position) {
  auto* c = new MainChar();
  c->setPosition(position);
  c->setTag(CharacterTag);
  if (!c->initObject(world, "char_run1.png")) {
    return nullptr;  // already marked for deferred release by GameObject::initObject
  }
  return c;
}

MainChar::~MainChar() {
  if (runAnimation) runAnimation->release();
  if (chargeAnimation) chargeAnimation->release();
  if (jetAnimation) jetAnimation->release();
}

bool MainChar::initObject(b2World* w, const std::string& frameName) {
  GameObject::initObject(w, frameName);
  const zd::Size size = getContentSize();

  // Fades and blinks set the live mask to 0, and fadeOut and blink restore it from this copy.
  normalMask = CharacterMask;
  buildBoxBody(b2_dynamicBody, CharacterBit, normalMask, kGravityScale);
  body->SetLinearVelocity(b2Vec2(kRunSpeed, 0));

  b2CircleShape ring;
  // With a half width of 0.5 m the ring's radius is 2 m. As a sensor it reports contacts without
  // pushing anything, and density 0 adds no mass to the body.
  ring.m_radius = halfLength(size.width) + kSensorExtra;
  b2FixtureDef ringDef;
  ringDef.shape = &ring;
  ringDef.density = 0;
  ringDef.isSensor = true;
  ringDef.filter.categoryBits = SensorBit;
  ringDef.filter.maskBits = SensorMask;
  body->CreateFixture(&ringDef);

  initParameter();
  scheduleUpdate();
  return true;
}

void MainChar::initParameter() {
  jumpTimes = 0;
  initAction();
  // Must be false before runAnimationRun, which returns at once when the flag is set.
  isRunning = false;
  runAnimationRun();
  isDead = false;
  isJetting = false;
  isHalted = false;
  isBlinking = false;
  isFading = false;
  blinkTarget = nullptr;
  blinkOrigin = nullptr;
  fadeAura = nullptr;
}

void MainChar::initAction() {
  // The null tests keep a repeated call from leaking the retained actions. One cycle lasts 3 x
  // 0.15 = 0.45 s for the run, 0.63 s for the charge and 0.14 s for the jet.
  if (!runAnimation) runAnimation = makeAnimation("char_run%d.png", 1, 3, 0.15f);
  if (!chargeAnimation) chargeAnimation = makeAnimation("charge%d.png", 1, 9, 0.07f);
  if (!jetAnimation) jetAnimation = makeAnimation("char_jet%d.png", 1, 2, 0.07f);
}

void MainChar::update(float) {
  if (isJetting) {
    if (isDead || isHalted) jetStop();
    body->ApplyForce(b2Vec2(0, kJetForce), body->GetWorldCenter(), false);
  }
  if (isFading) {
    if (isDead || isHalted) fadeOut();
    body->ApplyForce(b2Vec2(0, fadeLift), body->GetWorldCenter(), false);
  }
  // The body is in metres and the marker in pixels, hence PTM. The test is >= because the body
  // moves in steps and can pass the exact x. The pointer is tested because setBlink on a dead
  // character can raise isBlinking before a marker exists.
  if (isBlinking && blinkTarget && body->GetPosition().x * PTM >= blinkTarget->getPositionX()) blink();
}

// A halted character gets its jump count back but keeps its current picture.
void MainChar::hitGround() {
  if (isDead || isJetting) return;
  jumpTimes = 0;
  if (!isHalted) runAnimationRun();
}

bool MainChar::isHitObstacleVertical(b2Body* obstacle) {
  b2Fixture* f = obstacle ? obstacle->GetFixtureList() : nullptr;
  if (!f || f->GetType() != b2Shape::e_polygon) return false;
  const auto* box = static_cast<const b2PolygonShape*>(f->GetShape());
  // SetAsBox stores the corner (-hx, -hy) first, so negating it gives the half width. With hx = 2,
  // half a character of 0.5 and the obstacle at x = 10, centres from 7.5 to 12.5 pass.
  const float hx = -box->m_vertices[0].x;
  const float halfChar = getContentSize().width / 2 / PTM;
  const float ox = obstacle->GetPosition().x;
  const float cx = body->GetPosition().x;
  return ox - hx - halfChar <= cx && cx <= ox + hx + halfChar;
}

bool MainChar::isHitObstacleHorizontal(b2Body* obstacle) {
  b2Fixture* f = obstacle ? obstacle->GetFixtureList() : nullptr;
  if (!f || f->GetType() != b2Shape::e_polygon) return false;
  const auto* box = static_cast<const b2PolygonShape*>(f->GetShape());
  const float hy = -box->m_vertices[0].y;
  const float oy = obstacle->GetPosition().y;
  const float cy = body->GetPosition().y;
  return oy - hy <= cy && cy <= oy + hy;
}

void MainChar::jump() {
  if (isDead || jumpTimes >= 1) return;
  jumpTimes += 1;
  body->SetLinearVelocity(b2Vec2(body->GetLinearVelocity().x, kJumpSpeed));
  stopAllActions();
  isRunning = false;
  setSpriteFrame("char_jump.png");
}

void MainChar::airjump() {
  if (isDead) return;
  // Counts as a jump, so the ground jump stays blocked until hitGround clears the count.
  jumpTimes += 1;
  body->SetLinearVelocity(b2Vec2(body->GetLinearVelocity().x, kAirJumpSpeed));
  stopAllActions();
  isRunning = false;
  setSpriteFrame("char_jump.png");
}

void MainChar::runAnimationRun() {
  if (isRunning || isJetting) return;
  isRunning = true;
  if (runAnimation) runAction(runAnimation);
}

// Gravity (0, -10) becomes (0, 10), and a second call turns it back. The change is made to the
// world, so it is not limited to the character.
void MainChar::changeGravity() {
  setFlippedY(!isFlippedY());
  b2Vec2 g = world->GetGravity();
  world->SetGravity(b2Vec2(0, -g.y));
  // Box2D only assigns the gravity: bodies that have fallen asleep at rest would stay put.
  for (b2Body* b = world->GetBodyList(); b; b = b->GetNext())
    if (b->GetType() == b2_dynamicBody) b->SetAwake(true);
}

void MainChar::fadeIn() {
  if (isFading) return;
  isFading = true;
  // Built on the first fade and afterwards just hidden and shown again.
  if (!fadeAura) {
    fadeAura = zd::Sprite::createWithSpriteFrameName("charge1.png");
    fadeAura->setPosition(getContentSize().width / 2, getContentSize().height / 2);
    addChild(fadeAura, 2);
    if (chargeAnimation) fadeAura->runAction(chargeAnimation);
    fadeAura->setOpacity(180);
  }
  fadeAura->setVisible(true);
  setOpacity(180);
  fadeLift = kFadeLift;
  // With mask 0 no floor holds the body, so its weight and vertical speed are removed; update then
  // raises it with fadeLift.
  body->SetGravityScale(0);
  body->SetLinearVelocity(b2Vec2(body->GetLinearVelocity().x, 0));
  setMaskOfCategory(body, CharacterBit, 0);
}

void MainChar::fadeOut() {
  isFading = false;
  setOpacity(255);
  body->SetGravityScale(kGravityScale);
  setMaskOfCategory(body, CharacterBit, normalMask);
  if (fadeAura) fadeAura->setVisible(false);
}

// Hides the body and moves it straight to the target's height, keeping its x and horizontal speed.
// It travels unseen and without collisions until update finds it at the target's x and calls
// blink.
void MainChar::setBlink(const zd::Vec2& point) {
  zd::Node* parent = getParent();
  if (isBlinking || !parent) return;
  isBlinking = true;
  if (isDead) return;
  if (!blinkTarget) {
    blinkTarget = zd::Sprite::createWithSpriteFrameName("blackhole.png");
    parent->addChild(blinkTarget, 4);
    blinkTarget->runAction(zd::RepeatForever::create(zd::RotateBy::create(0.8f, -360)));
  }
  // blink shrinks this marker to 0, so a reused one must be scaled up again. Its endless rotation
  // is started once, at creation.
  blinkTarget->setScale(1);
  blinkTarget->setPosition(point);
  if (!blinkOrigin) {
    blinkOrigin = zd::Sprite::createWithSpriteFrameName("blackhole.png");
    parent->addChild(blinkOrigin, 4);
  }
  blinkOrigin->setScale(1);
  blinkOrigin->runAction(
      zd::Spawn::create({zd::RotateBy::create(0.2f, -90), zd::ScaleTo::create(0.2f, 0)}));
  blinkOrigin->setPosition(getPosition());
  stopAllActions();
  isRunning = false;
  setSpriteFrame("char_jump.png");
  body->SetGravityScale(0);
  body->SetLinearVelocity(b2Vec2(body->GetLinearVelocity().x, 0));
  setMaskOfCategory(body, CharacterBit, 0);
  body->SetTransform(b2Vec2(body->GetPosition().x, blinkTarget->getPositionY() / PTM),
                     body->GetAngle());
  setVisible(false);
}

void MainChar::blink() {
  if (blinkTarget) blinkTarget->runAction(zd::ScaleTo::create(0.1f, 0));
  setVisible(true);
  body->SetGravityScale(kGravityScale);
  setMaskOfCategory(body, CharacterBit, normalMask);
  isBlinking = false;
}

void MainChar::jetStart() {
  isJetting = true;
  body->SetGravityScale(kJetGravityScale);
  // Clearing the vertical speed first gives the same kick whether the character was rising or
  // falling; in the other order the impulse would be wiped out.
  body->SetLinearVelocity(b2Vec2(body->GetLinearVelocity().x, 0));
  body->ApplyLinearImpulse(b2Vec2(0, kJetImpulse), body->GetWorldCenter(), false);
  schedule([this](float dt) { spawnSmoke(dt); }, kSmokeInterval, kSmokeTimer);
  stopAction(runAnimation);
  isRunning = false;
  if (jetAnimation) runAction(jetAnimation);
}

void MainChar::jetStop() {
  isJetting = false;
  body->SetGravityScale(kGravityScale);
  unschedule(kSmokeTimer);
  stopAction(jetAnimation);
  // isRunning is still false here, so the jump picture stays until hitGround starts the run.
  setSpriteFrame("char_jump.png");
}

// A puff every 0.04 s, living 1 s, makes about 25 at a time. They hang from the character's
// parent, so they stay behind as it moves on.
void MainChar::spawnSmoke(float) {
  zd::Node* parent = getParent();
  if (!parent) return;
  zd::Sprite* smoke = zd::Sprite::createWithSpriteFrameName("jet_smoke.png");
  smoke->setPosition(getPosition() - zd::Vec2(getContentSize().width / 2, getContentSize().height / 2));
  parent->addChild(smoke, 4);
  smoke->setScale(0.3f);
  // One action a puff: its removal runs last in the frame it falls due, after the puff's scale,
  // turn and fade have taken that frame's step, as a second action started after them would.
  smoke->runAction(zd::Spawn::create(
      {zd::ScaleBy::create(0.8f, 2), zd::RotateBy::create(1.3f, 360), zd::FadeOut::create(1.0f),
       zd::Sequence::create({zd::DelayTime::create(1.0f),
                             zd::CallFunc::create([this, smoke] { destroySprite(smoke); })})}));
}

void MainChar::destroySprite(zd::Node* sprite) {
  // The 1.3 s turn is still under way when the puff is removed at 1 s.
  sprite->stopAllActions();
  sprite->removeFromParent();
}

void MainChar::releaseAbility() {
  if (isJetting) jetStop();
}
