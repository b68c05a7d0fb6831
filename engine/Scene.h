#pragma once
// Scenes and layers. Both cover the visible area and are placed by their lower-left corner.
// TransitionFade replaces the running scene through black over a duration.
#include "engine/Node.h"

namespace zd {

class TransitionFade;

class Scene : public Node {
 public:
  static Scene* create();
  const char* getClassName() const override { return "Scene"; }
  // This scene as a transition, or null: the director asks every frame, cheaper than a cast.
  virtual TransitionFade* asTransition() { return nullptr; }

 protected:
  Scene();
};

class Layer : public Node {
 public:
  static Layer* create();
  // Kept for screens that ask their layer to swallow touches; a layer registers no touch
  // listener of its own, so only listeners it adds itself take touches.
  void setSwallowsTouches(bool on) { swallowsTouches_ = on; }
  bool isSwallowsTouches() const { return swallowsTouches_; }
  const char* getClassName() const override { return "Layer"; }

 protected:
  Layer();
  // Creation step for subclasses; returns false when the layer cannot be built.
  virtual bool init() { return true; }
  bool swallowsTouches_ = false;
};

// Fades the running scene out to black, then the new scene in, over `duration` seconds. The
// incoming scene is on stage from the start; both scenes keep updating; touches are ignored
// until the end, when the incoming scene becomes the running scene.
class TransitionFade : public Scene {
 public:
  static TransitionFade* create(float duration, Scene* scene);
  ~TransitionFade() override;
  Scene* getInScene() const { return inScene_; }
  Scene* getOutScene() const { return outScene_; }
  float getDuration() const { return duration_; }
  // Progress 0..1 of the transition.
  float getProgress() const;
  bool isFinished() const { return finished_; }

  // Called by the director when the transition starts and on each frame.
  void start(Scene* outgoing);
  void update(float dt) override;
  void onEnter() override;
  void onExit() override;
  void cleanup() override;
  void visit(Renderer* renderer, const Mat4& parentTransform) override;
  const char* getClassName() const override { return "TransitionFade"; }
  TransitionFade* asTransition() override { return this; }

 private:
  TransitionFade() = default;
  Scene* inScene_ = nullptr;
  Scene* outScene_ = nullptr;
  float duration_ = 0;
  double elapsed_ = 0;
  bool finished_ = false;
};

}  // namespace zd
