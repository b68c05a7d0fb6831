// Per-frame cost of the engine core, headless: one director frame with N nodes each running a
// sequence of moves (the action manager's step), a visit of an N-node tree (transforms and
// ordering, no renderer), and a touch offered to N listeners front to back.
#include <benchmark/benchmark.h>

#include "engine/Action.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/GLView.h"
#include "engine/Scene.h"

namespace {

zd::Scene* freshScene() {
  zd::Director* d = zd::Director::getInstance();
  d->reset();
  auto* v = zd::GLView::create("bench");
  v->setDesignResolutionSize(640, 1136, zd::ResolutionPolicy::ExactFit);
  d->setOpenGLView(v);
  zd::Scene* s = zd::Scene::create();
  d->runWithScene(s);
  return s;
}

// One frame with N nodes, each running a repeating move there and back.
void BM_ActionFrame(benchmark::State& state) {
  zd::Scene* scene = freshScene();
  for (int i = 0; i < state.range(0); ++i) {
    zd::Node* n = zd::Node::create();
    scene->addChild(n);
    n->runAction(zd::RepeatForever::create(zd::Sequence::create(
        {zd::MoveBy::create(0.5f, zd::Vec2(10, 0)), zd::MoveBy::create(0.5f, zd::Vec2(-10, 0))})));
  }
  for (auto _ : state) zd::Director::getInstance()->mainLoop(1.0f / 60);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  zd::Director::getInstance()->reset();
}
BENCHMARK(BM_ActionFrame)->Arg(100)->Arg(1000);

// A visit of a tree of N nodes, ten children per parent, with mixed z-orders.
void BM_NodeVisit(benchmark::State& state) {
  zd::Scene* scene = freshScene();
  zd::Node* parent = scene;
  for (int i = 0; i < state.range(0); ++i) {
    zd::Node* n = zd::Node::create();
    n->setPosition(static_cast<float>(i % 640), static_cast<float>(i % 1136));
    n->setRotation(static_cast<float>(i % 360));
    parent->addChild(n, (i * 7) % 5 - 2);
    if (i % 10 == 9) parent = n;
  }
  for (auto _ : state) scene->visit(nullptr, zd::Mat4());
  state.SetItemsProcessed(state.iterations() * state.range(0));
  zd::Director::getInstance()->reset();
}
BENCHMARK(BM_NodeVisit)->Arg(100)->Arg(1000);

// A tap offered to N listeners that decline it, front to back.
void BM_TouchDispatch(benchmark::State& state) {
  zd::Scene* scene = freshScene();
  zd::EventDispatcher* events = zd::Director::getInstance()->getEventDispatcher();
  for (int i = 0; i < state.range(0); ++i) {
    zd::Node* n = zd::Node::create();
    scene->addChild(n, i % 3);
    auto* l = zd::EventListenerTouchOneByOne::create();
    l->onTouchBegan = [](zd::Touch*, zd::Event*) { return false; };
    events->addEventListenerWithSceneGraphPriority(l, n);
  }
  zd::Director::getInstance()->mainLoop(1.0f / 60);
  for (auto _ : state) events->dispatchTouchBegan(0, zd::Vec2(10, 10));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  zd::Director::getInstance()->reset();
}
BENCHMARK(BM_TouchDispatch)->Arg(10)->Arg(200);

}  // namespace
