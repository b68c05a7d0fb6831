/*
 * Keeps one scene on stage and steps the engine frame by frame. Scene changes travel through
 * nextScene_: replaceScene records the request and setNextScene carries it out at the head of a
 * frame, so a scene that asks for its own replacement is not torn down inside its own handler.
 * runningScene_ and nextScene_ each own one reference, which moves from the second to the first.
 * Queued work and input are swapped out of their queues before they run, so work that posts more
 * work cannot keep a frame from ending.
 */
#include "engine/Director.h"

#include <chrono>

#include "engine/EventDispatcher.h"
#include "engine/Log.h"
#include "engine/Ref.h"
#include "engine/Renderer.h"
#include "engine/Scene.h"
#include "engine/Scheduler.h"
#include "engine/TextRasterizer.h"
#include "engine/Texture2D.h"

namespace zd {
namespace {
TransitionFade* transitionOf(Scene* scene) { return scene ? scene->asTransition() : nullptr; }
}  // namespace

Director* Director::getInstance() {
  // Never destroyed: nodes released during static destruction still reach it safely.
  static Director* instance = new Director();
  return instance;
}

Director::Director() : scheduler_(new Scheduler()), dispatcher_(new EventDispatcher()) {}

void Director::setOpenGLView(GLView* view) {
  // Setting the same view again refreshes the projection (after a design-resolution change).
  if (view != view_) {
    if (view) view->retain();
    if (view_) view_->release();
    view_ = view;
  }
  if (view_) {
    Size d = view_->getDesignResolutionSize();
    // Only the top of the projection stack is replaced, and a view without a design width yet
    // leaves it as it was. A 960x640 design maps x 0..960 and y 0..640 onto the surface.
    if (d.width > 0) projection_.back() = Mat4::orthographic(0, d.width, 0, d.height, -1024, 1024);
  }
}

Size Director::getVisibleSize() const { return view_ ? view_->getVisibleSize() : Size(); }
Vec2 Director::getVisibleOrigin() const { return view_ ? view_->getVisibleOrigin() : Vec2(); }
Size Director::getWinSize() const { return view_ ? view_->getDesignResolutionSize() : Size(); }

void Director::setTextRasterizer(TextRasterizer* t) { textRasterizer_ = t; }

void Director::runWithScene(Scene* scene) {
  if (!scene || runningScene_) {
    // With a scene already on stage this becomes an ordinary deferred replacement.
    if (scene) replaceScene(scene);
    return;
  }
  scene->retain();
  runningScene_ = scene;
  scene->onEnter();
  scene->onSceneRunning();
}

void Director::replaceScene(Scene* scene) {
  if (!scene) return;
  if (!runningScene_) {
    runWithScene(scene);
    return;
  }
  // Retained before the pending one is released, so asking twice for the same scene cannot drop
  // its last reference. The latest request wins; a superseded scene is released without ever
  // entering.
  scene->retain();
  if (nextScene_) nextScene_->release();
  nextScene_ = scene;
}

Scene* Director::getActiveScene() const {
  if (auto* t = transitionOf(runningScene_)) return t->getInScene();
  return runningScene_;
}

bool Director::isTransitionRunning() const {
  return transitionOf(runningScene_) != nullptr;
}

// Gives up the director's reference, so `s` may be gone on return. The flag makes mainLoop look
// for unused textures later in the frame.
void Director::endScene(Scene* s) {
  if (s->isRunning()) s->onExit();
  s->cleanup();
  s->release();
  sceneEnded_ = true;
}

void Director::setNextScene() {
  // A finished transition hands the stage to its scene.
  if (auto* t = transitionOf(runningScene_)) {
    // A new request cuts an unfinished fade short: its incoming scene takes the stage first and is
    // then replaced below like any other.
    if (t->isFinished() || nextScene_) {
      Scene* in = t->getInScene();
      // The director needs its own reference before the transition, which may hold the only other
      // one, is released.
      in->retain();
      runningScene_ = in;
      endScene(t);  // ends the outgoing scene with it
      dispatcher_->cancelAllTouches();
      // Skipped when a replacement is already pending, since this scene leaves again a few lines
      // down. If the callback itself requests one, that is applied in this same call.
      if (!nextScene_) in->onSceneRunning();
    }
  }
  if (!nextScene_) return;
  Scene* next = nextScene_;
  // Cleared before any scene callback runs, so a replaceScene made from onExit or onEnter is kept
  // for the next frame. The reference passes to runningScene_ without another retain.
  nextScene_ = nullptr;
  Scene* old = runningScene_;
  dispatcher_->cancelAllTouches();
  if (auto* t = transitionOf(next)) {
    runningScene_ = t;
    t->start(old);  // takes over `old`
    t->onEnter();
    // Only the director's reference goes; the old scene is not exited here, because the fade still
    // needs it.
    if (old) old->release();
    return;
  }
  runningScene_ = next;
  if (old) endScene(old);
  next->onEnter();
  next->onSceneRunning();
}

void Director::postToMainThread(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(queueMutex_);
  mainQueue_.push_back(std::move(fn));
}

void Director::deliverInput() {
  std::vector<InputEvent> events;
  // Events queued by a handler land in the emptied input_ and wait for the next frame; those left
  // after the break below are discarded with the local vector.
  events.swap(input_);
  for (const InputEvent& e : events) {
    // A scene that has asked to be replaced gets no further input: its handlers already built the
    // next screen, which read the saved values, so nothing more of the old one may act (a second
    // tap in a stalled frame, a fast two-finger tap). Its claimed touches are cancelled when the
    // replacement takes effect.
    if (nextScene_) break;
    switch (e.kind) {
      case InputEvent::Kind::TouchDown: dispatcher_->dispatchTouchBegan(e.id, e.location); break;
      case InputEvent::Kind::TouchMove: dispatcher_->dispatchTouchMoved(e.id, e.location); break;
      case InputEvent::Kind::TouchUp: dispatcher_->dispatchTouchEnded(e.id, e.location); break;
      case InputEvent::Kind::TouchCancel: dispatcher_->dispatchTouchCancelled(e.id, e.location); break;
      case InputEvent::Kind::KeyDown: dispatcher_->dispatchKey(static_cast<KeyCode>(e.key), true); break;
      case InputEvent::Kind::KeyUp: dispatcher_->dispatchKey(static_cast<KeyCode>(e.key), false); break;
    }
  }
}

void Director::mainLoop(float dt) {
  using Clock = std::chrono::steady_clock;
  auto micros = [](Clock::duration d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
  };
  const Clock::time_point start = timeFrames_ ? Clock::now() : Clock::time_point();
  ++frameIndex_;
  lastDt_ = dt;
  setNextScene();
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    // The lock covers only the swap. The functions run without it, so they can call
    // postToMainThread, which takes the same non-recursive mutex.
    drained_.swap(mainQueue_);
  }
  for (auto& fn : drained_) fn();
  drained_.clear();
  deliverInput();
  scheduler_->update(dt, frameIndex_);
  Clock::duration renderTime{};
  if (renderer_) {
    const Clock::time_point renderStart = timeFrames_ ? Clock::now() : Clock::time_point();
    render();
    if (timeFrames_) renderTime = Clock::now() - renderStart;
  }
  // Drained before the texture sweep, as objects awaiting release may still hold textures of the
  // scene that ended.
  AutoreleasePool::getInstance()->drain();
  if (sceneEnded_) {
    sceneEnded_ = false;
    TextureCache::getInstance()->removeUnusedTextures();
  }
  if (!timeFrames_) return;
  const Clock::duration total = Clock::now() - start;
  lastTimes_.renderMicros = micros(renderTime);
  // Update time is the remainder: a 9000 µs frame with 6000 µs of rendering reports 3000.
  lastTimes_.updateMicros = micros(total - renderTime);
}

