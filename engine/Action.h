#pragma once
// Timed actions run on nodes by the action manager. Durations in seconds; an action started in
// frame F first advances in frame F + 1 with that frame's dt, and ends in the first frame whose
// summed dt reaches its duration. Actions can be cloned, and an action kept with an extra
// reference can be run again after it was stopped (it restarts from its beginning).
#include <functional>
#include <initializer_list>
#include <vector>

#include "engine/Ref.h"
#include "engine/Types.h"

namespace zd {

class Node;
class Sprite;
class SpriteFrame;

class Action : public Ref {
 public:
  // A copy of this action, not started, marked for deferred release.
  virtual Action* clone() const = 0;
  // Binds the action to its target and resets it to its beginning.
  virtual void startWithTarget(Node* target);
  // Ends the action early (the action manager calls it when the action is removed).
  virtual void stop();
  // Advances by dt seconds (called once per frame by the action manager).
  void step(float dt);
  bool isDone() const { return done_; }
  Node* getTarget() const { return target_; }
  int getTag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  // Advances by dt; returns the time left over once the action has finished, or a negative value
  // while it is still running.
  virtual double advance(double dt) = 0;

 protected:
  Action() = default;
  Node* target_ = nullptr;
  int tag_ = -1;
  bool done_ = false;
};

// An action with a known duration.
class FiniteTimeAction : public Action {
 public:
  float getDuration() const { return duration_; }

 protected:
  float duration_ = 0;
};

// An action that runs over its duration, driven by update(t) with t from 0 to 1.
class ActionInterval : public FiniteTimeAction {
 public:
  void startWithTarget(Node* target) override;
  double advance(double dt) override;
  double getElapsed() const { return elapsed_; }

 protected:
  virtual void update(float t) = 0;
  void initWithDuration(float d) { duration_ = d; }
  double elapsed_ = 0;
};

// An action that happens at once.
class ActionInstant : public FiniteTimeAction {
 public:
  double advance(double dt) override;

 protected:
  virtual void execute() = 0;
};

class MoveBy : public ActionInterval {
 public:
  static MoveBy* create(float duration, const Vec2& delta);
  MoveBy* clone() const override;
  void startWithTarget(Node* target) override;

 protected:
  void update(float t) override;
  Vec2 delta_, start_;
};

class MoveTo : public ActionInterval {
 public:
  static MoveTo* create(float duration, const Vec2& position);
  MoveTo* clone() const override;
  void startWithTarget(Node* target) override;

 protected:
  void update(float t) override;
  Vec2 end_, start_;
};

class ScaleTo : public ActionInterval {
 public:
  static ScaleTo* create(float duration, float scale);
  ScaleTo* clone() const override;
  void startWithTarget(Node* target) override;

 protected:
  void update(float t) override;
  float endX_ = 1, endY_ = 1, startX_ = 1, startY_ = 1;
};

class ScaleBy : public ScaleTo {
 public:
  static ScaleBy* create(float duration, float factor);
  ScaleBy* clone() const override;
  void startWithTarget(Node* target) override;

 protected:
  float factor_ = 1;
};

class RotateBy : public ActionInterval {
 public:
  static RotateBy* create(float duration, float deltaDegrees);
  RotateBy* clone() const override;
  void startWithTarget(Node* target) override;

 protected:
  void update(float t) override;
  float delta_ = 0, start_ = 0;
};

// Changes the opacity from its value at the start to `opacity`.
class FadeTo : public ActionInterval {
 public:
  static FadeTo* create(float duration, uint8_t opacity);
  FadeTo* clone() const override;
  void startWithTarget(Node* target) override;

 protected:
  void update(float t) override;
  uint8_t to_ = 255, from_ = 255;
};

class FadeIn : public FadeTo {
 public:
  static FadeIn* create(float duration);
  FadeIn* clone() const override;
};

class FadeOut : public FadeTo {
 public:
  static FadeOut* create(float duration);
  FadeOut* clone() const override;
};

class DelayTime : public ActionInterval {
 public:
  static DelayTime* create(float duration);
  DelayTime* clone() const override;

 protected:
  void update(float) override {}
};

class CallFunc : public ActionInstant {
 public:
  static CallFunc* create(std::function<void()> fn);
  CallFunc* clone() const override;

 protected:
  void execute() override;
  std::function<void()> fn_;
};

class Show : public ActionInstant {
 public:
  static Show* create();
  Show* clone() const override;

 protected:
  void execute() override;
};

class Hide : public ActionInstant {
 public:
  static Hide* create();
  Hide* clone() const override;

 protected:
  void execute() override;
};

// Runs its actions one after another; time left over by one flows into the next.
class Sequence : public FiniteTimeAction {
 public:
  static Sequence* create(std::initializer_list<FiniteTimeAction*> actions);
  static Sequence* create(const std::vector<FiniteTimeAction*>& actions);
  ~Sequence() override;
  Sequence* clone() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  double advance(double dt) override;

 protected:
  std::vector<FiniteTimeAction*> actions_;
  size_t index_ = 0;
  bool currentStarted_ = false;
};

// Runs its actions side by side; ends with the longest.
class Spawn : public FiniteTimeAction {
 public:
  static Spawn* create(std::initializer_list<FiniteTimeAction*> actions);
  ~Spawn() override;
  Spawn* clone() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  double advance(double dt) override;

 protected:
  std::vector<FiniteTimeAction*> actions_;
  std::vector<double> left_;
};

// Repeats its action for ever.
class RepeatForever : public Action {
 public:
  static RepeatForever* create(FiniteTimeAction* action);
  ~RepeatForever() override;
  RepeatForever* clone() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  double advance(double dt) override;
  FiniteTimeAction* getInnerAction() const { return inner_; }

 protected:
  FiniteTimeAction* inner_ = nullptr;
};

// A list of sprite frames shown for `delayPerUnit` seconds each.
class Animation : public Ref {
 public:
  static Animation* createWithSpriteFrames(const std::vector<SpriteFrame*>& frames, float delay);
  ~Animation() override;
  const std::vector<SpriteFrame*>& getFrames() const { return frames_; }
  float getDelayPerUnit() const { return delay_; }
  float getDuration() const { return delay_ * static_cast<float>(frames_.size()); }

 private:
  std::vector<SpriteFrame*> frames_;
  float delay_ = 0;
};

// Plays an animation once on a sprite (frame i shows from i * delay).
class Animate : public ActionInterval {
 public:
  static Animate* create(Animation* animation);
  ~Animate() override;
  Animate* clone() const override;
  void startWithTarget(Node* target) override;
  Animation* getAnimation() const { return animation_; }

 protected:
  void update(float t) override;
  Animation* animation_ = nullptr;
  // The target as a sprite (null when it is none), found once when the action starts.
  Sprite* sprite_ = nullptr;
  int lastIndex_ = -1;
};

}  // namespace zd
