// Per-frame cost of the real levels on the headless backend, played by their replays: the whole
// frame (the game step with streaming, physics, sync and trash, plus the engine's updates and
// actions) beside a bare b2World::Step of a copy of the same bodies; and the cost of chaining each
// chunk of a level once the level has been read.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Classes/GameScene.h"
#include "Classes/LevelList.h"
#include "Classes/MainChar.h"
#include "Classes/MapObject.h"
#include "Classes/PhysicsConventions.h"
#include "platform/common/CommandLine.h"
#include "support/GameHarness.h"

namespace {

// A level played from its start by its replay script, one frame at a time.
class LevelPlay {
 public:
  explicit LevelPlay(int level) {
    GameHarness::Options o;
    o.level = level;
    harness_ = std::make_unique<GameHarness>(o);
    std::ifstream f(std::string(ZD_REPLAYS) + "/level" + std::to_string(level) + ".input");
    std::stringstream text;
    text << f.rdbuf();
    std::string error;
    zd::parseInputScript(text.str(), "replay", script_, error);
  }
  // Runs one frame with the replay's events of that frame; false once the run has ended.
  bool step() {
    const long long frame = zd::Director::getInstance()->getFrameIndex() + 1;
    while (next_ < script_.size() && script_[next_].frame <= frame)
      zd::Director::getInstance()->queueInput(script_[next_++].event);
    harness_->step();
    GameScene* g = harness_->game();
    return g && g->isUpdateScheduled();
  }
  GameScene* game() const { return harness_->game(); }

 private:
  std::unique_ptr<GameHarness> harness_;
  std::vector<zd::ScriptEvent> script_;
  size_t next_ = 0;
};

// A world holding copies of every body of `from` (shapes, filters, velocities, settings). The
// copy of `driven` may not fall asleep: the game drives the character every frame (it runs), so it
// is awake in every frame of a run, while a copy left to itself stops and sleeps, and a world whose
// character sleeps steps at a fraction of the cost.
std::unique_ptr<b2World> copyWorld(b2World* from, const b2Body* driven = nullptr) {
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
    def.allowSleep = b->IsSleepingAllowed() && b != driven;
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

// The whole frame; beside it, as the counter "step_ns", the part of it inside b2World::Step of the
// live world, by Box2D's own timer (wall time, microsecond ticks averaged over every frame).
void BM_LevelFrame(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  auto play = std::make_unique<LevelPlay>(level);
  long long frames = 0;
  double stepMs = 0;
  for (auto _ : state) {
    ++frames;
    GameScene* before = play->game();
    const long long steps = before ? before->physicsStepCount : 0;
    const bool going = play->step();
    if (GameScene* g = play->game(); g && g == before)
      stepMs += g->world->GetProfile().step * static_cast<double>(g->physicsStepCount - steps);
    if (!going) {
      state.PauseTiming();
      play.reset();  // one harness at a time: its teardown resets the director
      play = std::make_unique<LevelPlay>(level);
      state.ResumeTiming();
    }
  }
  state.counters["step_ns"] = benchmark::Counter(frames ? stepMs * 1e6 / static_cast<double>(frames) : 0);
  state.SetItemsProcessed(frames);
}
BENCHMARK(BM_LevelFrame)->DenseRange(1, 4);

// The level's bodies as they are every 150 frames of its replay, each stepped bare for 60 steps in
// turn (a fresh copy each time), so that the steps see the body counts the frames saw, with the
// character awake as it is in the game.
void BM_LevelBareStep(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<b2World>> snapshots;
  {
    LevelPlay play(level);
    for (int frame = 1; play.step(); ++frame)
      if (frame % 150 == 0) snapshots.push_back(copyWorld(play.game()->world, play.game()->mainChar->body));
  }
  if (snapshots.empty()) {
    state.SkipWithError("the replay ended at once");
    return;
  }
  size_t next = 0;
  auto world = copyWorld(snapshots[0].get());
  size_t bodies = 0;
  long long steps = 0;
  long long awakeAtEnd = 0;  // moving bodies awake after a copy's last step, summed
  for (auto _ : state) {
    world->Step(zd_phys::kStepLength, zd_phys::kVelocityIterations, zd_phys::kPositionIterations);
    bodies += world->GetBodyCount();
    if (++steps % 60 == 0) {
      state.PauseTiming();
      for (b2Body* b = world->GetBodyList(); b; b = b->GetNext())
        if (b->GetType() != b2_staticBody && b->IsAwake()) ++awakeAtEnd;
      next = (next + 1) % snapshots.size();
      world = copyWorld(snapshots[next].get());
      state.ResumeTiming();
    }
  }
  state.counters["bodies"] = benchmark::Counter(static_cast<double>(bodies) / steps);
  state.counters["awake_at_end"] = benchmark::Counter(static_cast<double>(awakeAtEnd) / static_cast<double>(steps / 60 ? steps / 60 : 1));
  state.SetItemsProcessed(steps);
}
BENCHMARK(BM_LevelBareStep)->DenseRange(1, 4);

// Chaining chunk `index` of a level as the run does mid-level (the level already read).
void BM_ChunkLoad(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const size_t index = static_cast<size_t>(state.range(1));
  const LevelDefinition* def = levelDefinition(level);
  if (!def || index >= def->maps.size()) {
    state.SkipWithError("no such chunk");
    return;
  }
  const std::string name = def->maps[index];
  LevelPlay play(level);
  play.step();
  GameScene* game = play.game();
  const zd::Vec2 far(1e6f, 0);
  for (auto _ : state) {
    game->loadTilemaps(name, far);
    state.PauseTiming();
    if (game->newestMap) game->newestMap->removeFromParent();
    auto& pending = game->pendingMapObjects;
    for (auto it = pending.begin(); it != pending.end();) {
      if ((*it)->position.x >= far.x - 1) {
        delete *it;
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
    state.ResumeTiming();
  }
  state.SetLabel(name);
}
BENCHMARK(BM_ChunkLoad)
    ->ArgsProduct({{1, 2, 3, 4}, {0, 1, 2, 3, 4, 5, 6}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
