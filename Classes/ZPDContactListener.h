#pragma once
// ZPDContactListener: the world's contact listener. Turns contacts into game events on the scene:
// landing and wall hits (BeginContact), hazards, eaten items and coins (PreSolve). It never changes
// the world: it sets flags, queues eaten bodies on the scene's trash list, calls eatItem/eatCoin
// and disables contacts for the current step.
#include <box2d/box2d.h>

#include <cstdint>

class GameScene;

class ZPDContactListener : public b2ContactListener {
 public:
  // `scene` is not owned; it outlives the world's use of the listener.
  explicit ZPDContactListener(GameScene* scene) : scene(scene) {}
  ~ZPDContactListener() override = default;

  void BeginContact(b2Contact* contact) override;
  void EndContact(b2Contact* contact) override;
  void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override;
  void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

  // True when the user-data node of body A, or else of body B, has `tag`.
  static bool test1(b2Contact* contact, int tag);
  // True when fixture A's or fixture B's category equals `bits`.
  static bool test1Bitmask(b2Contact* contact, uint16_t bits);
  // The body of the fixture whose category equals `bits` (A first), or null.
  static b2Body* getBodybyBitmask(b2Contact* contact, uint16_t bits);

  GameScene* scene;

 private:
  static bool hasBodies(b2Contact* contact);
};
