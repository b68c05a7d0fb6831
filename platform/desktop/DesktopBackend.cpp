#include "platform/desktop/DesktopBackend.h"

#include <SDL.h>
#include <GLES2/gl2.h>
#include "platform/common/Screenshot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/Application.h"
#include "engine/AudioEngine.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/gles/GLProgram.h"
#include "engine/gles/GLRenderer.h"
#include "platform/common/GLLibraries.h"
#include "platform/common/MixerAudio.h"
#include "platform/common/TtfTextRasterizer.h"

namespace zd {

// The window's view: its frame is the drawable in pixels, the design area stretched over it.
// Frames asked for as screenshots are read back just before they are presented, because the
// back buffer's contents are undefined after a swap.
class DesktopGLView : public GLView {
 public:
  static DesktopGLView* create(SDL_Window* window, std::set<long long> shotFrames) {
    auto* v = new DesktopGLView(window, std::move(shotFrames));
    v->autorelease();
    return v;
  }
  bool isOpenGLReady() const override { return true; }
  void swapBuffers() override {
    long long frame = Director::getInstance()->getFrameIndex();
    if (shotFrames_.count(frame)) capture(frame);
    SDL_GL_SwapWindow(window_);
  }
  void updateFrameSize() {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    if (w > 0 && h > 0) setFrameSize(static_cast<float>(w), static_cast<float>(h));
  }
  // The pixels of `frame` (RGBA, rows from the top), if that frame was captured.
  bool takeCapture(long long frame, std::vector<uint8_t>& rgba, int& w, int& h) {
    if (frame != capturedFrame_ || captured_.empty()) return false;
    rgba.swap(captured_);
    captured_.clear();
    w = capturedW_;
    h = capturedH_;
    return true;
  }

 private:
  DesktopGLView(SDL_Window* window, std::set<long long> shotFrames)
      : GLView("Zephyrdash"), window_(window), shotFrames_(std::move(shotFrames)) {
    updateFrameSize();
  }
  void capture(long long frame) {
    int w = static_cast<int>(frameSize_.width), h = static_cast<int>(frameSize_.height);
    if (w <= 0 || h <= 0) return;
    captured_ = readFramebufferTopDown(w, h);
    capturedFrame_ = frame;
    capturedW_ = w;
    capturedH_ = h;
  }

  SDL_Window* window_;
  std::set<long long> shotFrames_;
  std::vector<uint8_t> captured_;
  long long capturedFrame_ = -1;
  int capturedW_ = 0, capturedH_ = 0;
};

namespace {

void setContextAttributes(const GLContextAttrs& a) {
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, a.redBits);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, a.greenBits);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, a.blueBits);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, a.alphaBits);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, a.depthBits);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, a.stencilBits);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// The design-size window, scaled down in 5 % steps until it fits the usable screen area.
void initialWindowSize(int& w, int& h) {
  float scale = 1.f;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    float fit = std::min(static_cast<float>(usable.w) / DesktopBackend::kBaseWidth,
                         static_cast<float>(usable.h) / DesktopBackend::kBaseHeight);
    // Leave room for the window's title bar and borders.
    if (fit < 1.f) scale = std::max(0.1f, std::floor(fit * 0.95f * 20.f) / 20.f);
  }
  w = static_cast<int>(std::lround(DesktopBackend::kBaseWidth * scale));
  h = static_cast<int>(std::lround(DesktopBackend::kBaseHeight * scale));
}

}  // namespace

DesktopBackend::DesktopBackend() = default;

DesktopBackend::~DesktopBackend() { close(); }

bool DesktopBackend::hasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(x11 && *x11) && !(wayland && *wayland)) return false;
  keepGLLibrariesLoaded();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return true;
}

