#include "platform/web/WebBackend.h"

#include <GLES2/gl2.h>
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>

#include "engine/Application.h"
#include "engine/AudioEngine.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/gles/GLProgram.h"
#include "engine/gles/GLRenderer.h"
#include "platform/web/OpenALAudio.h"
#include "platform/common/BackendParts.h"
#include "platform/common/StbTextRasterizer.h"

// The drawing buffer the page's layout asks for (Module.zdBufferSize), or the design size.
EM_JS(int, zd_page_buffer_size, (int* width, int* height), {
  var size = Module.zdBufferSize;
  if (!size || !(size[0] > 0) || !(size[1] > 0)) return 0;
  HEAP32[width >> 2] = size[0];
  HEAP32[height >> 2] = size[1];
  return 1;
});

EM_JS(void, zd_report_no_webgl, (), {
  if (Module.onZdNoWebGL) Module.onZdNoWebGL();
});

namespace zd {

namespace {

using Phase = WebBackend::Phase;

EM_BOOL touchHandler(int type, const EmscriptenTouchEvent* e, void* self) {
  Phase phase = type == EMSCRIPTEN_EVENT_TOUCHSTART ? Phase::Begin
                : type == EMSCRIPTEN_EVENT_TOUCHMOVE ? Phase::Move
                : type == EMSCRIPTEN_EVENT_TOUCHEND  ? Phase::End
                                                     : Phase::Cancel;
  for (int i = 0; i < e->numTouches; ++i) {
    const EmscriptenTouchPoint& t = e->touches[i];
    if (!t.isChanged) continue;
    static_cast<WebBackend*>(self)->touch(phase, t.identifier, t.targetX, t.targetY);
  }
  // Cancelling the default keeps the browser from scrolling and from making mouse events of it.
  return EM_TRUE;
}

EM_BOOL mouseHandler(int type, const EmscriptenMouseEvent* e, void* self) {
  Phase phase = type == EMSCRIPTEN_EVENT_MOUSEDOWN ? Phase::Begin
                : type == EMSCRIPTEN_EVENT_MOUSEUP ? Phase::End
                                                   : Phase::Move;
  static_cast<WebBackend*>(self)->mouse(phase, e->button, e->targetX, e->targetY);
  return EM_TRUE;
}

EM_BOOL keyHandler(int type, const EmscriptenKeyboardEvent* e, void* self) {
  return static_cast<WebBackend*>(self)->key(type == EMSCRIPTEN_EVENT_KEYDOWN, e->repeat, e->altKey,
                                             e->code)
             ? EM_TRUE
             : EM_FALSE;
}

// Returning true keeps the lost context restorable (the default action is to give it up).
EM_BOOL contextLostHandler(int, const void*, void* self) {
  static_cast<WebBackend*>(self)->contextLost();
  return EM_TRUE;
}

EM_BOOL contextRestoredHandler(int, const void*, void* self) {
  static_cast<WebBackend*>(self)->contextRestored();
  return EM_TRUE;
}

EM_BOOL visibilityHandler(int, const EmscriptenVisibilityChangeEvent* e, void* self) {
  static_cast<WebBackend*>(self)->setHidden(e->hidden);
  return EM_FALSE;
}

}  // namespace

WebBackend::WebBackend() = default;

WebBackend::~WebBackend() { close(); }

bool WebBackend::createContext() {
  EmscriptenWebGLContextAttributes attrs;
  emscripten_webgl_init_context_attributes(&attrs);
  GLContextAttrs wanted = GLView::getGLContextAttrs();
  // A drawing buffer with alpha would be blended with the page behind the canvas.
  attrs.alpha = EM_FALSE;
  attrs.depth = wanted.depthBits > 0;
  attrs.stencil = wanted.stencilBits > 0;
  attrs.antialias = EM_FALSE;
  attrs.premultipliedAlpha = EM_FALSE;
  attrs.preserveDrawingBuffer = EM_FALSE;
  attrs.majorVersion = 1;
  attrs.minorVersion = 0;
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE ctx = emscripten_webgl_create_context(kCanvas, &attrs);
  if (ctx <= 0) {
    logLine("engine: the browser gives no WebGL context (error " + std::to_string(ctx) + ")");
    zd_report_no_webgl();
    return false;
  }
  context_ = static_cast<int>(ctx);
  emscripten_webgl_make_context_current(ctx);
  return true;
}

bool WebBackend::open(const RunConfig&) {
  close();
  int width = kWidth, height = kHeight;
  if (!zd_page_buffer_size(&width, &height)) width = kWidth, height = kHeight;
  emscripten_set_canvas_element_size(kCanvas, width, height);
  if (!createContext()) return false;

  GLProgramCache::getInstance()->forgetContext();
  // The page keeps the canvas in the design's shape and its drawing buffer at the device's
  // pixels (see resize); the exact fit maps the design area onto it. The browser presents the
  // canvas, so there is no swap.
  view_ = FixedFrameView::create(width, height);
  view_->retain();
  renderer_ = std::make_unique<GLRenderer>();
  text_ = std::make_unique<StbTextRasterizer>();
  audio_ = std::make_unique<OpenALAudio>();
  if (!audio_->open()) audio_.reset();
  attachToEngine(renderer_.get(), text_.get(), audio_.get(), view_);

  emscripten_set_touchstart_callback(kCanvas, this, EM_TRUE, touchHandler);
  emscripten_set_touchmove_callback(kCanvas, this, EM_TRUE, touchHandler);
  emscripten_set_touchend_callback(kCanvas, this, EM_TRUE, touchHandler);
  emscripten_set_touchcancel_callback(kCanvas, this, EM_TRUE, touchHandler);
  emscripten_set_mousedown_callback(kCanvas, this, EM_TRUE, mouseHandler);
  emscripten_set_mouseup_callback(kCanvas, this, EM_TRUE, mouseHandler);
  emscripten_set_mousemove_callback(kCanvas, this, EM_TRUE, mouseHandler);
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_TRUE, keyHandler);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_TRUE, keyHandler);
  emscripten_set_visibilitychange_callback(this, EM_TRUE, visibilityHandler);
  emscripten_set_webglcontextlost_callback(kCanvas, this, EM_TRUE, contextLostHandler);
  emscripten_set_webglcontextrestored_callback(kCanvas, this, EM_TRUE, contextRestoredHandler);
  pacer_.restart();
  return true;
}

