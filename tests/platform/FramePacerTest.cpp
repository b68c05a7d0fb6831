// Frame lengths of the browser's frame loop, from callback time stamps.
#include <gtest/gtest.h>

#include <vector>

#include "platform/web/FramePacer.h"

namespace {

// Each test feeds callback stamps in milliseconds to begin, which tells whether that callback runs
// a frame; frameTime, in seconds, is read only after it returned true.
constexpr float kInterval = 1.f / 60;

struct Case {
  const char* name;
  std::vector<double> stampsMs;  // callbacks, the first starting the loop
  bool fixed;
  std::vector<float> frames;     // lengths of the frames that ran, in seconds
};

TEST(FramePacer, FramesLastTheTimeBetweenThemWithinTheIntervalAndATenth) {
  // At 120 Hz the stamp 8.3 comes too soon after 0 and is skipped, while 16.7 runs as 0.0167 s. A
  // gap of 15 ms still runs, rounded up to 1/60 s, and one of 983.3 ms is cut to 0.1 s.
  const Case cases[] = {
      {"60 Hz", {0, 16.7, 33.3, 50}, false, {kInterval, 0.0167f, 0.0166f, 0.0167f}},
      {"120 Hz skips every other callback", {0, 8.3, 16.7, 25, 33.3}, false,
       {kInterval, 0.0167f, 0.0166f}},
      {"early by jitter still runs, as one interval", {0, 15, 30}, false,
       {kInterval, kInterval, kInterval}},
      {"a long stall counts a tenth", {0, 16.7, 1000}, false, {kInterval, 0.0167f, 0.1f}},
      {"fixed: every callback one interval", {0, 8, 9, 500}, true,
       {kInterval, kInterval, kInterval, kInterval}},
  };
  for (const Case& c : cases) {
    zd::FramePacer pacer;
    pacer.setFixed(c.fixed);
    std::vector<float> ran;
    for (double t : c.stampsMs)
      if (pacer.begin(t, kInterval)) ran.push_back(pacer.frameTime());
    // Stops here on a wrong count, since the loop below indexes both vectors by ran's size.
    ASSERT_EQ(ran.size(), c.frames.size()) << c.name;
    for (size_t i = 0; i < ran.size(); ++i) EXPECT_NEAR(ran[i], c.frames[i], 1e-4) << c.name << " #" << i;
  }
}

TEST(FramePacer, AfterARestartTheNextFrameIsOneInterval) {
  zd::FramePacer pacer;
  ASSERT_TRUE(pacer.begin(0, kInterval));
  ASSERT_TRUE(pacer.begin(16.7, kInterval));
  // Without this the gap of 59983.3 ms would count as a stall of 0.1 s.
  pacer.restart();  // hidden for a minute
  ASSERT_TRUE(pacer.begin(60000, kInterval));
  EXPECT_FLOAT_EQ(pacer.frameTime(), kInterval);
  ASSERT_TRUE(pacer.begin(60016.7, kInterval));
  EXPECT_NEAR(pacer.frameTime(), 0.0167f, 1e-4);
}

}  // namespace
