// Which display frames run a game frame, and how long it lasts: the pacer the browser's frame
// callbacks and Android's vsyncs share.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/common/FramePacer.h"

namespace {

constexpr double kInterval = 1.0 / 60;

// A second of display at each common refresh rate (stamps with a little jitter, as real ones
// have) gives sixty game frames, each of exactly one interval; before the shared pacer a 90 Hz
// display gave 45 frames of 22 ms and a 144 Hz one 72 frames, 1.2 s of game a second.
TEST(FramePacer, ASecondOfDisplayIsSixtyFramesOfOneIntervalAtEveryRate) {
  for (int hz : {60, 90, 120, 144}) {
    SCOPED_TRACE(std::to_string(hz) + " Hz");
    zd::FramePacer pacer;
    auto stamp = [&](int i) { return 1000.0 + i / double(hz) + (i % 3 == 1 ? 0.0003 : 0.0); };
    int i = 0;
    for (; i < hz; ++i) pacer.tick(stamp(i), kInterval);  // settle into the display's rhythm
    int frames = 0;
    double longest = 0, shortest = 1;
    for (int end = i + hz; i < end; ++i) {
      if (!pacer.tick(stamp(i), kInterval)) continue;
      ++frames;
      longest = std::max(longest, pacer.frameTime());
      shortest = std::min(shortest, pacer.frameTime());
    }
    EXPECT_NEAR(frames, 60, 1);
    EXPECT_DOUBLE_EQ(longest, kInterval);
    EXPECT_DOUBLE_EQ(shortest, kInterval);
  }
}

struct Case {
  const char* name;
  std::vector<double> stamps;   // seconds; the first starts the clock
  bool fixed;
  std::vector<double> frames;   // lengths of the frames that ran
};

TEST(FramePacer, StallsRestartsStampsBackAndTheFixedStep) {
  const double k = kInterval;
  const Case cases[] = {
      {"a stall is one frame of two intervals, the rest forgotten", {0, k, k + 1.0, 2 * k + 1.0},
       false, {k, k, 2 * k, k}},
      {"early by jitter still runs", {0, k * 0.9, k * 1.9}, false, {k, k, k}},
      {"a stamp older than the last runs nothing", {0, k, k / 2, 2 * k}, false, {k, k, k}},
      {"fixed: every stamp one interval", {0, 0.008, 0.009, 0.5}, true, {k, k, k, k}},
  };
  for (const Case& c : cases) {
    zd::FramePacer pacer;
    pacer.setFixed(c.fixed);
    std::vector<double> ran;
    for (double t : c.stamps)
      if (pacer.tick(t, kInterval)) ran.push_back(pacer.frameTime());
    ASSERT_EQ(ran.size(), c.frames.size()) << c.name;
    for (size_t i = 0; i < ran.size(); ++i) EXPECT_NEAR(ran[i], c.frames[i], 1e-9) << c.name << " #" << i;
  }

  zd::FramePacer pacer;
  ASSERT_TRUE(pacer.tick(0, kInterval));
  ASSERT_TRUE(pacer.tick(kInterval, kInterval));
  pacer.restart();  // hidden for a minute
  ASSERT_TRUE(pacer.tick(60, kInterval));
  EXPECT_DOUBLE_EQ(pacer.frameTime(), kInterval);
  EXPECT_FALSE(pacer.tick(60 + kInterval / 2, kInterval));
}

}  // namespace
