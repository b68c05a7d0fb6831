/*
 * Runs the game in an SDL window with a GL ES 2 context and turns SDL events into engine input.
 * open() builds SDL, window, context, view, renderer, text and audio in that order and attaches
 * them to the engine; close() detaches them first and also copes with a half-finished open(). In
 * between, pollEvents() drains SDL's queue through handleEvent(), and input ends in queue() or
 * queueKey(), which can record it and hand it to the Director. `held_`, `fingers_` and
 * `mouseDown_` pair each release with a press that was sent. `resetClock_` keeps pauses out of the
 * time nextFrameTime() returns.
 */
#include "platform/desktop/DesktopBackend.h"
#include "platform/desktop/WindowState.h"

#include <SDL.h>
#include <GLES2/gl2.h>
#include "platform/common/Screenshot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "engine/Application.h"
#include "engine/AudioEngine.h"
#include "engine/Director.h"
#include "engine/KeyValueStore.h"
#include "engine/EventDispatcher.h"
#include "engine/FileUtils.h"
#include "engine/OutputFile.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/SpriteSheetInfo.h"
#include "engine/Texture2D.h"
#include "engine/gles/GLProgram.h"
#include "engine/gles/GLRenderer.h"
#include "platform/common/BackendParts.h"
#include "platform/common/GLLibraries.h"
#include "platform/common/MixerAudio.h"
#include "platform/common/TtfTextRasterizer.h"

