/*
 * Changes nodes over time or at once. The step() method feeds a frame's time to advance(), whose
 * result is negative while the action still runs and otherwise the time it did not use. The
 * composite actions depend on that left-over: they hand it to the next child or cycle, so a chain
 * does not lose part of a frame at every joint. An action must be started on a target before it is
 * stepped, and stop() clears the target, which the code after a callback checks. Factories return
 * autoreleased objects, and composites retain the children they are given.
 */
#include "engine/Action.h"

#include <algorithm>
#include <cmath>

#include "engine/Node.h"
#include "engine/Sprite.h"
#include "engine/SpriteFrame.h"

namespace zd {
namespace {
// Frame times are floats summed in double; the margin only absorbs rounding of the sum.
constexpr double kTimeEpsilon = 1e-6;

template <typename T>
T* autoreleased(T* p) {
  p->autorelease();
  return p;
}
}  // namespace

void Action::startWithTarget(Node* target) {
  target_ = target;
  done_ = false;
}

void Action::stop() { target_ = nullptr; }

// Time left over at the top level is dropped. A negative result leaves the members untouched after
// advance() returns, which matters when a callback has released this action.
void Action::step(float dt) {
  if (done_) return;
  if (advance(dt) >= 0) done_ = true;
}

void ActionInterval::startWithTarget(Node* target) {
  Action::startWithTarget(target);
  elapsed_ = 0;
}

// With a duration of 0.5, 0.49 elapsed and a dt of 0.03, the sum is 0.52: update gets exactly 1
// and 0.02 is returned. A zero duration finishes on its first call and gives back all of dt.
double ActionInterval::advance(double dt) {
  elapsed_ += dt;
  bool finished = elapsed_ + kTimeEpsilon >= duration_;
  float t = duration_ > 0 ? static_cast<float>(std::min(1.0, elapsed_ / duration_)) : 1.f;
  update(finished ? 1.f : t);
  if (!finished) return -1;
  // The margin can end the action slightly early, which makes the difference a tiny negative
  // number. Without the clamp to 0 the caller would read that as still running.
  return std::max(0.0, elapsed_ - duration_);
}

// Takes no time, so the next action in a Sequence runs in the same frame with the whole of dt.
double ActionInstant::advance(double dt) {
  execute();
  return dt;
}

MoveBy* MoveBy::create(float duration, const Vec2& delta) {
  auto* a = new MoveBy();
  a->initWithDuration(duration);
  a->delta_ = delta;
  return autoreleased(a);
}
MoveBy* MoveBy::clone() const { return create(duration_, delta_); }
// The start is read here and not in create(), so a repeated move goes on from where the last cycle
// ended. Because update() sets start plus a share of delta, it overwrites changes that others make
// to the position meanwhile.
void MoveBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  start_ = target->getPosition();
}
void MoveBy::update(float t) {
  if (target_) target_->setPosition(start_ + delta_ * t);
}

MoveTo* MoveTo::create(float duration, const Vec2& position) {
  auto* a = new MoveTo();
  a->initWithDuration(duration);
  a->end_ = position;
  return autoreleased(a);
}
MoveTo* MoveTo::clone() const { return create(duration_, end_); }
void MoveTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  start_ = target->getPosition();
}
void MoveTo::update(float t) {
  if (target_) target_->setPosition(start_ + (end_ - start_) * t);
}

ScaleTo* ScaleTo::create(float duration, float scale) {
  auto* a = new ScaleTo();
  a->initWithDuration(duration);
  a->endX_ = a->endY_ = scale;
  return autoreleased(a);
}
ScaleTo* ScaleTo::clone() const { return create(duration_, endX_); }
void ScaleTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  startX_ = target->getScaleX();
  startY_ = target->getScaleY();
}
void ScaleTo::update(float t) {
  if (target_) target_->setScale(startX_ + (endX_ - startX_) * t, startY_ + (endY_ - startY_) * t);
}

ScaleBy* ScaleBy::create(float duration, float factor) {
  auto* a = new ScaleBy();
  a->initWithDuration(duration);
  a->factor_ = factor;
  return autoreleased(a);
}
ScaleBy* ScaleBy::clone() const { return create(duration_, factor_); }
// The base call must come first, since it reads the start scales used below. From scale 2 a factor
// of 1.5 ends at 3; started again, it ends at 4.5.
void ScaleBy::startWithTarget(Node* target) {
  ScaleTo::startWithTarget(target);
  endX_ = startX_ * factor_;
  endY_ = startY_ * factor_;
}

RotateBy* RotateBy::create(float duration, float deltaDegrees) {
  auto* a = new RotateBy();
  a->initWithDuration(duration);
  a->delta_ = deltaDegrees;
  return autoreleased(a);
}
RotateBy* RotateBy::clone() const { return create(duration_, delta_); }
void RotateBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  start_ = target->getRotation();
}
void RotateBy::update(float t) {
  if (target_) target_->setRotation(start_ + delta_ * t);
}

