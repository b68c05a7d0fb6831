// Sound out through AAudio: one low-latency 16-bit stream whose data callback pulls the mixer's
// samples. ReopeningOutput opens it again on its own thread when the stream reports a disconnect
// (headphones pulled, device change). The app's minimum API level is 27: Android 8.0's AAudio
// (API 26) could crash when a stream was closed, which a reopen does.
#include <aaudio/AAudio.h>

#include <memory>
#include <string>

#include "engine/Log.h"
#include "platform/android/ReopeningOutput.h"
#include "platform/android/ndk/NdkServices.h"

namespace zd {
namespace android {
namespace {

class AAudioDevice : public StreamDevice {
 public:
  ~AAudioDevice() override { closeStream(); }

  int openStream(int rate, int channels, bool paused, const Callbacks& callbacks) override {
    callbacks_ = callbacks;
    AAudioStreamBuilder* builder = nullptr;
    if (AAudio_createStreamBuilder(&builder) != AAUDIO_OK) {
      logLine("audio: AAudio is not available");
      return 0;
    }
    AAudioStreamBuilder_setFormat(builder, AAUDIO_FORMAT_PCM_I16);
    AAudioStreamBuilder_setChannelCount(builder, channels);
    AAudioStreamBuilder_setSampleRate(builder, rate > 0 ? rate : AAUDIO_UNSPECIFIED);
    AAudioStreamBuilder_setSharingMode(builder, AAUDIO_SHARING_MODE_SHARED);
    AAudioStreamBuilder_setPerformanceMode(builder, AAUDIO_PERFORMANCE_MODE_LOW_LATENCY);
    AAudioStreamBuilder_setDataCallback(builder, &AAudioDevice::onData, this);
    AAudioStreamBuilder_setErrorCallback(builder, &AAudioDevice::onError, this);
    aaudio_result_t r = AAudioStreamBuilder_openStream(builder, &stream_);
    AAudioStreamBuilder_delete(builder);
    if (r != AAUDIO_OK) {
      stream_ = nullptr;
      logLine(std::string("audio: the AAudio stream cannot open: ") + AAudio_convertResultToText(r));
      return 0;
    }
    if (!paused) AAudioStream_requestStart(stream_);
    return AAudioStream_getSampleRate(stream_);
  }

  void pauseStream() override {
    if (stream_) AAudioStream_requestPause(stream_);
  }

  void startStream() override {
    if (stream_) AAudioStream_requestStart(stream_);
  }

  void closeStream() override {
    if (!stream_) return;
    AAudioStream_requestStop(stream_);
    AAudioStream_close(stream_);
    stream_ = nullptr;
  }

 private:
  static aaudio_data_callback_result_t onData(AAudioStream*, void* user, void* audioData,
                                              int32_t numFrames) {
    auto* self = static_cast<AAudioDevice*>(user);
    self->callbacks_.render(static_cast<int16_t*>(audioData), numFrames);
    return AAUDIO_CALLBACK_RESULT_CONTINUE;
  }

  // Runs on a thread of AAudio's: the stream may not be closed here, only reported.
  static void onError(AAudioStream*, void* user, aaudio_result_t error) {
    if (error != AAUDIO_ERROR_DISCONNECTED) return;
    static_cast<AAudioDevice*>(user)->callbacks_.disconnected();
  }

  AAudioStream* stream_ = nullptr;
  Callbacks callbacks_;
};

}  // namespace

std::unique_ptr<PcmOutput> createAAudioOutput() {
  return std::make_unique<ReopeningOutput>(std::make_unique<AAudioDevice>());
}

}  // namespace android
}  // namespace zd
