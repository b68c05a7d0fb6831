#pragma once
// Which display frames (vsyncs) run a game frame, and how long that frame lasts. The display's
// rate need not be a multiple of the game's: the pacer keeps the display time not yet spent on
// game frames, and runs a frame of one interval whenever that time reaches an interval (less a
// little slack for jittery vsync stamps). A second of display therefore gives one second of game
// frames at 60, 90, 120 or 144 Hz (at 90 Hz: one and two vsyncs in turn). A display that missed
// vsyncs runs one frame of at most two intervals and forgets the rest, so no step is longer.
#include <algorithm>
#include <cstdint>

namespace zd {
namespace android {

class VsyncPacer {
 public:
  // The vsync at `nanos`: true when it runs a game frame, whose length frameTime() then gives.
  bool vsync(int64_t nanos, double interval) {
    if (lastNanos_ < 0) {
      lastNanos_ = nanos;
      owed_ = 0;
      frameTime_ = interval;
      return true;
    }
    double elapsed = static_cast<double>(nanos - lastNanos_) * 1e-9;
    lastNanos_ = nanos;
    if (elapsed < 0) return false;  // a stamp older than the last one: nothing to spend
    owed_ += elapsed;
    if (owed_ < interval - slack(interval)) return false;
    if (owed_ < 2 * interval) {
      frameTime_ = interval;
      owed_ -= interval;
    } else {
      // Missed vsyncs (a stall, a busy main thread): one longer step, the rest is not made up.
      frameTime_ = 2 * interval;
      owed_ = 0;
    }
    return true;
  }
  // Length in seconds of the frame the last vsync() allowed.
  double frameTime() const { return frameTime_; }
  // The next vsync runs a frame of one interval (after a stop, which is no frame's time).
  void restart() { lastNanos_ = -1; }

 private:
  // Vsync stamps wobble by a fraction of a millisecond; an eighth of an interval absorbs that
  // without running a frame early on a display faster than the game (144 Hz is 0.42 intervals).
  static double slack(double interval) { return interval / 8; }

  int64_t lastNanos_ = -1;
  double owed_ = 0;
  double frameTime_ = 0;
};

}  // namespace android
}  // namespace zd
