// The audio output that opens its stream again when the device goes away, over a stream device
// whose "audio thread" pulls samples for real and reports the disconnect from a thread of its
// own, as AAudio does. Run under ThreadSanitizer too: the reopen must not race the output's
// closing or its destruction.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/android/ReopeningOutput.h"

namespace zd {
namespace test {
namespace {

using android::ReopeningOutput;
using android::StreamDevice;
using ::testing::ElementsAre;

// What the device saw, shared with the test (the device itself belongs to the output).
struct DeviceLog {
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<int> rates;           // the rate each next stream runs at (then the last one)
  std::atomic<int> streamsOpen{0};  // never more than one
  void add(const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(e);
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
};

class ThreadedDevice : public StreamDevice {
 public:
  explicit ThreadedDevice(DeviceLog& log) : log_(log) {}
  ~ThreadedDevice() override { closeStream(); }

  int openStream(int rate, int channels, bool paused, const Callbacks& callbacks) override {
    int runs = rate;
    {
      std::lock_guard<std::mutex> lock(log_.mutex);
      if (!log_.rates.empty()) {
        runs = log_.rates.front();
        if (log_.rates.size() > 1) log_.rates.erase(log_.rates.begin());
      }
    }
    if (runs <= 0) {
      log_.add("refused " + std::to_string(rate));
      return 0;
    }
    log_.add("open " + std::to_string(rate) + "x" + std::to_string(channels) + (paused ? " paused" : ""));
    callbacks_ = callbacks;
    EXPECT_EQ(++log_.streamsOpen, 1);
    running_ = true;
    gone_ = false;
    audio_ = std::thread([this] {
      std::vector<int16_t> buffer(64 * 2);
      while (running_) {
        if (gone_) {
          // The stream's device went away: reported once from the stream's thread, which then
          // pulls no more, as a disconnected AAudio stream.
          callbacks_.disconnected();
          return;
        }
        callbacks_.render(buffer.data(), 64);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    return runs;
  }
  void pauseStream() override { log_.add("pause"); }
  void startStream() override { log_.add("start"); }
  void closeStream() override {
    if (!audio_.joinable()) return;
    running_ = false;
    audio_.join();
    --log_.streamsOpen;
    log_.add("close");
  }
  // The output device goes away (headphones pulled); the stream notices on its own thread.
  void disconnect() { gone_ = true; }

 private:
  DeviceLog& log_;
  Callbacks callbacks_;
  std::atomic<bool> running_{false}, gone_{false};
  std::thread audio_;
};

struct Opened {
  std::unique_ptr<ReopeningOutput> output;
  ThreadedDevice* device;
};

Opened openOutput(DeviceLog& log, std::atomic<int>& reportedRate, std::atomic<int>& pulls) {
  auto device = std::make_unique<ThreadedDevice>(log);
  ThreadedDevice* d = device.get();
  auto output = std::make_unique<ReopeningOutput>(std::move(device));
  int rate = output->open(44100, 2, [&pulls](int16_t* s, int frames) {
    std::fill(s, s + frames * 2, int16_t{0});
    ++pulls;
  }, [&reportedRate](int r) { reportedRate = r; });
  EXPECT_GT(rate, 0);
  return {std::move(output), d};
}

// Waits (a few seconds at most) until `done` holds.
template <typename F>
bool eventually(F done) {
  for (int i = 0; i < 4000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

TEST(ReopeningOutput, ADisconnectedStreamIsOpenedAgainAndANewRateIsReported) {
  DeviceLog log;
  log.rates = {44100, 48000};  // headphones at 44.1 kHz, then the speaker at 48 kHz
  std::atomic<int> reported{0}, pulls{0};
  Opened o = openOutput(log, reported, pulls);
  ASSERT_TRUE(eventually([&] { return pulls > 0; }));
  o.device->disconnect();
  ASSERT_TRUE(eventually([&] { return reported == 48000; }));
  EXPECT_EQ(o.output->opens(), 2);
  const int before = pulls;
  EXPECT_TRUE(eventually([&] { return pulls > before; }));  // the new stream plays
  o.output->close();
  EXPECT_THAT(log.seen(), ElementsAre("open 44100x2", "close", "open 44100x2", "close"));
  EXPECT_EQ(log.streamsOpen, 0);
}

TEST(ReopeningOutput, AReopenAtTheSameRateReportsNothingAndARefusedRateFallsBackToTheDevices) {
  DeviceLog log;
  log.rates = {44100, 0, 48000};  // the new device refuses 44.1 kHz and runs at its own
  std::atomic<int> reported{0}, pulls{0};
  Opened o = openOutput(log, reported, pulls);
  o.device->disconnect();
  ASSERT_TRUE(eventually([&] { return o.output->opens() == 2; }));
  ASSERT_TRUE(eventually([&] { return reported == 48000; }));
  o.output->close();
  EXPECT_THAT(log.seen(), ElementsAre("open 44100x2", "close", "refused 44100", "open 0x2", "close"));

  DeviceLog same;
  same.rates = {44100};
  std::atomic<int> sameReported{0};
  Opened s = openOutput(same, sameReported, pulls);
  s.device->disconnect();
  ASSERT_TRUE(eventually([&] { return s.output->opens() == 2; }));
  s.output->close();
  EXPECT_EQ(sameReported, 0);
}

TEST(ReopeningOutput, APausedOutputReopensPausedAndResumesTheNewStream) {
  DeviceLog log;
  std::atomic<int> reported{0}, pulls{0};
  Opened o = openOutput(log, reported, pulls);
  o.output->pause();
  o.device->disconnect();
  ASSERT_TRUE(eventually([&] { return o.output->opens() == 2; }));
  o.output->resume();
  o.output->close();
  EXPECT_THAT(log.seen(), ElementsAre("open 44100x2", "pause", "close", "open 44100x2 paused",
                                      "start", "close"));
}

// The disconnect arrives just as the app closes the output or destroys it: the reopen either
// happens before the close or not at all, and nothing touches the output once it is gone.
TEST(ReopeningOutput, ADisconnectRacingTheCloseOrTheDestructorLeavesNoStreamAndNoThread) {
  for (int round = 0; round < 40; ++round) {
    DeviceLog log;
    std::atomic<int> reported{0}, pulls{0};
    Opened o = openOutput(log, reported, pulls);
    std::this_thread::sleep_for(std::chrono::microseconds(100 * (round % 5)));
    o.device->disconnect();
    if (round % 2) o.output->close();
    else o.output.reset();
    o.output.reset();
    EXPECT_EQ(log.streamsOpen, 0) << "round " << round;
  }
}

TEST(ReopeningOutput, NoOutputDeviceAtAllIsNoStreamAndNoThread) {
  DeviceLog log;
  log.rates = {0};
  auto output = std::make_unique<ReopeningOutput>(std::make_unique<ThreadedDevice>(log));
  EXPECT_EQ(output->open(44100, 2, [](int16_t*, int) {}, nullptr), 0);
  output->pause();
  output->resume();
  output.reset();
  EXPECT_THAT(log.seen(), ElementsAre("refused 44100", "refused 0"));
}

}  // namespace
}  // namespace test
}  // namespace zd