void WebBackend::resize(int width, int height) {
  if (!view_ || width <= 0 || height <= 0) return;
  // Setting the canvas's size clears its drawing buffer even when nothing changes, and one
  // rotation sends several of these.
  const Size& now = view_->getFrameSize();
  if (static_cast<int>(now.width) == width && static_cast<int>(now.height) == height) return;
  emscripten_set_canvas_element_size(kCanvas, width, height);
  // The renderer's viewport and its hidden-quad test follow the frame size from the next frame.
  view_->setFrameSize(static_cast<float>(width), static_cast<float>(height));
}

int WebBackend::bufferWidth() const {
  return view_ ? static_cast<int>(view_->getFrameSize().width) : kWidth;
}

int WebBackend::bufferHeight() const {
  return view_ ? static_cast<int>(view_->getFrameSize().height) : kHeight;
}

void WebBackend::contextLost() {
  // Until it is back, GL calls do nothing; the game goes on.
  logLine("engine: web: WebGL context lost");
}

void WebBackend::contextRestored() {
  // emscripten's own GL state (its tables of the context's objects) went with the old context,
  // so the handle is made anew; every texture and program is made again on next use.
  if (context_) emscripten_webgl_destroy_context(context_);
  context_ = 0;
  if (!createContext()) {
    Director::getInstance()->setRenderer(nullptr);
    return;
  }
  if (renderer_) renderer_->forgetContext();
  logLine("engine: web: WebGL context restored; pictures and programs are made again");
}

void WebBackend::setHidden(bool hidden) {
  if (hidden == hidden_) return;
  hidden_ = hidden;
  Application* app = Application::getInstance();
  if (hidden) {
    if (loop_) loop_->enterBackground();
    else if (app) app->applicationDidEnterBackground();
    if (audio_) audio_->suspend();
    if (onHidden_) onHidden_();
  } else {
    // The time spent hidden is no frame's time.
    pacer_.restart();
    if (audio_) audio_->resume();
    if (loop_) loop_->enterForeground();
    else if (app) app->applicationWillEnterForeground();
  }
}

void WebBackend::pageHide() {
  if (onHidden_) onHidden_();
}

void WebBackend::queue(const InputEvent& e, bool record) {
  if (record && loop_) loop_->recordEvent(e);
  Director::getInstance()->queueInput(e);
}

