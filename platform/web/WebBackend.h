#pragma once
// The browser page: a WebGL (GL ES 2) canvas in the design's shape at the device's pixels (the
// page lays it out and says its buffer size), touches (every
// finger), the mouse and the keys the desktop forwards, stb_truetype text with the game's fonts,
// Web Audio through emscripten's OpenAL, and the page's visibility as background and foreground.
// Frames come from the browser's frame callback (see beginCallback).
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/common/RunLoop.h"
#include "platform/common/FramePacer.h"

namespace zd {

class GLRenderer;
class StbTextRasterizer;
class OpenALAudio;
class FixedFrameView;
struct InputEvent;

class WebBackend : public Backend {
 public:
  // CSS selector of the canvas the page holds.
  static constexpr const char* kCanvas = "#canvas";
  // The drawing buffer when the page gives no size: the design's.
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 1136;

  WebBackend();
  ~WebBackend() override;
  WebBackend(const WebBackend&) = delete;
  WebBackend& operator=(const WebBackend&) = delete;

  // Input goes to `loop` for recording; set before the loop starts.
  void setLoop(RunLoop* loop) { loop_ = loop; }
  // Called when the page becomes hidden or goes away (after the application has been told).
  void setOnHidden(std::function<void()> fn) { onHidden_ = std::move(fn); }

  bool open(const RunConfig& config) override;
  float nextFrameTime(float interval) override { return static_cast<float>(pacer_.frameTime()); }
  bool drawsPictures() const override { return true; }
  bool stopsByItself() const override { return false; }
  void close() override;

  // The browser's frame callback at `nowMs` (its time stamp, in ms): false when it should run
  // no frame (see FramePacer).
  bool beginCallback(double nowMs, float interval) { return pacer_.tick(nowMs / 1000, interval); }
  // Every frame lasts exactly the interval and no callback is skipped (as headless).
  void setFixedStep(bool on) { pacer_.setFixed(on); }
  // The next frame lasts one interval (after a pause that is no frame's time).
  void restartClock() { pacer_.restart(); }
  // The page was hidden or shown (also called by the visibility handler).
  void setHidden(bool hidden);
  // The page is going away (pagehide).
  void pageHide();
  // The page laid the canvas out anew (rotation, resizing, another density): its drawing buffer
  // becomes `width` x `height` pixels from the next frame on.
  void resize(int width, int height);
  int bufferWidth() const;
  int bufferHeight() const;

  // Events from the page's handlers; positions in CSS pixels relative to the canvas.
  enum class Phase { Begin, Move, End, Cancel };
  void touch(Phase phase, long identifier, double cssX, double cssY);
  void mouse(Phase phase, int button, double cssX, double cssY);
  // A key by its DOM code ("Space", "KeyR"), as the desktop window maps them: space, enter and
  // up jump, escape and P pause, R restarts a run, F3 shows or hides the physics overlay. True
  // when the page took it (its default action is then cancelled).
  bool key(bool down, bool repeat, bool alt, const std::string& code);
  // The browser took the WebGL context away, and gave it back: the GL state is made again.
  void contextLost();
  void contextRestored();

 private:
  // Creates the canvas's WebGL context and makes it current; false (logged) when there is none.
  bool createContext();
  void queue(const InputEvent& e, bool record);
  // CSS pixels relative to the canvas to design units.
  void cssToDesign(double x, double y, InputEvent& e) const;
  // The first touch end or key press may start audio (the autoplay policy of phones).
  void unlockAudio();

  RunLoop* loop_ = nullptr;
  int context_ = 0;
  FixedFrameView* view_ = nullptr;
  std::unique_ptr<GLRenderer> renderer_;
  std::unique_ptr<StbTextRasterizer> text_;
  std::unique_ptr<OpenALAudio> audio_;
  std::map<long, int> fingers_;  // browser touch identifier -> engine touch id
  std::map<std::string, int> heldKeys_;  // DOM key code -> engine key it pressed
  bool mouseDown_ = false;
  bool hidden_ = false;
  FramePacer pacer_;
  std::function<void()> onHidden_;
};

}  // namespace zd
