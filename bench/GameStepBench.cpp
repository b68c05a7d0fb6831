// Per-frame cost of a run on the headless backend: the whole frame of a long fixture level (the
// game step with streaming, physics, sync and trash, plus the engine's updates and actions),
// beside a bare b2World::Step of a copy of the same bodies.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <memory>
#include <string>
#include <vector>

#include "Classes/GameScene.h"
#include "Classes/PhysicsConventions.h"
#include "game/RunSession.h"

namespace {

std::vector<std::string> longLevel() {
  std::vector<std::string> maps(12, "run/bench.tmx");
  maps.push_back("run/final.tmx");
  return maps;
}

std::unique_ptr<RunSession> newRun() {
  auto run = std::make_unique<RunSession>(longLevel());
  run->step(120);  // past the start: objects deployed, the camera moving
  return run;
}

bool ended(RunSession& run) { return !run.game || !run.game->isUpdateScheduled(); }

// A world holding copies of every body of `from` (shapes, filters, velocities, settings).
std::unique_ptr<b2World> copyWorld(b2World* from) {
  auto w = std::make_unique<b2World>(from->GetGravity());
  for (b2Body* b = from->GetBodyList(); b; b = b->GetNext()) {
    b2BodyDef def;
    def.type = b->GetType();
    def.position = b->GetPosition();
    def.angle = b->GetAngle();
    def.linearVelocity = b->GetLinearVelocity();
    def.angularVelocity = b->GetAngularVelocity();
    def.gravityScale = b->GetGravityScale();
    def.fixedRotation = b->IsFixedRotation();
    def.awake = b->IsAwake();
    b2Body* copy = w->CreateBody(&def);
    for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
      b2FixtureDef fd;
      fd.density = f->GetDensity();
      fd.friction = f->GetFriction();
      fd.restitution = f->GetRestitution();
      fd.isSensor = f->IsSensor();
      fd.filter = f->GetFilterData();
      b2PolygonShape poly;
      b2CircleShape circle;
      if (f->GetType() == b2Shape::e_polygon) {
        poly = *static_cast<b2PolygonShape*>(f->GetShape());
        fd.shape = &poly;
      } else if (f->GetType() == b2Shape::e_circle) {
        circle = *static_cast<b2CircleShape*>(f->GetShape());
        fd.shape = &circle;
      } else {
        continue;
      }
      copy->CreateFixture(&fd);
    }
  }
  return w;
}

void BM_GameFrame(benchmark::State& state) {
  auto run = newRun();
  long long frames = 0;
  size_t bodies = 0;
  for (auto _ : state) {
    run->step();
    ++frames;
    bodies += run->game->world->GetBodyCount();
    if (ended(*run)) {
      state.PauseTiming();
      run.reset();  // one harness at a time: its teardown resets the director
      run = newRun();
      state.ResumeTiming();
    }
  }
  state.counters["bodies"] = benchmark::Counter(static_cast<double>(bodies) / frames);
  state.SetItemsProcessed(frames);
}
BENCHMARK(BM_GameFrame);

void BM_BareWorldStep(benchmark::State& state) {
  auto run = newRun();
  run->step(240);
  auto world = copyWorld(run->game->world);
  const size_t bodies = world->GetBodyCount();
  long long steps = 0;
  for (auto _ : state) {
    world->Step(zd_phys::kStepLength, zd_phys::kVelocityIterations, zd_phys::kPositionIterations);
    if (++steps % 600 == 0) {  // the copied character runs off its ground: start again
      state.PauseTiming();
      world = copyWorld(run->game->world);
      state.ResumeTiming();
    }
  }
  state.counters["bodies"] = benchmark::Counter(static_cast<double>(bodies));
  state.SetItemsProcessed(steps);
}
BENCHMARK(BM_BareWorldStep);

}  // namespace
