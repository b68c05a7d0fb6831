#pragma once
// The command line of the zephyrdash executable (stable: tests and tools rely on it).
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "engine/Director.h"

namespace zd {

struct RunConfig {
  enum class Mode { Window, Headless, Offscreen };
  Mode mode = Mode::Window;
  std::string assets;  // asset root; empty: next to the executable
  std::string store;   // store file; empty: under $XDG_DATA_HOME (or ~/.local/share)/zephyrdash/
  long long frames = -1;  // stop after this many frames (-1: backend default)
  std::string inputFile, recordFile;
  int level = 0;
  std::vector<std::string> maps;  // --maps: chunk files to play as one level, in order
  std::string world;  // --world: a Tiled world file whose chunks are played as --maps plays them
  std::vector<std::pair<long long, std::string>> screenshots;  // frame, PNG path
  struct Setting {
    std::string key;
    bool isBool;
    int value;
  };
  std::vector<Setting> settings;  // --set, in order
  bool dumpStore = false;
  bool trace = false;
  int rewardAmount = 25;
  bool isDebugOverlayShown = true;  // --no-debug-overlay starts with the physics overlay hidden
  std::string frameTimesFile;  // --frame-times: one line a frame of timings and draw counts
};

// Parses argv; on a bad argument returns false with a one-line reason in `error`.
bool parseCommandLine(int argc, const char* const* argv, RunConfig& out, std::string& error);
// Default store path for this user.
std::string defaultStorePath();

// One line of an input script, with the frame it belongs to: input for the director's queue, or
// one of the lifecycle calls a platform makes when the app leaves the screen and comes back.
struct ScriptEvent {
  enum class Kind { Input, AppBackground, AppForeground };
  long long frame;
  InputEvent event;  // Input only
  Kind kind = Kind::Input;
};
// Largest input script read, in bytes (the shipped replays are below 4 KB; a recording of the
// longest run a headless session allows stays below 2 MB).
constexpr size_t kMaxInputScriptBytes = 4u << 20;
// Largest magnitude of a touch coordinate in a script, in design units: a little off the
// 640 x 1136 area is a real touch, a value past this is not one.
constexpr double kMaxTouchCoordinate = 100000;
// Reads an input script ("FRAME down X Y", "FRAME up X Y", "FRAME key-down KEY",
// "FRAME key-up KEY" with KEY space, escape (the pause key) or r (restarts a --maps run),
// "FRAME app-background", "FRAME app-foreground", "#" comments). Returns false with
// "file:line: reason" in `error`.
bool parseInputScript(const std::string& text, const std::string& name,
                      std::vector<ScriptEvent>& out, std::string& error);
// The same format, one event.
std::string formatScriptEvent(long long frame, const InputEvent& e);
std::string formatScriptEvent(const ScriptEvent& e);

}  // namespace zd
