/*
 * Builds the Box2D side of a sprite: the node's position and content size in pixels are divided by
 * PTM and become a body with one box fixture in metres. initObject has to run before buildBoxBody,
 * which takes from it the world and, through the sprite frame, the box size. The zd_phys helpers
 * supply extents and fixture settings, and change a mask later.
 */
#include "Classes/GameObject.h"

#include <algorithm>
#include <cmath>

#include "Classes/B2Adapter.h"

bool GameObject::initObject(b2World* w, const std::string& frameName) {
  world = w;
  setSpriteFrame(frameName);
  autorelease();
  return true;
}

namespace zd_phys {

float halfLength(float pixels) {
  // Box2D needs shapes with some area; only a missing frame or bad data gives less than this.
  // NaN fails every comparison, so it is tested for first (std::max would pass it through).
  constexpr float kMinHalf = 0.01f;
  // If PTM were 32, 64 pixels would give 1 m, while 0 or -64 would give 0.01 m.
  float half = pixels / 2 / PTM;
  return std::isfinite(half) && half > kMinHalf ? half : kMinHalf;
}

b2Vec2 boxHalfExtents(const zd::Size& size) {
  return b2Vec2(halfLength(size.width), halfLength(size.height));
}

b2Fixture* firstFixtureWithCategory(b2Body* body, uint16_t category) {
  if (!body) return nullptr;
  for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
    if (f->GetFilterData().categoryBits == category) return f;
  return nullptr;
}

void setMaskOfCategory(b2Body* body, uint16_t category, uint16_t mask) {
  b2Fixture* f = firstFixtureWithCategory(body, category);
  if (!f) return;
  b2Filter filter = f->GetFilterData();
  filter.maskBits = mask;
  f->SetFilterData(filter);
}

b2FixtureDef fixtureDef(const b2Shape* shape, float density, float friction, uint16_t category,
                        uint16_t mask) {
  b2FixtureDef fix;
  fix.shape = shape;
  fix.density = density;
  fix.friction = friction;
  fix.restitution = 0;
  fix.filter.categoryBits = category;
  fix.filter.maskBits = mask;
  return fix;
}

}  // namespace zd_phys

b2Fixture* GameObject::buildBoxBody(b2BodyType bodyType, uint16_t category, uint16_t mask,
                                    float gravityScale) {
  b2PolygonShape box;
  b2Vec2 half = zd_phys::boxHalfExtents(getContentSize());
  box.SetAsBox(half.x, half.y);
  b2FixtureDef fix = zd_phys::fixtureDef(&box, 10, 0, category, mask);

  b2BodyDef def;
  def.type = bodyType;
  def.position.Set(getPositionX() / zd_phys::PTM, getPositionY() / zd_phys::PTM);
  def.fixedRotation = true;
  b2a::setUserNode(def, this);
  body = world->CreateBody(&def);
  // The shape and the definition are locals: CreateFixture clones the shape, so neither has to
  // outlive this call.
  b2Fixture* fixture = body->CreateFixture(&fix);
  body->SetGravityScale(gravityScale);
  return fixture;
}
