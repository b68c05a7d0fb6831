#include "Classes/B2DebugDrawLayer.h"

#include "Classes/B2Adapter.h"
#include "Classes/GLES-Render.h"
#include "engine/Director.h"
#include "engine/Renderer.h"

#include <algorithm>

namespace {
// The design area seen through `modelView`, as a rectangle in the drawing's own coordinates
// (bounds of the four corners mapped back; a rotated view gives a larger rectangle).
zd::Rect viewInLayer(const zd::Mat4& modelView, const zd::Size& design) {
  const float a = modelView.m[0], b = modelView.m[1], c = modelView.m[4], d = modelView.m[5];
  const float tx = modelView.m[12], ty = modelView.m[13];
  const float det = a * d - b * c;
  if (det == 0) return zd::Rect(-1e9f, -1e9f, 2e9f, 2e9f);
  float minX = 0, maxX = 0, minY = 0, maxY = 0;
  bool first = true;
  for (zd::Vec2 p : {zd::Vec2(0, 0), zd::Vec2(design.width, 0), zd::Vec2(0, design.height),
                     zd::Vec2(design.width, design.height)}) {
    float x = p.x - tx, y = p.y - ty;
    float lx = (d * x - c * y) / det, ly = (-b * x + a * y) / det;
    minX = first ? lx : std::min(minX, lx);
    maxX = first ? lx : std::max(maxX, lx);
    minY = first ? ly : std::min(minY, ly);
    maxY = first ? ly : std::max(maxY, ly);
    first = false;
  }
  return zd::Rect(minX, minY, maxX - minX, maxY - minY);
}
}  // namespace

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
  zd::Size design = director->getWinSize();
  if (design.width > 0 && design.height > 0) drawer->setViewBounds(viewInLayer(savedModelView, design));
  b2a::drawDebugData(world);
  drawer->flush(director->getFrameIndex());
  director->loadMatrix(zd::MatrixStackType::ModelView, previous);
}
