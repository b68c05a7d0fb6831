/*
 * Turns a stored description of a level object into Box2D bodies and sprites. The setters fill in
 * the description, and deloyObject then picks a builder by type. Coins and saws share the circle
 * builder, obstacles and spikes share the box builder, and fatal objects are built as FatalObject
 * nodes. Pixel positions and speeds are divided by PTM on the way into Box2D.
 */
#include "Classes/MapObject.h"

#include "Classes/B2Adapter.h"
#include "Classes/FatalObject.h"
#include "Classes/GameObject.h"
#include "engine/Sprite.h"

using namespace zd_phys;

MapObject::MapObject(b2World* w, const zd::Vec2& p, const zd::Size& s) : position(p), size(s), world(w) {}

MapObject::MapObject(b2World* w, const zd::Vec2& p) : position(p), world(w) {}

void MapObject::setType(int kind) { type = kind; }
void MapObject::setFrameName(const std::string& name) { frameName = name; }
void MapObject::setSSName(const std::string& name) { ssName = name; }
void MapObject::setFrameNumber(int first, int last) {
  firstFrame = first;
  lastFrame = last;
}
void MapObject::setLinearVel(const zd::Vec2& velocity) { linearVel = velocity; }
void MapObject::setAngularVel(float w) { angularVel = w; }
void MapObject::setParent(zd::Layer* layer) { parent = layer; }

// Nothing records that the object was deployed, so a second call would build a second body.
void MapObject::deloyObject() {
  switch (type) {
    case Coin: deloyCoin(); break;
    case Obstacle: deloyObstacle(); break;
    case Spike: deloySpike(); break;
    case Saw: deloySaw(); break;
    case StaticFatalObject: deloyStaticFatalObject(); break;
    case DynamicFatalObject: deloyDynamicFatalObject(); break;
    default: break;
  }
}

void MapObject::deloyCoin() { deloyCircle("coin.png", b2_staticBody, CoinBit, CoinMask); }

b2Body* MapObject::deloyCircle(const char* frameName, b2BodyType bodyType, uint16_t category,
                               uint16_t mask) {
  if (!parent) return nullptr;
  zd::Sprite* sprite = zd::Sprite::createWithSpriteFrameName(frameName);
  sprite->setPosition(position);
  parent->addChild(sprite, 3);

  b2CircleShape circle;
  // The radius comes from the picture's width, not from the size in the description.
  circle.m_radius = halfLength(sprite->getContentSize().width);
  b2FixtureDef fix = fixtureDef(&circle, 0, 0.1f, category, mask);

  b2BodyDef def;
  def.type = bodyType;
  def.position.Set((position.x + size.width / 2) / PTM, (position.y + size.height / 2) / PTM);
  // Must precede CreateBody, which copies the definition.
  b2a::setUserNode(def, sprite);
  b2Body* body = world->CreateBody(&def);
  body->CreateFixture(&fix);
  return body;
}

// Makes a body without a sprite, so it works without a parent layer.
void MapObject::deloyBox(uint16_t category, uint16_t mask) {
  b2PolygonShape box;
  b2Vec2 half = boxHalfExtents(size);
  box.SetAsBox(half.x, half.y);
  b2FixtureDef fix = fixtureDef(&box, 0, 0.1f, category, mask);

  b2BodyDef def;
  def.type = b2_staticBody;
  // Box2D places a box by its centre: a corner at (64, 32) with size (128, 32) gives (128, 48)
  // pixels before the division.
  def.position.Set((position.x + size.width / 2) / PTM, (position.y + size.height / 2) / PTM);
  world->CreateBody(&def)->CreateFixture(&fix);
}

void MapObject::deloyObstacle() { deloyBox(ObstacleBit, ObstacleMask); }

void MapObject::deloySpike() { deloyBox(HazardBit, SpikeMask); }

// A kinematic body turns at its set speed and ignores gravity; a static one would not turn.
void MapObject::deloySaw() {
  // The saw's size is (0, 0), so its centre is its map position; it spins at 3 rad/s.
  if (b2Body* body = deloyCircle("saw.png", b2_kinematicBody, HazardBit, SawMask))
    body->SetAngularVelocity(3);
}

void MapObject::deloyStaticFatalObject() {
  // Fatal objects always come with their layer from the loader; without one there is nowhere to
  // show them, so nothing is built.
  if (!parent) return;
  FatalObject* f = FatalObject::create(world, position, frameName);
  if (!f) return;
  f->setType(StaticFatalObject);
  f->initb2Body(1);
  f->setAnimation(ssName, firstFrame, lastFrame);
  parent->addChild(f, 3);
}

void MapObject::deloyDynamicFatalObject() {
  if (!parent) return;
  FatalObject* f = FatalObject::create(world, position, frameName);
  if (!f) return;
  f->setType(DynamicFatalObject);
  f->initb2Body(2);
  f->setAnimation(ssName, firstFrame, lastFrame);
  // Set after initb2Body, once there is a body to move. The linear speed is converted from pixels
  // to metres per second; the angular one is already in radians.
  f->body->SetLinearVelocity(b2Vec2(linearVel.x / PTM, linearVel.y / PTM));
  if (angularVel != 0) f->body->SetAngularVelocity(angularVel);
  parent->addChild(f, 3);
}
