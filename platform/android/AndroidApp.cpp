#include "platform/android/AndroidApp.h"

#include "engine/Application.h"
#include "engine/AudioEngine.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"
#include "engine/Renderer.h"
#include "engine/Scene.h"
#include "platform/common/BackendParts.h"

namespace zd {
namespace android {

// The engine's view of the Activity's surface: its frame is the surface in pixels, and a drawn
// frame is shown through the glue.
class AndroidView : public GLView {
 public:
  static AndroidView* create(AndroidApp* glue) {
    auto* v = new AndroidView(glue);
    v->autorelease();
    return v;
  }
  bool isOpenGLReady() const override { return ready_; }
  void swapBuffers() override { glue_->present(); }
  void setReady(bool on) { ready_ = on; }

 private:
  explicit AndroidView(AndroidApp* glue) : GLView("Zephyrdash"), glue_(glue) {}
  AndroidApp* glue_;
  bool ready_ = false;
};

AndroidApp::AndroidApp(Application& app) : app_(app) {}

AndroidApp::~AndroidApp() {
  // Comes first, while the renderer, rasterizer and mixer handed over still exist; the members are
  // destroyed only after this body.
  detachFromEngine(services_.surface ? services_.surface->renderer() : nullptr, &text_, &mixer_,
                   view_);
  view_ = nullptr;
  if (services_.audio) services_.audio->close();
  // FileUtils and the ads code hold plain pointers to objects that die with services_. Each is
  // cleared only if it is still ours, so a replacement installed by someone else stays.
  if (services_.assets && FileUtils::getInstance()->getAssetSource() == services_.assets.get())
    FileUtils::getInstance()->setAssetSource(nullptr);
  if (services_.ads && ads::getBridge() == services_.ads.get()) ads::setBridge(nullptr);
}

void AndroidApp::init(Services services, const std::string& filesDir) {
  // A new Activity brings its own asset manager and advert services object.
  if (services.assets || !initialised_) {
    services_.assets = std::move(services.assets);
    FileUtils::getInstance()->setAssetSource(services_.assets.get());
  }
  if (services.ads || !initialised_) {
    services_.ads = std::move(services.ads);
    ads::setBridge(services_.ads.get());
  }
  if (initialised_) return;
  initialised_ = true;
  services_.surface = std::move(services.surface);
  services_.audio = std::move(services.audio);

  KeyValueStore::getInstance()->open(filesDir + "/" + kStoreFile);
  AudioEngine::getInstance()->setBackend(&mixer_);
  if (services_.audio) {
    // Opened before anything is loaded, so the mixer converts every sound to the stream's rate.
    // A stream opened again at another rate (a new output device) converts the sounds to it,
    // on the main thread, where the mixer's sounds live.
    int rate = services_.audio->open(
        kSampleRate, PcmMixer::kChannels,
        [this](int16_t* out, int frames) { mixer_.render(out, frames); },
        [this, alive = std::weak_ptr<int>(lifetime_)](int newRate) {
          Director::getInstance()->postToMainThread([this, alive, newRate] {
            if (alive.expired()) return;  // the glue is gone
            logLine("audio: the output runs at " + std::to_string(newRate) + " Hz now");
            mixer_.setSampleRate(newRate);
          });
        });
    audioOpen_ = rate > 0;
    if (audioOpen_) mixer_.setSampleRate(rate);
    else logLine("audio: no audio output; the game runs silent");
  }
  view_ = AndroidView::create(this);
  view_->retain();
}

void AndroidApp::surfaceCreated(JNIEnv* env, jobject surface) {
  if (!initialised_ || !services_.surface) {
    logLine("engine: android: a surface arrived before the glue was set up; ignored");
    return;
  }
  // Has to precede attach, which is given the attributes the application chooses here.
  if (!started_) app_.initGLContextAttrs();
  bool newContext = false;
  if (!services_.surface->attach(env, surface, GLView::getGLContextAttrs(), newContext)) return;
  // The very first context is new as well, but no GL names from an earlier one exist then.
  if (newContext && hadContext_) {
    logLine("engine: android: new GL context; pictures and programs are made again");
    if (Renderer* r = services_.surface->renderer()) r->forgetContext();
  }
  hadContext_ = true;
  view_->setReady(true);
  // The frame size and renderer are set before start(), so the application launches with both in
  // place.
  surfaceChanged(services_.surface->width(), services_.surface->height());
  Director::getInstance()->setRenderer(services_.surface->renderer());
  if (!started_) start();
}

void AndroidApp::start() {
  Director* d = Director::getInstance();
  d->setOpenGLView(view_);
  d->setTextRasterizer(&text_);
  started_ = true;
  pacer_.restart();
  if (!app_.applicationDidFinishLaunching()) logLine("engine: start-up failed");
}

void AndroidApp::surfaceChanged(int width, int height) {
  if (!view_ || width <= 0 || height <= 0) return;
  view_->setFrameSize(static_cast<float>(width), static_cast<float>(height));
}

void AndroidApp::surfaceDestroyed() {
  if (!services_.surface) return;
  Director* d = Director::getInstance();
  // The director lets go of the renderer before the window surface is released.
  if (d->getRenderer() == services_.surface->renderer()) d->setRenderer(nullptr);
  if (view_) view_->setReady(false);
  services_.surface->detach();
}

void AndroidApp::present() {
  if (!services_.surface || !services_.surface->isAttached()) return;
  // Runs inside the engine's frame, through swapBuffers, so the loss is only noted here and
  // handled at the top of the next frame.
  if (!services_.surface->present()) contextLost_ = true;
}

void AndroidApp::frame(int64_t frameTimeNanos) {
  Director* d = Director::getInstance();
  if (!started_ || !d->isAnimating() || !services_.surface ||
      !services_.surface->isAttached()) {
    // The clock starts again with the next frame that runs (no jump after a stop).
    pacer_.restart();
    return;
  }
  if (contextLost_) {
    contextLost_ = false;
    if (!services_.surface->restore(GLView::getGLContextAttrs())) {
      d->setRenderer(nullptr);
      return;
    }
    logLine("engine: android: GL context lost; pictures and programs are made again");
    if (Renderer* r = services_.surface->renderer()) r->forgetContext();
  }
  const double now = static_cast<double>(frameTimeNanos) * 1e-9;
  if (!pacer_.tick(now, d->getAnimationInterval())) return;
  d->mainLoop(static_cast<float>(pacer_.frameTime()));
}

void AndroidApp::touch(TouchAction action, int id, float x, float y) {
  if (!started_ || !view_) return;
  InputEvent e;
  switch (action) {
    case TouchAction::Down: e.kind = InputEvent::Kind::TouchDown; break;
    case TouchAction::Move: e.kind = InputEvent::Kind::TouchMove; break;
    case TouchAction::Up: e.kind = InputEvent::Kind::TouchUp; break;
    case TouchAction::Cancel: e.kind = InputEvent::Kind::TouchCancel; break;
    // The action is cast from a plain Java int, so it can hold a value outside the enum.
    default: return;
  }
  e.id = id;
  e.location = view_->convertFramePointToDesign(x, y);
  Director::getInstance()->queueInput(e);
}

void AndroidApp::pause() {
  if (paused_) return;
  paused_ = true;
  // The process may be killed from the background: writes the store could not take yet get
  // another try now.
  KeyValueStore::getInstance()->flush();
  if (started_) app_.applicationDidEnterBackground();
  if (audioOpen_) services_.audio->pause();
}

void AndroidApp::resume() {
  if (!paused_) return;
  paused_ = false;
  pacer_.restart();
  if (started_) app_.applicationWillEnterForeground();
  if (audioOpen_) services_.audio->resume();
}

bool AndroidApp::backPressed() {
  if (!started_) return false;
  Director* d = Director::getInstance();
  Scene* scene = d->getRunningScene();
  // A run's scene holds its pause overlay under tag 5. Whether the pause key showed or hid it
  // tells whether the key did anything: it does nothing on other screens or once a run ended.
  RefPtr<Node> overlay(scene ? scene->getChildByTag(5) : nullptr);
  if (!overlay) return false;
  const bool shown = overlay->isVisible();
  d->getEventDispatcher()->dispatchKey(KeyCode::KEY_ESCAPE, true);
  d->getEventDispatcher()->dispatchKey(KeyCode::KEY_ESCAPE, false);
  return overlay->isVisible() != shown;
}

}  // namespace android
}  // namespace zd
