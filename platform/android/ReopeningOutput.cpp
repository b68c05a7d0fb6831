/*
 * Keeps one sample stream going when its device is lost. open() stores the request and starts a
 * thread that sleeps until the disconnect callback sets a flag; the thread then closes the dead
 * stream, opens another from the stored settings and reports a changed rate. mutex_ guards the
 * stream's state and wakeMutex_ the two wake-up flags; the disconnect callback takes only
 * wakeMutex_.
 */
#include "platform/android/ReopeningOutput.h"

#include <utility>

#include "engine/Log.h"

namespace zd {
namespace android {

ReopeningOutput::ReopeningOutput(std::unique_ptr<StreamDevice> device) : device_(std::move(device)) {}

ReopeningOutput::~ReopeningOutput() { close(); }

int ReopeningOutput::open(int preferredRate, int channels, Pull pull, RateChanged rateChanged) {
  // Ends an earlier reopening thread, since assigning to a std::thread that is still joinable
  // terminates the program.
  close();
  std::lock_guard<std::mutex> lock(mutex_);
  preferredRate_ = preferredRate;
  channels_ = channels;
  pull_ = std::move(pull);
  rateChanged_ = std::move(rateChanged);
  rate_ = openStream();
  if (rate_ <= 0) return 0;
  {
    std::lock_guard<std::mutex> wake(wakeMutex_);
    stopping_ = disconnected_ = false;
  }
  reopener_ = std::thread([this] { reopenLoop(); });
  return rate_;
}

int ReopeningOutput::openStream() {
  StreamDevice::Callbacks callbacks;
  callbacks.render = [this](int16_t* samples, int frames) { pull_(samples, frames); };
  callbacks.disconnected = [this] { onDisconnected(); };
  int rate = device_->openStream(preferredRate_, channels_, paused_, callbacks);
  // A device that cannot run at the preferred rate gets its own; the mixer follows.
  if (rate <= 0) rate = device_->openStream(0, channels_, paused_, callbacks);
  open_ = rate > 0;
  if (open_) ++opens_;
  return rate;
}

void ReopeningOutput::pause() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Remembered even with no stream open, so that a later openStream() starts paused.
  paused_ = true;
  if (open_) device_->pauseStream();
}

void ReopeningOutput::resume() {
  std::lock_guard<std::mutex> lock(mutex_);
  paused_ = false;
  if (open_) device_->startStream();
}

void ReopeningOutput::close() {
  {
    std::lock_guard<std::mutex> wake(wakeMutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined before mutex_ is taken: the thread locks mutex_ to reopen, so holding it here would
  // deadlock.
  if (reopener_.joinable()) reopener_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  if (open_) device_->closeStream();
  open_ = false;
}

int ReopeningOutput::opens() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opens_;
}

void ReopeningOutput::onDisconnected() {
  {
    std::lock_guard<std::mutex> wake(wakeMutex_);
    disconnected_ = true;
  }
  wake_.notify_all();
}

void ReopeningOutput::reopenLoop() {
  for (;;) {
    {
      std::unique_lock<std::mutex> wake(wakeMutex_);
      wake_.wait(wake, [this] { return stopping_ || disconnected_; });
      if (stopping_) return;
      // Cleared before reopening, so a disconnect of the new stream sets it again and causes
      // another round.
      disconnected_ = false;
    }
    int rate = 0, before = 0;
    RateChanged tell;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (open_) device_->closeStream();
      before = rate_;
      rate = openStream();
      if (rate > 0) rate_ = rate;
      // Copied so that it runs after mutex_ is released; a call back into pause() or resume()
      // would otherwise deadlock.
      tell = rateChanged_;
    }
    if (rate <= 0) {
      logLine("audio: the output device went away and no other opens; the game runs silent");
      continue;
    }
    if (rate != before && tell) tell(rate);
  }
}

}  // namespace android
}  // namespace zd
