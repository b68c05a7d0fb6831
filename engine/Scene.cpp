/*
 * Sizes scenes and layers to the visible area, and fades from one scene to another through black.
 * A transition holds a reference on both scenes: create takes the incoming one, start the outgoing
 * one, and the destructor drops them. update adds frame time to elapsed_ and sets finished_, while
 * visit derives what is drawn from the same elapsed_.
 */
#include "engine/Scene.h"

#include <algorithm>

#include "engine/Director.h"
#include "engine/Renderer.h"

namespace zd {

Scene::Scene() {
  setIgnoreAnchorPointForPosition(true);
  setAnchorPoint(Vec2());
  setContentSize(Director::getInstance()->getVisibleSize());
}

Scene* Scene::create() {
  auto* s = new Scene();
  s->autorelease();
  return s;
}

Layer::Layer() {
  setIgnoreAnchorPointForPosition(true);
  setAnchorPoint(Vec2());
  setContentSize(Director::getInstance()->getVisibleSize());
}

Layer* Layer::create() {
  auto* l = new Layer();
  l->autorelease();
  return l;
}

TransitionFade* TransitionFade::create(float duration, Scene* scene) {
  if (!scene) return nullptr;
  auto* t = new TransitionFade();
  t->duration_ = duration;
  t->inScene_ = scene;
  scene->retain();
  t->autorelease();
  return t;
}

TransitionFade::~TransitionFade() {
  if (inScene_) inScene_->release();
  if (outScene_) outScene_->release();
}

float TransitionFade::getProgress() const {
  // A zero duration counts as complete, which also keeps the division below from running.
  if (duration_ <= 0) return 1.f;
  return static_cast<float>(std::min(1.0, elapsed_ / duration_));
}

void TransitionFade::start(Scene* outgoing) {
  // Retained before the old one is released, so passing the scene already held cannot free it.
  if (outgoing) outgoing->retain();
  if (outScene_) outScene_->release();
  outScene_ = outgoing;
  elapsed_ = 0;
  finished_ = duration_ <= 0;
}

void TransitionFade::onEnter() {
  Node::onEnter();
  if (inScene_ && !inScene_->isRunning()) inScene_->onEnter();
  scheduleUpdate();
}

void TransitionFade::onExit() {
  Node::onExit();
  // The incoming scene is not taken off stage here, since it goes on running after the transition.
  if (outScene_ && outScene_->isRunning()) outScene_->onExit();
}

void TransitionFade::cleanup() {
  Node::cleanup();
  if (outScene_) outScene_->cleanup();
}

void TransitionFade::update(float dt) {
  elapsed_ += dt;
  if (elapsed_ + 1e-6 >= duration_) finished_ = true;
}

void TransitionFade::visit(Renderer* renderer, const Mat4& parentTransform) {
  float p = getProgress();
  Scene* shown = p < 0.5f ? outScene_ : inScene_;
  if (shown) shown->visit(renderer, parentTransform);
  // Reaches 1 at the midpoint, so the scenes swap under full black, then falls again. With
  // duration 2 and elapsed 0.5, p is 0.25 and alpha 0.5, stored as 128.
  float alpha = p < 0.5f ? p * 2.f : (1.f - p) * 2.f;
  if (!renderer) return;
  Size s = Director::getInstance()->getWinSize();
  Color4B black(0, 0, 0, static_cast<uint8_t>(std::clamp(alpha, 0.f, 1.f) * 255.f + 0.5f));
  Quad q;
  q.bl = {Vec2(0, 0), black, 0, 0};
  q.br = {Vec2(s.width, 0), black, 0, 0};
  q.tl = {Vec2(0, s.height), black, 0, 0};
  q.tr = {Vec2(s.width, s.height), black, 0, 0};
  renderer->addQuad(nullptr, q, BlendMode::Alpha);
}

}  // namespace zd
