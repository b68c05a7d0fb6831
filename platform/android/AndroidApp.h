#pragma once
// The Android glue behind the engine's interfaces: the Java Activity's surface, frames, touches
// and lifecycle reach the engine through it. Everything runs on the app's main thread, which is
// where the Activity calls in (the frame callback, touch events and lifecycle alike).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/android/AndroidServices.h"
#include "platform/android/PcmMixer.h"
#include "platform/common/FramePacer.h"
#include "platform/common/StbTextRasterizer.h"

namespace zd {
class Application;

namespace android {

class AndroidView;

// What a touch of the Activity's MotionEvent is.
enum class TouchAction { Down = 0, Move = 1, Up = 2, Cancel = 3 };

class AndroidApp {
 public:
  // Output rate of the mixer.
  static constexpr int kSampleRate = 44100;
  // Name of the store file in the app's files folder.
  static constexpr const char* kStoreFile = "save.db";

  explicit AndroidApp(Application& app);
  ~AndroidApp();
  AndroidApp(const AndroidApp&) = delete;
  AndroidApp& operator=(const AndroidApp&) = delete;

  // The Activity was created. The first time: installs the services, opens the store in
  // `filesDir` and starts the audio output. A later Activity of the same process (the first was
  // destroyed) only brings a new asset manager and advert services; the game goes on.
  void init(Services services, const std::string& filesDir);
  // The Activity's surface exists: attach it; the first time, the application chooses its context
  // attributes before and starts after.
  void surfaceCreated(JNIEnv* env, jobject surface);
  // The surface's size in pixels changed (also right after it was created).
  void surfaceChanged(int width, int height);
  // The surface is going away: nothing is drawn until a new one is created.
  void surfaceDestroyed();
  // One display frame (vsync time in nanoseconds): runs an engine frame when one is due, so that
  // the game runs at its frame interval whatever the display's rate.
  void frame(int64_t frameTimeNanos);
  // A finger of the Activity's touch event, in surface pixels from the top left.
  void touch(TouchAction action, int id, float x, float y);
  // The Activity paused and resumed: the application's background and foreground handlers, and
  // the audio output stops and starts again.
  void pause();
  void resume();
  // The system's back key, as the game's pause key: pauses a run, or resumes it from the pause
  // overlay. False when it did nothing here (another screen, a run that ended): the system's own
  // back then applies.
  bool backPressed();

  bool isStarted() const { return started_; }
  bool isPaused() const { return paused_; }
  // The mixer behind AudioEngine (tests).
  PcmMixer& mixer() { return mixer_; }
  // Called by the view when the engine finished drawing a frame.
  void present();

 private:
  void start();

  Application& app_;
  Services services_;
  PcmMixer mixer_{kSampleRate};
  StbTextRasterizer text_;
  AndroidView* view_ = nullptr;
  bool initialised_ = false;
  bool started_ = false;
  bool paused_ = false;
  bool audioOpen_ = false;
  bool hadContext_ = false;
  bool contextLost_ = false;
  FramePacer pacer_;
  // Work posted to the main thread from elsewhere runs only while this lives.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace android
}  // namespace zd