namespace zd {

// The window's view: its frame is the drawable in pixels, the design area stretched over it.
// Frames asked for as screenshots are read back just before they are presented, because the
// back buffer's contents are undefined after a swap.
class DesktopGLView : public GLView {
 public:
  // The view comes back autoreleased, so a caller that keeps it must retain it, as open() does.
  static DesktopGLView* create(SDL_Window* window, std::set<long long> shotFrames) {
    auto* v = new DesktopGLView(window, std::move(shotFrames));
    v->autorelease();
    return v;
  }
  bool isOpenGLReady() const override { return true; }
  void swapBuffers() override {
    // The pixels are filed under this index. captureFrame() asks with the Director's index at its
    // own call, so it finds them only while that index is unchanged.
    long long frame = Director::getInstance()->getFrameIndex();
    if (shotFrames_.count(frame)) capture(frame);
    SDL_GL_SwapWindow(window_);
  }
  void updateFrameSize() {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    // A drawable without area is ignored and the last usable frame size stays in force.
    if (w > 0 && h > 0) setFrameSize(static_cast<float>(w), static_cast<float>(h));
  }
  // The pixels of `frame` (RGBA, rows from the top), if that frame was captured.
  bool takeCapture(long long frame, std::vector<uint8_t>& rgba, int& w, int& h) {
    if (frame != capturedFrame_ || captured_.empty()) return false;
    // The buffer is swapped out, not copied, so a capture can be taken once; a second call for the
    // same frame finds `captured_` empty and returns false.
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

// SDL uses these attributes when it creates the window and the context, so they must be set before
// each attempt in open(). The reset drops whatever an earlier attempt asked for.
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
void defaultWindowSize(int& w, int& h) {
  // Example: a usable area of 1920 x 1040 gives fit = min(3.0, 0.915) = 0.915. Times 0.95 and 20
  // that is 17.4, floored to 17, so scale is 0.85 and the window 544 x 966. A screen with room for
  // the full size, or one whose bounds are unknown, keeps scale 1; the scale never drops below
  // 0.1.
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

// False when there is no file (first launch) or it is unusable (one line says why). Only the
// file itself is read, never through a link out of its folder; whatever it holds never reaches
// the log.
bool readWindowState(const std::string& path, WindowState& out) {
  // Splits the path for readFileInFolder(): "saves/window.cfg" becomes "saves" and "window.cfg",
  // and a bare file name gets "." as its folder.
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::vector<uint8_t> bytes;
  std::string why;
  if (FileUtils::readFileInFolder(folder, name, bytes, WindowState::kMaxFileBytes, &why) &&
      WindowState::parse(std::string(bytes.begin(), bytes.end()), out, why))
    return true;
  // `why` comes from whichever step failed, the read or the parse. The comparison relies on the
  // exact text "missing" for a file that is not there; if that wording changed, every first launch
  // would log a line.
  if (why != "missing") logLine("engine: " + path + ": " + why + "; the window opens at its default size");
  return false;
}

// Written through the one writer, so a crash leaves the old file or the new one and nothing
// planted beside the file is written through.
void writeWindowState(const std::string& path, const WindowState& s) {
  const std::string text = WindowState::format(s);
  std::string why;
  if (!OutputFile::writeWhole(path, text.data(), text.size(), &why))
    logLine("engine: " + path + " " + why + "; the window's size is not remembered");
}

// Gamepad buttons are told apart from keyboard scancodes by a high bit.
int64_t gamepadSource(int instanceId, int button) {
  // The button takes the low 8 bits, the pad's instance id the bits above, and bit 40 marks the
  // value as a gamepad's. Button 0 on pad 2 is 2^40 + 512. SDL scancodes stay below 512, so a key
  // and a button can share the map `held_` without meeting.
  return (int64_t{1} << 40) | (static_cast<int64_t>(instanceId) << 8) | button;
}

// The engine key a keyboard key stands for in the game, or KEY_NONE.
KeyCode gameKeyFor(SDL_Keycode k) {
  switch (k) {
    case SDLK_SPACE:
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_UP:
      return KeyCode::KEY_SPACE;
    case SDLK_ESCAPE:
    case SDLK_p:
    case SDLK_AC_BACK:
      return KeyCode::KEY_ESCAPE;
    case SDLK_r:
      return KeyCode::KEY_R;
    default:
      return KeyCode::KEY_NONE;
  }
}

// closeGamepad() names the same two buttons when it releases a vanished pad's input, so a button
// added here must be added there too, or it could stay held.
KeyCode gameKeyForButton(int button) {
  if (button == SDL_CONTROLLER_BUTTON_A) return KeyCode::KEY_SPACE;
  if (button == SDL_CONTROLLER_BUTTON_START) return KeyCode::KEY_ESCAPE;
  return KeyCode::KEY_NONE;
}

constexpr const char* kIconFrame = "char_run1.png";

void setWindowIcon(SDL_Window* window) {
  std::vector<uint8_t> rgba;
  int size = 0;
  if (!DesktopBackend::windowIconPixels(rgba, size)) return;
  // The surface borrows the pixels instead of copying them, so `rgba` must outlive it. ABGR8888
  // names the order within a 32-bit value; on a little-endian machine that is R, G, B, A in
  // memory, which is how windowIconPixels() fills the buffer.
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), size, size, 32, size * 4,
                                                         SDL_PIXELFORMAT_ABGR8888);
  if (!icon) {
    logLine(std::string("engine: no window icon: ") + SDL_GetError());
    return;
  }
  // SDL keeps its own copy of the icon, which is why the surface can be freed straight away.
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

}  // namespace

DesktopBackend::DesktopBackend() = default;

DesktopBackend::~DesktopBackend() { close(); }

bool DesktopBackend::hasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as unset. Without either one SDL is not tried at all,
  // and the caller can fall back to another backend.
  if (!(x11 && *x11) && !(wayland && *wayland)) return false;
  keepGLLibrariesLoaded();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  // This was only a trial start; open() starts video again for the real window.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return true;
}

bool DesktopBackend::windowIconPixels(std::vector<uint8_t>& rgba, int& size) {
  rgba.clear();
  size = 0;
  SpriteSheetInfo sheet;
  if (!SpriteSheetInfo::parseFile("ss.plist", sheet)) return false;
  // Points into `sheet.frames`, so `sheet` has to stay alive and unchanged while the frame is
  // used. If a name occurs twice, the last one wins.
  const SpriteFrameInfo* frame = nullptr;
  for (const SpriteFrameInfo& f : sheet.frames)
    if (f.name == kIconFrame) frame = &f;
  if (!frame) {
    logLine(std::string("engine: ss.plist has no frame ") + kIconFrame + "; the window has no icon");
    return false;
  }
  Texture2D* texture = Texture2D::createWithFile(sheet.textureFile);
  if (!texture) return false;
  // Holds the texture while its pixels are read. Both outcomes below run on to the single release
  // at the end, so an early return in between would leak this reference.
  texture->retain();
  const std::vector<uint8_t>& sheetPixels = texture->getPixels();
  const int tw = texture->getPixelsWide(), th = texture->getPixelsHigh();
  const int x0 = static_cast<int>(frame->rect.origin.x), y0 = static_cast<int>(frame->rect.origin.y);
  const int w = static_cast<int>(frame->rect.size.width), h = static_cast<int>(frame->rect.size.height);
  // A rotated frame is stored turned 90 degrees clockwise: h wide and w high in the sheet.
  const int sw = frame->rotated ? h : w, sh = frame->rotated ? w : h;
  // Checks the whole rectangle as it lies in the sheet, using the swapped sides for a rotated
  // frame, so that the copy loop can index the pixels without further tests.
  bool inside = !sheetPixels.empty() && w > 0 && h > 0 && x0 >= 0 && y0 >= 0 && x0 + sw <= tw &&
                y0 + sh <= th;
  if (inside) {
    size = std::max(w, h);
    // The canvas starts fully transparent; the shorter side is centred on it and its margins stay
    // untouched by the copy.
    rgba.assign(static_cast<size_t>(size) * size * 4, 0);
    const int ox = (size - w) / 2, oy = (size - h) / 2;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Walks the upright picture and looks up where each pixel lies in the sheet. For a rotated
        // frame 40 wide and 60 high, sw is 60: the upright top-left pixel (0, 0) comes from (x0 +
        // 59, y0), and stepping right in the picture steps down in the sheet. The canvas is then
        // 60 x 60 with ox = 10 and oy = 0.
        int sx = frame->rotated ? x0 + (sw - 1 - y) : x0 + x;
        int sy = frame->rotated ? y0 + x : y0 + y;
        const uint8_t* from = &sheetPixels[(static_cast<size_t>(sy) * tw + sx) * 4];
        std::copy(from, from + 4, &rgba[(static_cast<size_t>(y + oy) * size + x + ox) * 4]);
      }
    }
  } else {
    logLine("engine: " + sheet.textureFile + " does not hold the frame " + kIconFrame +
            "; the window has no icon");
  }
  texture->release();
  return inside;
}

