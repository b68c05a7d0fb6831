#pragma once
// An audio output over a raw stream device (AAudio on a device) that survives the device going
// away: when the stream reports a disconnect (headphones pulled, a Bluetooth set connected), it
// is closed and opened again on the output's own thread, since a stream may not be closed from
// its own callbacks. That thread belongs to the output and close() joins it, so no reopen can
// outlive the output or race its closing. A reopened stream may run at another sample rate:
// the owner hears of it and converts its sounds to it.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/android/AndroidServices.h"

namespace zd {
namespace android {

// One output stream of the platform's audio API, opened and closed by ReopeningOutput.
class StreamDevice {
 public:
  struct Callbacks {
    // Fills interleaved 16-bit samples; called on the stream's own thread.
    std::function<void(int16_t* samples, int frames)> render;
    // The stream lost its device; called on a thread of the platform's, never closes the stream.
    std::function<void()> disconnected;
  };
  virtual ~StreamDevice() = default;
  // Opens a stream of `channels` 16-bit channels at `rate` (0: the device's own rate) and starts
  // it unless `paused`. Returns the rate it runs at, 0 (logged) when it cannot open.
  virtual int openStream(int rate, int channels, bool paused, const Callbacks& callbacks) = 0;
  virtual void pauseStream() = 0;
  virtual void startStream() = 0;
  // Stops and closes the open stream, if any; no callback of it runs after this returns.
  virtual void closeStream() = 0;
};

class ReopeningOutput : public PcmOutput {
 public:
  explicit ReopeningOutput(std::unique_ptr<StreamDevice> device);
  ~ReopeningOutput() override;

  int open(int preferredRate, int channels, Pull pull, RateChanged rateChanged) override;
  void pause() override;
  void resume() override;
  // Closes the stream and ends the reopening thread (waits for a reopen under way).
  void close() override;

  // Streams opened so far, the first included (tests).
  int opens() const;

 private:
  // Opens at the preferred rate, or at the device's own when that is refused; under mutex_.
  int openStream();
  void onDisconnected();
  void reopenLoop();

  std::unique_ptr<StreamDevice> device_;
  // The stream and what it was opened with; held while the device opens or closes it.
  mutable std::mutex mutex_;
  int preferredRate_ = 0, rate_ = 0, channels_ = 2, opens_ = 0;
  bool open_ = false, paused_ = false;
  Pull pull_;
  RateChanged rateChanged_;
  // The reopening thread's wake-up: taken by the platform's callback thread, never held while
  // the device is called (the device may wait for that thread while it closes a stream).
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool disconnected_ = false, stopping_ = false;
  std::thread reopener_;
};

}  // namespace android
}  // namespace zd
