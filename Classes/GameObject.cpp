#include "Classes/GameObject.h"

#include <algorithm>

#include "Classes/B2Adapter.h"

bool GameObject::initObject(b2World* w, const std::string& frameName) {
  world = w;
  setSpriteFrame(frameName);
  autorelease();
  return true;
}

namespace zd_phys {

b2Vec2 boxHalfExtents(const zd::Size& size) {
  // Box2D needs a box with some area; only a missing frame makes it smaller than this.
  constexpr float kMinHalf = 0.01f;
  return b2Vec2(std::max(size.width / 2 / PTM, kMinHalf), std::max(size.height / 2 / PTM, kMinHalf));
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
  b2Fixture* fixture = body->CreateFixture(&fix);
  body->SetGravityScale(gravityScale);
  return fixture;
}