std::string DesktopBackend::windowStatePath(const std::string& storePath) {
  size_t slash = storePath.rfind('/');
  // The slash is kept with the folder: "saves/save.db" gives "saves/window.cfg".
  return slash == std::string::npos ? "window.cfg" : storePath.substr(0, slash + 1) + "window.cfg";
}

bool DesktopBackend::isFullscreen() const {
  return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

void DesktopBackend::toggleFullscreen() {
  if (!window_) return;
  if (isFullscreen()) {
    if (SDL_SetWindowFullscreen(window_, 0) != 0) {
      logLine(std::string("engine: cannot leave full screen: ") + SDL_GetError());
      return;
    }
    // Without a window manager nothing gives the window its old size back.
    SDL_SetWindowSize(window_, windowedW_, windowedH_);
  } else if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    logLine(std::string("engine: cannot switch to full screen: ") + SDL_GetError());
    return;
  }
  // The view is resized at once and does not wait for the size event, so drawing and touch mapping
  // use the new drawable from here on.
  view_->updateFrameSize();
}

void DesktopBackend::saveWindowState() {
  if (!window_ || windowStateFile_.empty() || windowedW_ <= 0 || windowedH_ <= 0) return;
  WindowState s;
  // Stores the size out of full screen, not the current one, so a session closed in full screen
  // still remembers what to return to. isFullscreen() asks the live window, so this must run
  // before the window is destroyed.
  s.width = windowedW_;
  s.height = windowedH_;
  s.isFullscreen = isFullscreen();
  writeWindowState(windowStateFile_, s);
}

// SDL names a pad in two ways: the device index, valid only at the moment of connecting, and the
// instance id, which stays the same until the pad goes. The map uses the id, since removal and
// button events carry it. A pad announced twice is opened once.
void DesktopBackend::openGamepad(int deviceIndex) {
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  if (id < 0 || gamepads_.count(id)) return;
  SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
  if (!pad) {
    logLine(std::string("engine: gamepad ") + std::to_string(deviceIndex) + " does not open: " + SDL_GetError());
    return;
  }
  gamepads_[id] = pad;
  const char* name = SDL_GameControllerName(pad);
  logLine(std::string("engine: gamepad connected: ") + (name ? name : "unnamed"));
}

