#pragma once
// B2DebugDrawLayer: draws the Box2D world (shapes, AABBs, pairs, centres of mass, joints) over the
// level through a custom render command, in the coordinates of the layer that holds it.
#include <box2d/box2d.h>

#include "engine/Scene.h"

class GLESDebugDraw;

class B2DebugDrawLayer : public zd::Layer {
 public:
  // `world` is not owned; `ratio` is pixels per metre. Null when set-up fails.
  static B2DebugDrawLayer* create(b2World* world, float ratio);
  ~B2DebugDrawLayer() override;
  // Detaches the drawer from the world (the world's owner calls it before destroying the world).
  void detachWorld();
  void draw(zd::Renderer* renderer, const zd::Mat4& transform) override;
  void onDraw();
  const char* getClassName() const override { return "B2DebugDrawLayer"; }

  b2World* world = nullptr;
  float ratio = 1;
  GLESDebugDraw* drawer = nullptr;  // owned
  zd::Mat4 savedModelView;

 protected:
  B2DebugDrawLayer(b2World* w, float r) : world(w), ratio(r) {}
  bool init() override;
};