FadeTo* FadeTo::create(float duration, uint8_t opacity) {
  auto* a = new FadeTo();
  a->initWithDuration(duration);
  a->to_ = opacity;
  return autoreleased(a);
}
FadeTo* FadeTo::clone() const { return create(duration_, to_); }
void FadeTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  from_ = target->getOpacity();
}
void FadeTo::update(float t) {
  if (!target_) return;
  // From 0 to 255 at t = 0.5 this gives 127.5, which is stored as 128.
  float v = static_cast<float>(from_) + (static_cast<float>(to_) - static_cast<float>(from_)) * t;
  // Rounds half away from zero as std::lround does, without the library call: a float in
  // [0, 255] plus one half is exact in double, so truncating the sum is that rounding.
  target_->setOpacity(static_cast<uint8_t>(static_cast<double>(std::clamp(v, 0.f, 255.f)) + 0.5));
}

FadeIn* FadeIn::create(float duration) {
  auto* a = new FadeIn();
  a->initWithDuration(duration);
  a->to_ = 255;
  return autoreleased(a);
}
FadeIn* FadeIn::clone() const { return create(duration_); }

FadeOut* FadeOut::create(float duration) {
  auto* a = new FadeOut();
  a->initWithDuration(duration);
  a->to_ = 0;
  return autoreleased(a);
}
FadeOut* FadeOut::clone() const { return create(duration_); }

DelayTime* DelayTime::create(float duration) {
  auto* a = new DelayTime();
  a->initWithDuration(duration);
  return autoreleased(a);
}
DelayTime* DelayTime::clone() const { return create(duration_); }

CallFunc* CallFunc::create(std::function<void()> fn) {
  auto* a = new CallFunc();
  a->fn_ = std::move(fn);
  return autoreleased(a);
}
// The function object is copied, so anything it captured by reference or pointer is shared with
// the copy.
CallFunc* CallFunc::clone() const { return create(fn_); }
void CallFunc::execute() {
  if (fn_) fn_();
}

Show* Show::create() { return autoreleased(new Show()); }
Show* Show::clone() const { return create(); }
void Show::execute() {
  if (target_) target_->setVisible(true);
}
Hide* Hide::create() { return autoreleased(new Hide()); }
Hide* Hide::clone() const { return create(); }
void Hide::execute() {
  if (target_) target_->setVisible(false);
}

Sequence* Sequence::create(std::initializer_list<FiniteTimeAction*> actions) {
  return create(std::vector<FiniteTimeAction*>(actions));
}
// Null entries are skipped, and the duration is the sum of the children's durations.
Sequence* Sequence::create(const std::vector<FiniteTimeAction*>& actions) {
  auto* s = new Sequence();
  s->actions_.reserve(actions.size());
  for (auto* a : actions) {
    if (!a) continue;
    a->retain();
    s->actions_.push_back(a);
    s->duration_ += a->getDuration();
  }
  return autoreleased(s);
}
Sequence::~Sequence() {
  for (auto* a : actions_) a->release();
}
// Children are cloned too, because each holds its own progress and target and could not serve two
// running sequences.
Sequence* Sequence::clone() const {
  std::vector<FiniteTimeAction*> copies;
  for (auto* a : actions_) copies.push_back(static_cast<FiniteTimeAction*>(a->clone()));
  return create(copies);
}
// No child is started here. Each starts when its turn comes, so a MoveBy reads the position its
// predecessor left.
void Sequence::startWithTarget(Node* target) {
  Action::startWithTarget(target);
  index_ = 0;
  currentStarted_ = false;
}
void Sequence::stop() {
  if (index_ < actions_.size() && currentStarted_) actions_[index_]->stop();
  Action::stop();
}
// If a move has 0.02 left and dt is 0.05, it returns 0.03; a call after it runs in this same
// frame, and the following move starts with 0.03. An empty sequence returns dt at once.
double Sequence::advance(double dt) {
  // Keep this sequence alive even when a call in it removes the target and stops the sequence.
  RefPtr<Sequence> keep(this);
  while (index_ < actions_.size()) {
    FiniteTimeAction* a = actions_[index_];
    if (!currentStarted_) {
      a->startWithTarget(target_);
      currentStarted_ = true;
    }
    double left = a->advance(dt);
    // These checks must come before ++index_: a restart has set the index to 0, and stepping on
    // would skip the first child.
    if (target_ == nullptr) return -1;  // stopped from inside a call
    if (!currentStarted_) return -1;    // run again from inside a call: begins afresh next frame
    if (left < 0) return -1;
    dt = left;
    ++index_;
    currentStarted_ = false;
  }
  return dt;
}