void Director::render() {
  renderer_->beginFrame();
  modelView_.assign(1, Mat4());
  if (runningScene_) runningScene_->visit(renderer_, Mat4());
  renderer_->endFrame();
  if (view_) view_->swapBuffers();
}

void Director::pushMatrix(MatrixStackType type) {
  auto& s = type == MatrixStackType::ModelView ? modelView_ : projection_;
  // Duplicates the top, so later loads and multiplies change the copy and popMatrix brings the
  // earlier matrix back.
  s.push_back(s.back());
}

void Director::popMatrix(MatrixStackType type) {
  auto& s = type == MatrixStackType::ModelView ? modelView_ : projection_;
  // The last matrix stays, because the other stack calls read back() without checking for an empty
  // stack.
  if (s.size() > 1) s.pop_back();
}

void Director::loadMatrix(MatrixStackType type, const Mat4& m) {
  auto& s = type == MatrixStackType::ModelView ? modelView_ : projection_;
  s.back() = m;
}

void Director::multiplyMatrix(MatrixStackType type, const Mat4& m) {
  auto& s = type == MatrixStackType::ModelView ? modelView_ : projection_;
  // The new matrix goes on the right: multiplying by A and then B leaves top * A * B, so call
  // order matters.
  s.back() = s.back() * m;
}

const Mat4& Director::getMatrix(MatrixStackType type) const {
  return type == MatrixStackType::ModelView ? modelView_.back() : projection_.back();
}

// A pending scene is released without entering, and queued functions are dropped unrun.
void Director::reset() {
  if (nextScene_) {
    nextScene_->release();
    nextScene_ = nullptr;
  }
  if (runningScene_) {
    Scene* s = runningScene_;
    runningScene_ = nullptr;
    if (auto* t = transitionOf(s)) {
      // Ending a transition takes the outgoing scene with it but not the incoming one, which
      // normally lives on, so that one is exited and cleaned up here first.
      if (Scene* in = t->getInScene()) {
        if (in->isRunning()) in->onExit();
        in->cleanup();
      }
    }
    endScene(s);
  }
  dispatcher_->cancelAllTouches();
  input_.clear();
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    mainQueue_.clear();
  }
  AutoreleasePool::getInstance()->drain();
  frameIndex_ = -1;
  animating_ = true;
  debugDrawShown_ = true;
  setOpenGLView(nullptr);
  renderer_ = nullptr;
  modelView_.assign(1, Mat4());
  // Needed after setOpenGLView(nullptr), which releases the view but leaves the projection
  // untouched.
  projection_.assign(1, Mat4());
}

}  // namespace zd
