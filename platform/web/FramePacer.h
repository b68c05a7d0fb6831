#pragma once
// Frame lengths from the browser's frame callbacks: a frame lasts the time since the last one,
// at least the frame interval and at most 0.1 s; a callback sooner than three quarters of an
// interval after the last frame runs none (a 120 Hz display calls back twice per frame). With
// a fixed step every callback runs a frame of exactly the interval.
#include <algorithm>

namespace zd {

class FramePacer {
 public:
  // The callback at `nowMs` (its time stamp): false when it should run no frame.
  bool begin(double nowMs, float interval) {
    if (lastMs_ < 0 || fixed_) {
      lastMs_ = nowMs;
      frameTime_ = interval;
      return true;
    }
    double elapsed = (nowMs - lastMs_) / 1000.0;
    if (elapsed < interval * 0.75) return false;
    lastMs_ = nowMs;
    frameTime_ = static_cast<float>(std::clamp(elapsed, static_cast<double>(interval), 0.1));
    return true;
  }
  // Length of the frame begin() allowed, in seconds.
  float frameTime() const { return frameTime_; }
  // The next frame lasts one interval (after a pause that is no frame's time).
  void restart() { lastMs_ = -1; }
  void setFixed(bool on) { fixed_ = on; }

 private:
  double lastMs_ = -1;
  float frameTime_ = 1.f / 60;
  bool fixed_ = false;
};

}  // namespace zd
