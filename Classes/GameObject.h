#pragma once
// GameObject: a sprite tied to one Box2D body of the run's world. The body belongs to the world and
// is destroyed only by the scene's trash list; the object never destroys it.
#include <box2d/box2d.h>

#include <string>

#include "Classes/PhysicsConventions.h"
#include "engine/Sprite.h"

class GameObject : public zd::Sprite {
 public:
  ~GameObject() override = default;

  // Stores `world` (not owned), shows the sprite frame `frameName` of the loaded sheet (its size
  // becomes the content size; the anchor stays at the centre) and marks the object for deferred
  // release. Builds no body.
  bool initObject(b2World* world, const std::string& frameName);
  const char* getClassName() const override { return "GameObject"; }

  // The object's body, null until a subclass builds it; owned by the world.
  b2Body* body = nullptr;
  // The world the body lives in; not owned.
  b2World* world = nullptr;

 protected:
  GameObject() = default;
  // Builds `body`: a fixed-rotation body of `bodyType` at the node's position with this object as
  // user data and one box fixture of the content size (density 10, friction 0, restitution 0,
  // the given filter), then sets the gravity scale. Returns the fixture.
  b2Fixture* buildBoxBody(b2BodyType bodyType, uint16_t category, uint16_t mask, float gravityScale);
};

namespace zd_phys {
// Half of a length of `pixels`, in metres; a zero, negative or non-finite length (a frame
// missing from the sheet, bad data) gives a small valid length instead.
float halfLength(float pixels);
// Half extents in metres of a box of `size` pixels, each as halfLength gives it.
b2Vec2 boxHalfExtents(const zd::Size& size);
// A fixture of `shape` with the given density and friction, restitution 0, and the filter
// (`category`, `mask`, group 0).
b2FixtureDef fixtureDef(const b2Shape* shape, float density, float friction, uint16_t category,
                        uint16_t mask);
// The first fixture of `body` whose category is `category`, or null.
b2Fixture* firstFixtureWithCategory(b2Body* body, uint16_t category);
// Sets the mask of the first fixture of `body` with `category`, keeping category and group.
void setMaskOfCategory(b2Body* body, uint16_t category, uint16_t mask);
}  // namespace zd_phys