// `loop` is null when close() calls this; the handles are then closed without queueing any key
// releases, and close() empties `held_` itself.
void DesktopBackend::closeGamepad(RunLoop* loop, int instanceId) {
  auto it = gamepads_.find(instanceId);
  if (it == gamepads_.end()) return;
  // A button held when the pad goes is no longer held.
  if (loop) {
    for (int button : {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_START})
      release(*loop, gamepadSource(instanceId, button));
  }
  SDL_GameControllerClose(it->second);
  gamepads_.erase(it);
}

void DesktopBackend::press(RunLoop& loop, int64_t source, int key) {
  // emplace() fails for a source already in the map, so a repeated press queues nothing. Sources
  // count separately: Space and Up held together queue two KeyDown events, each answered by its
  // own KeyUp.
  if (!held_.emplace(source, key).second) return;
  queueKey(loop, true, key, true);
}

void DesktopBackend::release(RunLoop& loop, int64_t source) {
  auto it = held_.find(source);
  if (it == held_.end()) return;
  // The key is taken from the stored press rather than worked out again, so the KeyUp matches its
  // KeyDown even if the keyboard layout changed meanwhile.
  int key = it->second;
  held_.erase(it);
  queueKey(loop, false, key, true);
}

bool DesktopBackend::open(const RunConfig& config) {
  // Drops whatever an earlier open() left; on a fresh backend there is little to undo.
  close();
  // Zero frames also counts as a run with an end; only a negative number leaves the stop to the
  // player.
  stopsByItself_ = config.frames >= 0;
  keepGLLibrariesLoaded();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    logLine(std::string("engine: SDL video does not start: ") + SDL_GetError());
    return false;
  }
  // Set as soon as SDL runs, so that close() shuts it down on the failure path below as well.
  sdlStarted_ = true;
  // Gamepads that are already there arrive as "device added" events with the first poll.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
    logLine(std::string("engine: no gamepads: ") + SDL_GetError());
  int w = 0, h = 0;
  defaultWindowSize(w, h);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  windowStateFile_ = config.store.empty() ? std::string() : windowStatePath(config.store);
  WindowState remembered;
  if (!windowStateFile_.empty() && readWindowState(windowStateFile_, remembered)) {
    w = remembered.width;
    h = remembered.height;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
      // The remembered size may come from a larger screen: 3000 wide on a 1920 wide usable area
      // opens at 1920.
      w = std::min(w, usable.w);
      h = std::min(h, usable.h);
    }
    if (remembered.isFullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  }
  // Recorded before the window exists, so a start in full screen has a size to go back to and to
  // save, even if no windowed size event ever arrives.
  windowedW_ = w;
  windowedH_ = h;
  GLContextAttrs wanted = GLView::getGLContextAttrs();
  GLContextAttrs plain;
  plain.alphaBits = 0;
  plain.depthBits = 0;
  plain.stencilBits = 0;
  // Tries the bits the game asked for, then plain colour without alpha, depth or stencil. A new
  // window is made each time because the pixel format is settled when the window is created.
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
  // Not fatal: without vsync the swap returns early and nextFrameTime() sleeps for the rest of the
  // interval.
  if (SDL_GL_SetSwapInterval(1) != 0) logLine("engine: no vsync; frames are paced by a timer");
  setWindowIcon(window_);

  std::set<long long> shots;
  // Only the frame numbers go to the view, which has to know before a swap whether to read that
  // frame back.
  for (const auto& s : config.screenshots) shots.insert(s.first);
  // GL object names are valid only in the context that made them, so the program cache is told
  // about the new context before a renderer is created on it.
  GLProgramCache::getInstance()->forgetContext();
  view_ = DesktopGLView::create(window_, std::move(shots));
  view_->retain();
  renderer_ = std::make_unique<GLRenderer>();
  text_ = std::make_unique<TtfTextRasterizer>();
  audio_ = std::make_unique<MixerAudio>();
  // A sound device that does not open leaves `audio_` null, and the game goes on with a null audio
  // backend.
  if (!audio_->open()) audio_.reset();
  attachToEngine(renderer_.get(), text_.get(), audio_.get(), view_);
  // Loading time so far must not count as the first frame's length.
  resetClock_ = true;
  return true;
}

