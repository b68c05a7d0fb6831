#include "Classes/B2DebugDrawLayer.h"

#include "Classes/GLES-Render.h"
#include "engine/Director.h"
#include "engine/Renderer.h"

B2DebugDrawLayer* B2DebugDrawLayer::create(b2World* world, float ratio) {
  auto* layer = new B2DebugDrawLayer(world, ratio);
  if (!layer->init()) {
    layer->release();
    return nullptr;
  }
  layer->autorelease();
  return layer;
}

B2DebugDrawLayer::~B2DebugDrawLayer() {
  detachWorld();
  delete drawer;
}

bool B2DebugDrawLayer::init() {
  if (!zd::Layer::init() || !world) return false;
  drawer = new GLESDebugDraw(ratio);
  world->SetDebugDraw(drawer);
  drawer->SetFlags(b2Draw::e_shapeBit | b2Draw::e_jointBit | b2Draw::e_aabbBit |
                   b2Draw::e_pairBit | b2Draw::e_centerOfMassBit);
  return true;
}

void B2DebugDrawLayer::detachWorld() {
  if (world) world->SetDebugDraw(nullptr);
  world = nullptr;
}

void B2DebugDrawLayer::draw(zd::Renderer* renderer, const zd::Mat4& transform) {
  zd::Layer::draw(renderer, transform);
  if (!renderer || !zd::Director::getInstance()->isDebugDrawShown()) return;
  // The world is drawn when the renderer reaches the command, after this visit has moved on:
  // the layer's model-view is kept for it now. (The command itself enables the position
  // attribute: GL state set here would not survive until the queue is flushed.)
  zd::Director* director = zd::Director::getInstance();
  director->pushMatrix(zd::MatrixStackType::ModelView);
  savedModelView = director->getMatrix(zd::MatrixStackType::ModelView);
  renderer->addCustomCommand(0.f, [this] { onDraw(); });
  director->popMatrix(zd::MatrixStackType::ModelView);
}

void B2DebugDrawLayer::onDraw() {
  if (!world) return;
  zd::Director* director = zd::Director::getInstance();
  zd::Mat4 previous = director->getMatrix(zd::MatrixStackType::ModelView);
  director->loadMatrix(zd::MatrixStackType::ModelView, savedModelView);
  glEnableVertexAttribArray(0);
  world->DebugDraw();
  director->loadMatrix(zd::MatrixStackType::ModelView, previous);
}
