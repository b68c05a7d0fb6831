// Sound out through AAudio: one low-latency 16-bit stream whose data callback pulls the mixer's
// samples. A stream that disconnects (headphones pulled, device change) is opened again from a
// separate thread, as AAudio requires.
#include <aaudio/AAudio.h>

#include <mutex>
#include <thread>

#include "engine/Log.h"
#include "platform/android/ndk/NdkServices.h"

namespace zd {
namespace android {
namespace {

// mutex_ guards stream_ and paused_ against the reopening thread; openStream() and closeStream()
// expect the caller to hold it. AAudio gets `this` as callback data, so the object must stay at
// its address while a stream is open.
class AAudioOutput : public PcmOutput {
 public:
  ~AAudioOutput() override { close(); }

  int open(int preferredRate, int channels, Pull pull) override {
    std::lock_guard<std::mutex> lock(mutex_);
    rate_ = preferredRate;
    channels_ = channels;
    pull_ = std::move(pull);
    if (!openStream()) {
      // A device that cannot run at the preferred rate gets its own; the mixer follows.
      rate_ = AAUDIO_UNSPECIFIED;
      if (!openStream()) return 0;
    }
    // The stream may run at another rate than the one asked for, so the real one is read back. The
    // caller must supply samples at the returned rate; 0 means no stream opened.
    rate_ = AAudioStream_getSampleRate(stream_);
    return rate_;
  }

  void pause() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept even when there is no stream, so that one opened later is not started while paused.
    paused_ = true;
    if (stream_) AAudioStream_requestPause(stream_);
  }

  void resume() override {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = false;
    if (stream_) AAudioStream_requestStart(stream_);
  }

  void close() override {
    std::lock_guard<std::mutex> lock(mutex_);
    closeStream();
  }

 private:
  // Called by AAudio, and takes no lock here. The count is in frames, so 192 stereo frames mean
  // 384 samples to fill.
  static aaudio_data_callback_result_t onData(AAudioStream*, void* user, void* audioData,
                                              int32_t numFrames) {
    auto* self = static_cast<AAudioOutput*>(user);
    self->pull_(static_cast<int16_t*>(audioData), numFrames);
    return AAUDIO_CALLBACK_RESULT_CONTINUE;
  }

  static void onError(AAudioStream*, void* user, aaudio_result_t error) {
    if (error != AAUDIO_ERROR_DISCONNECTED) return;
    auto* self = static_cast<AAudioOutput*>(user);
    // The new stream is asked for rate_, which open() set to the rate it returned, to match what
    // the caller already produces.
    std::thread([self] {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->closeStream();
      self->openStream();
    }).detach();
  }

  bool openStream() {
    AAudioStreamBuilder* builder = nullptr;
    if (AAudio_createStreamBuilder(&builder) != AAUDIO_OK) {
      logLine("audio: AAudio is not available");
      return false;
    }
    AAudioStreamBuilder_setFormat(builder, AAUDIO_FORMAT_PCM_I16);
    AAudioStreamBuilder_setChannelCount(builder, channels_);
    AAudioStreamBuilder_setSampleRate(builder, rate_);
    AAudioStreamBuilder_setSharingMode(builder, AAUDIO_SHARING_MODE_SHARED);
    AAudioStreamBuilder_setPerformanceMode(builder, AAUDIO_PERFORMANCE_MODE_LOW_LATENCY);
    AAudioStreamBuilder_setDataCallback(builder, &AAudioOutput::onData, this);
    AAudioStreamBuilder_setErrorCallback(builder, &AAudioOutput::onError, this);
    aaudio_result_t r = AAudioStreamBuilder_openStream(builder, &stream_);
    // The builder serves only for opening, so it is freed before the result is looked at, on
    // success and failure alike.
    AAudioStreamBuilder_delete(builder);
    if (r != AAUDIO_OK) {
      stream_ = nullptr;
      logLine(std::string("audio: the AAudio stream cannot open: ") + AAudio_convertResultToText(r));
      return false;
    }
    if (!paused_) AAudioStream_requestStart(stream_);
    return true;
  }

  void closeStream() {
    // Doing nothing without a stream lets the destructor follow an explicit close().
    if (!stream_) return;
    AAudioStream_requestStop(stream_);
    AAudioStream_close(stream_);
    stream_ = nullptr;
  }

  std::mutex mutex_;
  AAudioStream* stream_ = nullptr;
  int rate_ = 44100, channels_ = 2;
  bool paused_ = false;
  Pull pull_;
};

}  // namespace

std::unique_ptr<PcmOutput> createAAudioOutput() { return std::make_unique<AAudioOutput>(); }

}  // namespace android
}  // namespace zd