bool DesktopBackend::open(const RunConfig& config) {
  close();
  stopsByItself_ = config.frames >= 0;
  keepGLLibrariesLoaded();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    logLine(std::string("engine: SDL video does not start: ") + SDL_GetError());
    return false;
  }
  sdlStarted_ = true;
  int w = 0, h = 0;
  initialWindowSize(w, h);
  const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  GLContextAttrs wanted = GLView::getGLContextAttrs();
  GLContextAttrs plain;
  plain.alphaBits = 0;
  plain.depthBits = 0;
  plain.stencilBits = 0;
  for (const GLContextAttrs& attrs : {wanted, plain}) {
    setContextAttributes(attrs);
    window_ = SDL_CreateWindow("Zephyrdash", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (window_) context_ = SDL_GL_CreateContext(window_);
    if (context_) break;
    logLine(std::string("engine: no GL ES 2 window with the requested bits (") + SDL_GetError() +
            "); trying plain RGB");
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
  }
  if (!context_) {
    logLine(std::string("engine: no GL ES 2 window: ") + SDL_GetError());
    close();
    return false;
  }
  SDL_GL_MakeCurrent(window_, context_);
  if (SDL_GL_SetSwapInterval(1) != 0) logLine("engine: no vsync; frames are paced by a timer");

  std::set<long long> shots;
  for (const auto& s : config.screenshots) shots.insert(s.first);
  GLProgramCache::getInstance()->forgetContext();
  Director* d = Director::getInstance();
  view_ = DesktopGLView::create(window_, std::move(shots));
  view_->retain();
  d->setOpenGLView(view_);
  renderer_ = std::make_unique<GLRenderer>();
  d->setRenderer(renderer_.get());
  text_ = std::make_unique<TtfTextRasterizer>();
  d->setTextRasterizer(text_.get());
  audio_ = std::make_unique<MixerAudio>();
  if (audio_->open()) {
    AudioEngine::getInstance()->setBackend(audio_.get());
  } else {
    audio_.reset();
    AudioEngine::getInstance()->setBackend(nullptr);
  }
  resetClock_ = true;
  return true;
}

void DesktopBackend::windowToFrame(int x, int y, float& fx, float& fy) const {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  Size f = view_->getFrameSize();
  fx = ww > 0 ? static_cast<float>(x) * f.width / static_cast<float>(ww) : static_cast<float>(x);
  fy = wh > 0 ? static_cast<float>(y) * f.height / static_cast<float>(wh) : static_cast<float>(y);
}

void DesktopBackend::queue(RunLoop& loop, int kind, int id, float frameX, float frameY, bool record) {
  InputEvent e;
  e.kind = static_cast<InputEvent::Kind>(kind);
  e.id = id;
  e.location = view_->convertFramePointToDesign(frameX, frameY);
  if (record) loop.recordEvent(e);
  Director::getInstance()->queueInput(e);
}

void DesktopBackend::queueKey(RunLoop& loop, bool down, int key, bool record) {
  InputEvent e;
  e.kind = down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
  e.key = key;
  if (record) loop.recordEvent(e);
  Director::getInstance()->queueInput(e);
}

void DesktopBackend::enterBackground() {
  if (inBackground_) return;
  inBackground_ = true;
  if (Application* app = Application::getInstance()) app->applicationDidEnterBackground();
}

void DesktopBackend::enterForeground() {
  if (!inBackground_) return;
  inBackground_ = false;
  resetClock_ = true;
  if (Application* app = Application::getInstance()) app->applicationWillEnterForeground();
}

