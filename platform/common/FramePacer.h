#pragma once
// Which display frames (vsyncs, or a browser's frame callbacks) run a game frame, and how long
// that frame lasts. The display's rate need not be a multiple of the game's: the pacer keeps the
// display time not yet spent on game frames, and runs a frame of one interval whenever that time
// reaches an interval (less a little slack for jittery stamps). A second of display therefore
// gives one second of game frames at 60, 90, 120 or 144 Hz (at 90 Hz: one and two vsyncs in
// turn). A display that missed frames runs one frame of two intervals and forgets the rest, so
// no step is longer than that.
namespace zd {

class FramePacer {
 public:
  // The display frame stamped `nowSeconds` (any clock that only goes forward): true when it runs
  // a game frame, whose length frameTime() then gives. `interval` is the game's frame interval.
  bool tick(double nowSeconds, double interval) {
    if (last_ < 0 || fixed_) {
      last_ = nowSeconds;
      owed_ = 0;
      frameTime_ = interval;
      return true;
    }
    const double elapsed = nowSeconds - last_;
    if (elapsed < 0) return false;  // a stamp older than the last one: nothing to spend
    last_ = nowSeconds;
    owed_ += elapsed;
    if (owed_ < interval - interval / 8) return false;
    if (owed_ < 2 * interval) {
      frameTime_ = interval;
      owed_ -= interval;
    } else {
      // Missed frames (a stall, a busy main thread): one longer step, the rest is not made up.
      frameTime_ = 2 * interval;
      owed_ = 0;
    }
    return true;
  }
  // Length in seconds of the frame the last tick() allowed.
  double frameTime() const { return frameTime_; }
  // The next display frame runs a game frame of one interval (after a stop, which is no frame's
  // time).
  void restart() { last_ = -1; }
  // Every display frame runs a game frame of exactly one interval (replays, as headless).
  void setFixed(bool on) { fixed_ = on; }

 private:
  // The slack (an eighth of an interval) absorbs stamps that wobble by a fraction of a
  // millisecond without running a frame early on a display faster than the game (a 144 Hz
  // frame is 0.42 intervals).
  double last_ = -1;
  double owed_ = 0;
  double frameTime_ = 0;
  bool fixed_ = false;
};

}  // namespace zd
