#pragma once
// What the window remembers beside the store, in "window.cfg": lines "width N", "height N",
// "fullscreen 0|1" ('#' starts a comment line).
#include <cstddef>
#include <string>

namespace zd {

struct WindowState {
  static constexpr int kMinSide = 64;
  static constexpr int kMaxSide = 16384;
  static constexpr size_t kMaxFileBytes = 4096;

  int width = 0, height = 0;  // the windowed size, in screen pixels
  bool isFullscreen = false;

  // Reads the file's text; false with the reason in `why` ("line N: ..."), which names lines by
  // number and never quotes what the file holds.
  static bool parse(const std::string& text, WindowState& out, std::string& why);
  // The file's text for `s`.
  static std::string format(const WindowState& s);
};

}  // namespace zd
