#pragma once
// The few things of the Android app that only the NDK has, behind interfaces of our own: the
// window surface with its EGL context, the APK's asset manager and the audio output stream.
// The NDK implementations live in ndk/ and are compiled only with the NDK; everything else of the
// Android glue builds and is tested on any host.
#include <jni.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/FileUtils.h"
#include "engine/GLView.h"
#include "platform/ads/Ads.h"

namespace zd {
class Renderer;

namespace android {

// A window surface with a GL ES 2.0 context current on the calling (main) thread. The context
// outlives window surfaces: a surface destroyed and created again (the app went away and came
// back) keeps every GL name, unless the context itself was lost.
class GLSurface {
 public:
  virtual ~GLSurface() = default;
  // Connects to the Java Surface `surface` and makes the context current on it, creating the
  // context first when there is none. `newContext` says whether the context was made now (every
  // GL name of an earlier one is void). False (logged) when no GL ES 2 surface can be had.
  virtual bool attach(JNIEnv* env, jobject surface, const GLContextAttrs& attrs,
                      bool& newContext) = 0;
  // Makes a new context on the window attached now, after present() reported a lost one.
  virtual bool restore(const GLContextAttrs& attrs) = 0;
  // Releases the window surface (the context stays).
  virtual void detach() = 0;
  virtual bool isAttached() const = 0;
  // Size of the attached window in pixels.
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Shows the drawn frame. False when the context was lost: call restore().
  virtual bool present() = 0;
  // The renderer that draws with this surface's context (owned by the surface; lives as long).
  virtual Renderer* renderer() = 0;
};

// An audio output stream that pulls interleaved 16-bit samples from `pull` on its own thread.
class PcmOutput {
 public:
  using Pull = std::function<void(int16_t* samples, int frames)>;
  // The stream was opened again (another output device) and now runs at `rate`; called on a
  // thread of the output's, not the main thread.
  using RateChanged = std::function<void(int rate)>;
  virtual ~PcmOutput() = default;
  // Opens and starts the stream, at `preferredRate` where the device takes it. Returns the rate
  // the stream runs at, 0 (logged) when there is no audio output.
  virtual int open(int preferredRate, int channels, Pull pull, RateChanged rateChanged) = 0;
  // Stops asking for samples (the app is in the background) and starts again.
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual void close() = 0;
};

// What the JNI entry builds the glue from. A member left null means: no such thing here
// (nothing drawn, assets from the file system, silence, the simulated advert services).
struct Services {
  std::unique_ptr<GLSurface> surface;
  std::unique_ptr<AssetSource> assets;
  std::unique_ptr<PcmOutput> audio;
  std::unique_ptr<ads::Bridge> ads;
};

// Builds the services from the Activity's asset manager and advert services object. On a device
// this is the NDK's (ndk/NdkServices.cpp); the host build has one without any of them.
using ServicesFactory = std::function<Services(JNIEnv* env, jobject assetManager, jobject adServices)>;
Services platformServices(JNIEnv* env, jobject assetManager, jobject adServices);
// Replaces the factory the JNI entry uses (tests drive the glue with their own services).
void setServicesFactory(ServicesFactory factory);

}  // namespace android
}  // namespace zd
