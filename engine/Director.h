#pragma once
// The director runs the frame loop: scenes, the scheduler, events, the main-thread queue,
// rendering and the deferred-release pool. One instance per process.
//
// A frame, in order: apply a pending scene replacement; drain the main-thread queue; deliver this
// frame's input events; run per-frame updates, timers and actions with the frame's dt; render
// (when a renderer is installed); drain the deferred-release pool.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/GLView.h"
#include "engine/Types.h"

namespace zd {

class Scene;
class Scheduler;
class EventDispatcher;
class Renderer;
class TextRasterizer;
class Touch;
enum class KeyCode;

enum class MatrixStackType { ModelView, Projection };

// One input event from a backend or an input script, delivered in the frame's input phase.
struct InputEvent {
  // TouchCancel: the platform took the finger away (a system gesture, the app losing focus).
  enum class Kind { TouchDown, TouchMove, TouchUp, KeyDown, KeyUp, TouchCancel } kind;
  int id = 0;       // touch id
  Vec2 location;    // design coordinates, origin bottom-left
  int key = 0;      // KeyCode value for key events
};

class Director {
 public:
  static Director* getInstance();

  // The view (window or headless surface). The director retains it.
  GLView* getOpenGLView() const { return view_; }
  void setOpenGLView(GLView* view);
  Size getVisibleSize() const;
  Vec2 getVisibleOrigin() const;
  Size getWinSize() const;

  void setAnimationInterval(double seconds) { animationInterval_ = seconds; }
  double getAnimationInterval() const { return animationInterval_; }
  void setDisplayStats(bool on) { displayStats_ = on; }
  bool isDisplayStats() const { return displayStats_; }
  // Whether debug drawing over the game (the physics outlines) is shown; on by default and again
  // after reset. The command line and the window's debug key switch it.
  void setDebugDrawShown(bool on) { debugDrawShown_ = on; }
  bool isDebugDrawShown() const { return debugDrawShown_; }

  // Scenes. runWithScene makes the first scene run at once; replaceScene takes effect at the start
  // of the next frame, and input events of this frame left after the request are dropped. A
  // TransitionFade passed to replaceScene plays before its scene takes over; a scene's
  // onSceneRunning comes when it has taken over.
  void runWithScene(Scene* scene);
  void replaceScene(Scene* scene);
  // The scene on stage (a transition while one plays).
  Scene* getRunningScene() const { return runningScene_; }
  // The scene the player is in: the incoming scene while a transition plays.
  Scene* getActiveScene() const;
  bool isTransitionRunning() const;

  // Frame loop control: while stopped the backend runs no frames.
  void stopAnimation() { animating_ = false; }
  void startAnimation() { animating_ = true; }
  bool isAnimating() const { return animating_; }

  // Runs one frame of dt seconds.
  void mainLoop(float dt);
  // Index of the current (or last) frame; -1 before the first frame.
  int64_t getFrameIndex() const { return frameIndex_; }
  // Number of frames run so far.
  int64_t getFramesRun() const { return frameIndex_ + 1; }
  float getDeltaTime() const { return lastDt_; }
  // Wall time of the last frame's two halves, in microseconds: everything but the render pass,
  // and the render pass with the buffer swap (0 when nothing renders).
  struct FrameTimes {
    long long updateMicros = 0;
    long long renderMicros = 0;
  };
  const FrameTimes& getLastFrameTimes() const { return lastTimes_; }
  // Frame times are measured only while asked for (a clock read costs a little every frame).
  void setFrameTimesEnabled(bool on) { timeFrames_ = on; }

  // Input of the next frame's input phase (any thread-safe use is the backend's: main thread).
  void queueInput(const InputEvent& e) { input_.push_back(e); }

  // Work posted from any thread; runs on the main thread at the start of the next frame.
  void postToMainThread(std::function<void()> fn);

  Scheduler* getScheduler() const { return scheduler_; }
  EventDispatcher* getEventDispatcher() const { return dispatcher_; }

  // Backend services. Null renderer means headless: nothing is drawn.
  void setRenderer(Renderer* r) { renderer_ = r; }
  Renderer* getRenderer() const { return renderer_; }
  void setTextRasterizer(TextRasterizer* t);
  TextRasterizer* getTextRasterizer() const { return textRasterizer_; }

  // Matrix stacks used while drawing (the model-view follows the node being visited).
  void pushMatrix(MatrixStackType type);
  void popMatrix(MatrixStackType type);
  void loadMatrix(MatrixStackType type, const Mat4& m);
  void multiplyMatrix(MatrixStackType type, const Mat4& m);
  const Mat4& getMatrix(MatrixStackType type) const;

  // Ends the running scenes and clears all engine state (shutdown, and between tests).
  void reset();

 private:
  Director();
  void setNextScene();
  // Takes a scene off the stage and lets go of it.
  void endScene(Scene* s);
  void deliverInput();
  void render();

  GLView* view_ = nullptr;
  double animationInterval_ = 1.0 / 60;
  bool displayStats_ = false;
  bool debugDrawShown_ = true;
  bool animating_ = true;
  Scene* runningScene_ = nullptr;
  Scene* nextScene_ = nullptr;
  int64_t frameIndex_ = -1;
  float lastDt_ = 0;
  FrameTimes lastTimes_;
  bool timeFrames_ = false;
  bool sceneEnded_ = false;  // a scene left the stage this frame: drop the pictures it held
  std::vector<InputEvent> input_;
  std::mutex queueMutex_;
  std::deque<std::function<void()>> mainQueue_;
  std::deque<std::function<void()>> drained_;  // this frame's share of the queue (kept allocated)
  Scheduler* scheduler_;
  EventDispatcher* dispatcher_;
  Renderer* renderer_ = nullptr;
  TextRasterizer* textRasterizer_ = nullptr;
  std::vector<Mat4> modelView_{Mat4()};
  std::vector<Mat4> projection_{Mat4()};
};

}  // namespace zd
