#pragma once
// Shared fixture of the engine core tests: a headless 640 x 1136 exact-fit view, frames of
// exactly 1/60 s, input queued for the next frame, and nodes that record what happens to them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/GLView.h"
#include "engine/Node.h"
#include "engine/Ref.h"
#include "engine/Scene.h"
#include "engine/Scheduler.h"

namespace zd {
namespace test {

constexpr float kDt = 1.0f / 60;

// Objects of the recording classes alive now; every test ends with none left.
inline int& liveRecorded() {
  static int n = 0;
  return n;
}

// A node class that logs "<name>:enter", "<name>:running" (its scene took over), "<name>:exit",
// "<name>:update", "<name>:deleted" into
// a list the test owns, and counts itself in liveRecorded().
template <class Base>
class Recorded : public Base {
 public:
  static Recorded* create(const std::string& name, std::vector<std::string>* log = nullptr) {
    auto* n = new Recorded();
    n->setName(name);
    n->log_ = log;
    n->autorelease();
    return n;
  }
  ~Recorded() override {
    --liveRecorded();
    note("deleted");
  }
  // Logged before the children's, so a log reads top-down.
  void onEnter() override {
    ++enters;
    note("enter");
    Base::onEnter();
  }
  void onSceneRunning() override {
    note("running");
    Base::onSceneRunning();
  }
  void onExit() override {
    ++exits;
    note("exit");
    Base::onExit();
  }
  void update(float dt) override {
    ++updates;
    note("update");
    if (onUpdate) onUpdate(dt);
  }
  void draw(Renderer*, const Mat4&) override { note("draw"); }

  std::function<void(float)> onUpdate;
  int enters = 0, exits = 0, updates = 0;

 protected:
  Recorded() { ++liveRecorded(); }
  void note(const char* what) {
    if (log_) log_->push_back(this->getName() + ":" + what);
  }
  std::vector<std::string>* log_ = nullptr;
};

using Probe = Recorded<Node>;
using ProbeScene = Recorded<Scene>;
using ProbeLayer = Recorded<Layer>;

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    liveRecorded() = 0;
    auto* v = GLView::create("t");
    v->setDesignResolutionSize(640, 1136, ResolutionPolicy::ExactFit);
    director()->setOpenGLView(v);
  }
  void TearDown() override {
    director()->reset();
    EXPECT_EQ(liveRecorded(), 0) << "recorded nodes outlived the director reset";
    EXPECT_EQ(AutoreleasePool::getInstance()->size(), 0u);
  }

  static Director* director() { return Director::getInstance(); }
  static EventDispatcher* dispatcher() { return director()->getEventDispatcher(); }

  // Runs n frames of exactly 1/60 s.
  static void frames(int n = 1) {
    for (int i = 0; i < n; ++i) director()->mainLoop(kDt);
  }
  // Runs frames until the director's frame index is `index`.
  static void runUntilFrame(int64_t index) {
    while (director()->getFrameIndex() < index) director()->mainLoop(kDt);
  }
  static int64_t frameIndex() { return director()->getFrameIndex(); }

  // A running scene (runWithScene makes it enter at once).
  ProbeScene* startScene(const std::string& name = "scene") {
    auto* s = ProbeScene::create(name, &events);
    director()->runWithScene(s);
    return s;
  }

  static void touch(InputEvent::Kind kind, int id, Vec2 p) {
    InputEvent e{kind, id, p, 0};
    director()->queueInput(e);
  }
  static void down(Vec2 p, int id = 0) { touch(InputEvent::Kind::TouchDown, id, p); }
  static void move(Vec2 p, int id = 0) { touch(InputEvent::Kind::TouchMove, id, p); }
  static void up(Vec2 p, int id = 0) { touch(InputEvent::Kind::TouchUp, id, p); }
  static void key(KeyCode k, bool pressed) {
    InputEvent e{pressed ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp, 0, Vec2(),
                 static_cast<int>(k)};
    director()->queueInput(e);
  }
  // A full tap (down, up) delivered in one frame.
  static void tap(Vec2 p, int id = 0) {
    down(p, id);
    up(p, id);
    frames(1);
  }

  std::vector<std::string> events;
};

}  // namespace test
}  // namespace zd
