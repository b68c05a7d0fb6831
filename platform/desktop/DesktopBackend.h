#pragma once
// The game's window: SDL2 with an OpenGL ES 2.0 context, the GL renderer, SDL_ttf text and
// SDL2_mixer sound. Mouse and touch become touches. The game knows two keys: the jump keys
// (space, Enter, Up, a gamepad's south button) reach it as the space bar, the pause keys
// (Escape, P, a gamepad's Start, the back key) as escape. F3 shows or hides the physics overlay
// and F11 or Alt+Enter switch full screen; those stay here. The window's size and full-screen
// state are kept in "window.cfg" beside the store file. Frames last the real time between them
// (at most 0.1 s).
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/common/RunLoop.h"

struct SDL_Window;
struct _SDL_GameController;
union SDL_Event;

namespace zd {

class GLRenderer;
class TtfTextRasterizer;
class MixerAudio;
class DesktopGLView;

class DesktopBackend : public Backend {
 public:
  // Design-size window, before it is scaled down to fit a smaller screen.
  static constexpr int kBaseWidth = 640;
  static constexpr int kBaseHeight = 1136;

  DesktopBackend();
  ~DesktopBackend() override;
  DesktopBackend(const DesktopBackend&) = delete;
  DesktopBackend& operator=(const DesktopBackend&) = delete;

  // True when a display server is named in the environment and SDL's video starts on it.
  static bool hasDisplay();
  // The window's icon: the running hero's frame of the sprite sheet on a square transparent
  // canvas (RGBA, rows from the top), read through the asset root. False (logged) without it.
  static bool windowIconPixels(std::vector<uint8_t>& rgba, int& size);
  // The file that remembers the window beside the store file `storePath`.
  static std::string windowStatePath(const std::string& storePath);

  bool open(const RunConfig& config) override;
  bool pollEvents(RunLoop& loop) override;
  float nextFrameTime(float interval) override;
  void waitWhileStopped() override;
  bool capturesFrames() const override { return true; }
  bool captureFrame(const std::string& pngPath) override;
  // Only a run with --frames stops on its own; otherwise the player closes the window.
  bool drawsPictures() const override { return true; }
  bool stopsByItself() const override { return stopsByItself_; }
  void close() override;

 private:
  void handleEvent(const SDL_Event& ev, RunLoop& loop);
  void queue(RunLoop& loop, int kind, int id, float frameX, float frameY, bool record);
  void queueKey(RunLoop& loop, bool down, int key, bool record);
  // A key or button (`source`) that the game sees as `key` goes down or up; a source already
  // down, or one whose press the game never saw, sends nothing.
  void press(RunLoop& loop, int64_t source, int key);
  void release(RunLoop& loop, int64_t source);
  void openGamepad(int deviceIndex);
  void closeGamepad(RunLoop* loop, int instanceId);
  void toggleFullscreen();
  bool isFullscreen() const;
  void saveWindowState();
  void enterBackground(RunLoop& loop);
  void enterForeground(RunLoop& loop);
  // Window coordinates (as SDL reports them) to frame pixels (the drawable may be larger).
  void windowToFrame(int x, int y, float& fx, float& fy) const;

  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  bool sdlStarted_ = false;
  DesktopGLView* view_ = nullptr;
  std::unique_ptr<GLRenderer> renderer_;
  std::unique_ptr<TtfTextRasterizer> text_;
  std::unique_ptr<MixerAudio> audio_;
  bool stopsByItself_ = false;
  bool quit_ = false;
  bool inBackground_ = false;
  bool mouseDown_ = false;
  std::map<int64_t, int> fingers_;  // SDL finger id -> touch id (1, 2, ...)
  std::map<int64_t, int> held_;     // key or button down -> the engine key the game saw
  std::map<int, _SDL_GameController*> gamepads_;  // by joystick instance id
  std::string windowStateFile_;     // empty: nothing is remembered
  int windowedW_ = 0, windowedH_ = 0;  // the size out of full screen
  uint64_t lastCounter_ = 0;
  bool resetClock_ = true;
};

}  // namespace zd