Spawn* Spawn::create(std::initializer_list<FiniteTimeAction*> actions) {
  auto* s = new Spawn();
  s->actions_.reserve(actions.size());
  for (auto* a : actions) {
    if (!a) continue;
    a->retain();
    s->actions_.push_back(a);
    s->duration_ = std::max(s->duration_, a->getDuration());
  }
  return autoreleased(s);
}
Spawn::~Spawn() {
  for (auto* a : actions_) a->release();
}
Spawn* Spawn::clone() const {
  auto* s = new Spawn();
  for (auto* a : actions_) {
    auto* c = static_cast<FiniteTimeAction*>(a->clone());
    c->retain();
    s->actions_.push_back(c);
  }
  // The duration is copied because the children were added directly, without the maximum that
  // create() works out.
  s->duration_ = duration_;
  return autoreleased(s);
}
void Spawn::startWithTarget(Node* target) {
  Action::startWithTarget(target);
  // In left_, -1 marks a child still running; zero or more means it has ended and must not be
  // advanced or stopped again.
  left_.assign(actions_.size(), -1);
  for (auto* a : actions_) a->startWithTarget(target);
}
void Spawn::stop() {
  for (size_t i = 0; i < actions_.size(); ++i)
    if (left_[i] < 0) actions_[i]->stop();
  Action::stop();
}
// If two children end in this frame with 0.03 and 0.01 left, the result is 0.01. Children that
// ended in earlier frames are skipped and do not affect it.
double Spawn::advance(double dt) {
  RefPtr<Spawn> keep(this);
  bool allDone = true;
  // The time left over is that of the action that finished last, i.e. of those ending now.
  double minLeft = dt;
  for (size_t i = 0; i < actions_.size(); ++i) {
    if (left_[i] >= 0) continue;
    double left = actions_[i]->advance(dt);
    if (target_ == nullptr) return -1;
    left_[i] = left;
    if (left < 0) allDone = false;
    else minLeft = std::min(minLeft, left);
  }
  return allDone ? minLeft : -1;
}

RepeatForever* RepeatForever::create(FiniteTimeAction* action) {
  auto* r = new RepeatForever();
  r->inner_ = action;
  if (action) action->retain();
  return autoreleased(r);
}
RepeatForever::~RepeatForever() {
  if (inner_) inner_->release();
}
RepeatForever* RepeatForever::clone() const {
  return create(inner_ ? static_cast<FiniteTimeAction*>(inner_->clone()) : nullptr);
}
void RepeatForever::startWithTarget(Node* target) {
  Action::startWithTarget(target);
  if (inner_) inner_->startWithTarget(target);
}
void RepeatForever::stop() {
  if (inner_) inner_->stop();
  Action::stop();
}
// The result is always -1, so step() never marks the action done. With a cycle of 0.1 and a dt of
// 0.25, two cycles end and the third starts with 0.05.
double RepeatForever::advance(double dt) {
  if (!inner_) return -1;
  RefPtr<RepeatForever> keep(this);
  double left = inner_->advance(dt);
  // A cycle that ends hands its left-over time to the next; an empty cycle would never end.
  int guard = 0;
  while (left >= 0 && target_ && inner_->getDuration() > 0 && guard++ < 1000) {
    inner_->startWithTarget(target_);
    left = inner_->advance(left);
  }
  // Reached with time left only when the cycle has no duration or the guard ran out. The rest of
  // the time is dropped and the cycle is made ready for the next frame, so an instant action runs
  // once a frame.
  if (left >= 0 && target_) inner_->startWithTarget(target_);
  return -1;
}

Animation* Animation::createWithSpriteFrames(const std::vector<SpriteFrame*>& frames, float delay) {
  auto* a = new Animation();
  for (auto* f : frames) {
    if (!f) continue;
    f->retain();
    a->frames_.push_back(f);
  }
  a->delay_ = delay;
  return autoreleased(a);
}
Animation::~Animation() {
  for (auto* f : frames_) f->release();
}

Animate* Animate::create(Animation* animation) {
  auto* a = new Animate();
  a->animation_ = animation;
  if (animation) {
    animation->retain();
    a->initWithDuration(animation->getDuration());
  }
  return autoreleased(a);
}
Animate::~Animate() {
  if (animation_) animation_->release();
}
// The copy shares the Animation and keeps its own progress.
Animate* Animate::clone() const { return create(animation_); }
void Animate::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  // A target that is not a Sprite gives null here: time still passes, but no frame is set.
  sprite_ = dynamic_cast<Sprite*>(target);
  // No index equals -1, so the first update sets a frame even when that is frame 0.
  lastIndex_ = -1;
}
void Animate::update(float t) {
  Sprite* sprite = target_ ? sprite_ : nullptr;  // stopped: no target
  if (!sprite || !animation_ || animation_->getFrames().empty()) return;
  const auto& frames = animation_->getFrames();
  int n = static_cast<int>(frames.size());
  // Frame i shows from i * delay; t == 1 keeps the last frame.
  float delay = animation_->getDelayPerUnit();
  // With a delay of 0.1, 0.25 elapsed gives frame 2. At 0.3 the division can land just under 3,
  // and the margin lifts it to frame 3. Without a positive delay the last frame is used.
  int index = delay > 0 ? std::min(n - 1, static_cast<int>(std::floor(elapsed_ / delay + kTimeEpsilon))) : n - 1;
  if (t >= 1.f) index = n - 1;
  if (index < 0) index = 0;
  if (index != lastIndex_) {
    sprite->setSpriteFrame(frames[static_cast<size_t>(index)]);
    lastIndex_ = index;
  }
}

}  // namespace zd