void DesktopBackend::windowToFrame(int x, int y, float& fx, float& fy) const {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  Size f = view_->getFrameSize();
  // On a high-density screen the drawable is larger than the window: with a window 320 wide and a
  // frame 640 wide, x = 100 becomes 200. A side reported as zero leaves its coordinate unscaled,
  // which avoids a division by zero.
  fx = ww > 0 ? static_cast<float>(x) * f.width / static_cast<float>(ww) : static_cast<float>(x);
  fy = wh > 0 ? static_cast<float>(y) * f.height / static_cast<float>(wh) : static_cast<float>(y);
}

void DesktopBackend::queue(RunLoop& loop, int kind, int id, float frameX, float frameY, bool record) {
  InputEvent e;
  e.kind = static_cast<InputEvent::Kind>(kind);
  e.id = id;
  // Callers pass frame pixels. The event carries design coordinates, so what is recorded does not
  // hold raw window positions.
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

void DesktopBackend::enterBackground(RunLoop& loop) {
  // Minimizing and hiding can both be reported for one change, so the flag lets the loop hear of
  // it once. In the same way enterForeground() ignores the "shown" event of a window that was
  // never in the background.
  if (inBackground_) return;
  inBackground_ = true;
  loop.enterBackground();
}

void DesktopBackend::enterForeground(RunLoop& loop) {
  if (!inBackground_) return;
  inBackground_ = false;
  resetClock_ = true;
  loop.enterForeground();
}

void DesktopBackend::handleEvent(const SDL_Event& ev, RunLoop& loop) {
  using Kind = InputEvent::Kind;
  switch (ev.type) {
    case SDL_QUIT:
      quit_ = true;
      break;
    case SDL_APP_WILLENTERBACKGROUND:
      enterBackground(loop);
      break;
    case SDL_APP_DIDENTERFOREGROUND:
      enterForeground(loop);
      break;
    case SDL_WINDOWEVENT:
      switch (ev.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          view_->updateFrameSize();
          // In full screen the reported size is the screen's; storing it would lose the size to
          // return to and to save.
          if (!isFullscreen()) SDL_GetWindowSize(window_, &windowedW_, &windowedH_);
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
          enterBackground(loop);
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_MAXIMIZED:
          enterForeground(loop);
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
        // The mouse is a single touch with id 0. `mouseDown_` keeps its events in order: one down,
        // moves only while down, and an up only after a down.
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
        // Ids start at 1 because 0 is the mouse. A new finger gets one more than the highest id in
        // use, so it can't clash with a finger still down: if 1 and 2 are down and 1 lifts, the
        // next finger becomes 3. Once all are lifted, counting starts at 1 again.
        int id = 1;
        for (const auto& kv : fingers_) id = std::max(id, kv.second + 1);
        it = fingers_.emplace(finger, id).first;
      } else if (it == fingers_.end()) {
        // A move or lift of a finger whose press was not seen has no touch id to report and is
        // dropped.
        break;
      }
      // Finger positions are fractions of the window, which maps onto the whole frame.
      Size f = view_->getFrameSize();
      // With a frame 1280 wide, a finger at x = 0.25 lands on pixel 320.
      float fx = ev.tfinger.x * f.width, fy = ev.tfinger.y * f.height;
      Kind kind = ev.type == SDL_FINGERDOWN ? Kind::TouchDown
                  : ev.type == SDL_FINGERUP ? Kind::TouchUp
                                            : Kind::TouchMove;
      queue(loop, static_cast<int>(kind), it->second, fx, fy, true);
      // Erased only after queue() has read the touch id through `it`.
      if (ev.type == SDL_FINGERUP) fingers_.erase(it);
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // The scancode identifies the physical key, so the release finds its press whatever symbol
      // the key gives by then.
      const int64_t source = ev.key.keysym.scancode;
      if (ev.type == SDL_KEYUP) {
        release(loop, source);
        break;
      }
      // Auto-repeat is dropped before the window's own keys too; otherwise holding F11 would keep
      // switching full screen.
      if (ev.key.repeat) break;
      const SDL_Keycode k = ev.key.keysym.sym;
      const bool isEnter = k == SDLK_RETURN || k == SDLK_KP_ENTER;
      // The window's own keys never reach the game (so neither does their release).
      if (k == SDLK_F3) {
        Director* d = Director::getInstance();
        d->setDebugDrawShown(!d->isDebugDrawShown());
      } else if (k == SDLK_F11 || (isEnter && (ev.key.keysym.mod & KMOD_ALT))) {
        toggleFullscreen();
      } else if (KeyCode key = gameKeyFor(k); key != KeyCode::KEY_NONE) {
        press(loop, source, static_cast<int>(key));
      }
      break;
    }
    case SDL_CONTROLLERDEVICEADDED:
      // For this event `which` is a device index; in the removal and button events it is the
      // instance id.
      openGamepad(ev.cdevice.which);
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      closeGamepad(&loop, ev.cdevice.which);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      const int64_t source = gamepadSource(ev.cbutton.which, ev.cbutton.button);
      if (ev.type == SDL_CONTROLLERBUTTONUP) release(loop, source);
      else if (KeyCode key = gameKeyForButton(ev.cbutton.button); key != KeyCode::KEY_NONE)
        press(loop, source, static_cast<int>(key));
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
  // The queue is drained to its end even after a quit event, so input that arrived with it is
  // still delivered.
  return !quit_;
}

float DesktopBackend::nextFrameTime(float interval) {
  const double freq = static_cast<double>(SDL_GetPerformanceFrequency());
  uint64_t now = SDL_GetPerformanceCounter();
  // With no earlier counter value to measure from, or one from before a pause, the frame counts as
  // exactly one interval.
  if (resetClock_ || lastCounter_ == 0) {
    resetClock_ = false;
    lastCounter_ = now;
    return interval;
  }
  double elapsed = static_cast<double>(now - lastCounter_) / freq;
  // Without vsync the loop would spin: wait out the rest of the frame interval.
  if (elapsed + 0.001 < interval) {
    // At an interval of 16.7 ms with 5 ms gone, this sleeps 11 ms, since the cast cuts the
    // fraction. A sleep can overrun, so the time is measured again instead of being assumed. Gaps
    // under 1 ms are not waited for.
    SDL_Delay(static_cast<Uint32>((interval - elapsed) * 1000.0));
    now = SDL_GetPerformanceCounter();
    elapsed = static_cast<double>(now - lastCounter_) / freq;
  }
  lastCounter_ = now;
  // A stall of 0.5 s is passed on as 0.1 s, so the game slows down for a moment and does not leap
  // ahead.
  return static_cast<float>(std::clamp(elapsed, 0.0, 0.1));
}

void DesktopBackend::waitWhileStopped() {
  // Sleeps until something happens (the event stays queued for pollEvents).
  SDL_WaitEventTimeout(nullptr, 250);
  // Time spent waiting is not game time; the next frame is one plain interval.
  resetClock_ = true;
}

bool DesktopBackend::captureFrame(const std::string& pngPath) {
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  // Taking the capture empties it, so a second request for the same frame fails and is logged.
  if (!view_ || !view_->takeCapture(Director::getInstance()->getFrameIndex(), rgba, w, h)) {
    logLine("engine: screenshot " + pngPath + ": no frame was captured");
    return false;
  }
  return writeScreenshot(pngPath, std::move(rgba), w, h);
}

void DesktopBackend::close() {
  // The engine lets go of these parts first, while they and the GL context still exist. The
  // renderer has to go before the context that its GL objects live in.
  detachFromEngine(renderer_.get(), text_.get(), audio_.get(), view_);
  view_ = nullptr;
  renderer_.reset();
  text_.reset();
  audio_.reset();
  // Needs the window, and does nothing if none was opened.
  saveWindowState();
  while (!gamepads_.empty()) closeGamepad(nullptr, gamepads_.begin()->first);
  held_.clear();
  if (context_) SDL_GL_DeleteContext(context_);
  context_ = nullptr;
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
  fingers_.clear();
  mouseDown_ = false;
  // Comes last, after the pads, context and window that depend on SDL, and only if open() got SDL
  // started.
  if (sdlStarted_) SDL_Quit();
  sdlStarted_ = false;
}

}  // namespace zd