void DesktopBackend::handleEvent(const SDL_Event& ev, RunLoop& loop) {
  using Kind = InputEvent::Kind;
  switch (ev.type) {
    case SDL_QUIT:
      quit_ = true;
      break;
    case SDL_APP_WILLENTERBACKGROUND:
      enterBackground();
      break;
    case SDL_APP_DIDENTERFOREGROUND:
      enterForeground();
      break;
    case SDL_WINDOWEVENT:
      switch (ev.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          view_->updateFrameSize();
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
          enterBackground();
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_MAXIMIZED:
          enterForeground();
          break;
        case SDL_WINDOWEVENT_CLOSE:
          quit_ = true;
          break;
        default:
          break;
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION: {
      // Touches arrive as finger events; the mouse events SDL makes of them are dropped.
      bool isButton = ev.type != SDL_MOUSEMOTION;
      if ((isButton ? ev.button.which : ev.motion.which) == SDL_TOUCH_MOUSEID) break;
      if (isButton && ev.button.button != SDL_BUTTON_LEFT) break;
      float fx = 0, fy = 0;
      if (ev.type == SDL_MOUSEBUTTONDOWN) {
        if (mouseDown_) break;
        mouseDown_ = true;
        windowToFrame(ev.button.x, ev.button.y, fx, fy);
        queue(loop, static_cast<int>(Kind::TouchDown), 0, fx, fy, true);
      } else if (ev.type == SDL_MOUSEBUTTONUP) {
        if (!mouseDown_) break;
        mouseDown_ = false;
        windowToFrame(ev.button.x, ev.button.y, fx, fy);
        queue(loop, static_cast<int>(Kind::TouchUp), 0, fx, fy, true);
      } else if (mouseDown_) {
        windowToFrame(ev.motion.x, ev.motion.y, fx, fy);
        queue(loop, static_cast<int>(Kind::TouchMove), 0, fx, fy, true);
      }
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      int64_t finger = static_cast<int64_t>(ev.tfinger.fingerId);
      auto it = fingers_.find(finger);
      if (ev.type == SDL_FINGERDOWN) {
        if (it != fingers_.end()) break;
        int id = 1;
        for (const auto& kv : fingers_) id = std::max(id, kv.second + 1);
        it = fingers_.emplace(finger, id).first;
      } else if (it == fingers_.end()) {
        break;
      }
      // Finger positions are fractions of the window, which maps onto the whole frame.
      Size f = view_->getFrameSize();
      float fx = ev.tfinger.x * f.width, fy = ev.tfinger.y * f.height;
      Kind kind = ev.type == SDL_FINGERDOWN ? Kind::TouchDown
                  : ev.type == SDL_FINGERUP ? Kind::TouchUp
                                            : Kind::TouchMove;
      queue(loop, static_cast<int>(kind), it->second, fx, fy, true);
      if (ev.type == SDL_FINGERUP) fingers_.erase(it);
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (ev.key.repeat) break;
      bool down = ev.type == SDL_KEYDOWN;
      SDL_Keycode k = ev.key.keysym.sym;
      if (k == SDLK_SPACE) {
        queueKey(loop, down, static_cast<int>(KeyCode::KEY_SPACE), true);
      } else if (k == SDLK_r) {
        queueKey(loop, down, static_cast<int>(KeyCode::KEY_R), true);
      } else if (k == SDLK_ESCAPE || k == SDLK_AC_BACK) {
        // Input scripts have no back key, so it is not recorded.
        queueKey(loop, down, static_cast<int>(KeyCode::KEY_BACK), false);
      }
      break;
    }
    default:
      break;
  }
}

bool DesktopBackend::pollEvents(RunLoop& loop) {
  if (!window_) return false;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) handleEvent(ev, loop);
  return !quit_;
}

float DesktopBackend::nextFrameTime(float interval) {
  const double freq = static_cast<double>(SDL_GetPerformanceFrequency());
  uint64_t now = SDL_GetPerformanceCounter();
  if (resetClock_ || lastCounter_ == 0) {
    resetClock_ = false;
    lastCounter_ = now;
    return interval;
  }
  double elapsed = static_cast<double>(now - lastCounter_) / freq;
  // Without vsync the loop would spin: wait out the rest of the frame interval.
  if (elapsed + 0.001 < interval) {
    SDL_Delay(static_cast<Uint32>((interval - elapsed) * 1000.0));
    now = SDL_GetPerformanceCounter();
    elapsed = static_cast<double>(now - lastCounter_) / freq;
  }
  lastCounter_ = now;
  return static_cast<float>(std::clamp(elapsed, 0.0, 0.1));
}

void DesktopBackend::waitWhileStopped() {
  // Sleeps until something happens (the event stays queued for pollEvents).
  SDL_WaitEventTimeout(nullptr, 250);
  resetClock_ = true;
}

bool DesktopBackend::captureFrame(const std::string& pngPath) {
  if (!view_) return false;
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  if (!view_->takeCapture(Director::getInstance()->getFrameIndex(), rgba, w, h)) return false;
  writeScreenshot(pngPath, std::move(rgba), w, h);
  return true;
}

void DesktopBackend::close() {
  Director* d = Director::getInstance();
  if (renderer_ && d->getRenderer() == renderer_.get()) d->setRenderer(nullptr);
  if (text_ && d->getTextRasterizer() == text_.get()) d->setTextRasterizer(nullptr);
  if (audio_ && AudioEngine::getInstance()->getBackend() == audio_.get())
    AudioEngine::getInstance()->setBackend(nullptr);
  if (view_) {
    if (d->getOpenGLView() == view_) d->setOpenGLView(nullptr);
    view_->release();
    view_ = nullptr;
  }
  renderer_.reset();
  text_.reset();
  audio_.reset();
  if (context_) SDL_GL_DeleteContext(context_);
  context_ = nullptr;
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
  fingers_.clear();
  mouseDown_ = false;
  if (sdlStarted_) SDL_Quit();
  sdlStarted_ = false;
}

}  // namespace zd