void WebBackend::cssToDesign(double x, double y, InputEvent& e) const {
  double cssW = 0, cssH = 0;
  emscripten_get_element_css_size(kCanvas, &cssW, &cssH);
  // The canvas box has the design's shape, so this is the same rectangle the frame is drawn in.
  const Size frame = view_->getFrameSize();
  float fx = cssW > 0 ? static_cast<float>(x * frame.width / cssW) : static_cast<float>(x);
  float fy = cssH > 0 ? static_cast<float>(y * frame.height / cssH) : static_cast<float>(y);
  e.location = view_->convertFramePointToDesign(fx, fy);
}

void WebBackend::touch(Phase phase, long identifier, double cssX, double cssY) {
  if (!view_) return;
  auto it = fingers_.find(identifier);
  if (phase == Phase::Begin) {
    if (it != fingers_.end()) return;
    // Fingers get the lowest ids from 1 up (0 is the mouse).
    int id = 1;
    while (std::any_of(fingers_.begin(), fingers_.end(),
                       [id](const auto& kv) { return kv.second == id; }))
      ++id;
    it = fingers_.emplace(identifier, id).first;
  } else if (it == fingers_.end()) {
    return;
  }
  InputEvent e;
  e.kind = phase == Phase::Begin  ? InputEvent::Kind::TouchDown
           : phase == Phase::Move ? InputEvent::Kind::TouchMove
           : phase == Phase::End  ? InputEvent::Kind::TouchUp
                                  : InputEvent::Kind::TouchCancel;
  e.id = it->second;
  cssToDesign(cssX, cssY, e);
  queue(e, true);
  if (phase == Phase::End || phase == Phase::Cancel) fingers_.erase(it);
  if (phase == Phase::End) unlockAudio();
}

void WebBackend::mouse(Phase phase, int button, double cssX, double cssY) {
  if (!view_) return;
  if (phase != Phase::Move && button != 0) return;
  if (phase == Phase::Begin ? mouseDown_ : !mouseDown_) return;
  InputEvent e;
  e.kind = phase == Phase::Begin  ? InputEvent::Kind::TouchDown
           : phase == Phase::Move ? InputEvent::Kind::TouchMove
                                  : InputEvent::Kind::TouchUp;
  e.id = 0;
  cssToDesign(cssX, cssY, e);
  if (phase == Phase::Begin) mouseDown_ = true;
  if (phase == Phase::End) mouseDown_ = false;
  queue(e, true);
  if (phase == Phase::End) unlockAudio();
}

namespace {
// The engine key a DOM key code stands for in the game (as the desktop window maps its keys).
KeyCode gameKeyFor(const std::string& code) {
  if (code == "Space" || code == "Enter" || code == "NumpadEnter" || code == "ArrowUp")
    return KeyCode::KEY_SPACE;
  if (code == "Escape" || code == "KeyP") return KeyCode::KEY_ESCAPE;
  if (code == "KeyR") return KeyCode::KEY_R;
  return KeyCode::KEY_NONE;
}
}  // namespace

bool WebBackend::key(bool down, bool repeat, bool alt, const std::string& code) {
  if (!down) {
    // A release goes to the key its press gave, whatever the modifiers are now.
    auto it = heldKeys_.find(code);
    if (it == heldKeys_.end()) return false;
    InputEvent e;
    e.kind = InputEvent::Kind::KeyUp;
    e.key = it->second;
    heldKeys_.erase(it);
    queue(e, true);
    return true;
  }
  if (code == "F3") {
    if (!repeat) {
      Director* d = Director::getInstance();
      d->setDebugDrawShown(!d->isDebugDrawShown());
    }
    return true;
  }
  // Alt+Enter is the browser's (or the desktop window's) own.
  if (alt && (code == "Enter" || code == "NumpadEnter")) return false;
  KeyCode key = gameKeyFor(code);
  if (key == KeyCode::KEY_NONE) return false;
  if (repeat || !heldKeys_.emplace(code, static_cast<int>(key)).second) return true;
  InputEvent e;
  e.kind = InputEvent::Kind::KeyDown;
  e.key = static_cast<int>(key);
  queue(e, true);
  unlockAudio();
  return true;
}

void WebBackend::unlockAudio() {
  if (audio_ && !hidden_) audio_->unlock();
}

void WebBackend::close() {
  if (context_) {
    emscripten_html5_remove_all_event_listeners();
  }
  detachFromEngine(renderer_.get(), text_.get(), audio_.get(), view_);
  view_ = nullptr;
  renderer_.reset();
  text_.reset();
  audio_.reset();
  if (context_) emscripten_webgl_destroy_context(context_);
  context_ = 0;
  fingers_.clear();
  heldKeys_.clear();
  mouseDown_ = false;
}

}  // namespace zd
