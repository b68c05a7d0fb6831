#pragma once
// MapObject: a deferred description of one object of a chunk (coin, obstacle, spike, saw, fatal
// object). The loader queues it; the scene deploys it (body and sprite) when the character comes
// near, then deletes it. Not a node; it keeps nothing it deployed.
#include <box2d/box2d.h>

#include <string>

#include "Classes/PhysicsConventions.h"
#include "engine/Scene.h"
#include "engine/Types.h"

class MapObject {
 public:
  // A rectangle object: `position` is its lower-left corner and `size` its size, in pixels of the
  // game layer (chunk origin included). `world` is not owned.
  MapObject(b2World* world, const zd::Vec2& position, const zd::Size& size);
  // An object read without a size (saws, fatal objects): size (0, 0).
  MapObject(b2World* world, const zd::Vec2& position);

  void setType(int kind);
  void setFrameName(const std::string& name);
  void setSSName(const std::string& name);
  void setFrameNumber(int first, int last);
  // Pixels per second.
  void setLinearVel(const zd::Vec2& velocity);
  // Radians per second.
  void setAngularVel(float w);
  // The layer that receives the deployed sprite (not owned).
  void setParent(zd::Layer* layer);

  // Creates the body and sprite of the description's kind; kinds outside the table do nothing.
  void deloyObject();
  void deloyCoin();
  void deloyObstacle();
  void deloySpike();
  void deloySaw();
  void deloyStaticFatalObject();
  void deloyDynamicFatalObject();

  // A kind code that was never set: deploys nothing.
  static constexpr int kNoKind = -1;

  zd::Vec2 position;
  zd::Size size;
  int type = kNoKind;
  std::string frameName;
  std::string ssName;
  int firstFrame = 0;
  int lastFrame = 0;
  b2World* world = nullptr;    // not owned
  zd::Layer* parent = nullptr; // not owned
  zd::Vec2 linearVel;
  float angularVel = 0;

 private:
  // A static box at the rectangle's centre with the given filter (obstacles and spikes).
  void deloyBox(uint16_t category, uint16_t mask);
  // A sprite of `frameName` on `parent` with a circle body of half its width; null without parent.
  b2Body* deloyCircle(const char* frameName, b2BodyType bodyType, uint16_t category, uint16_t mask);
};
