/*
 * Turns the window's size and full-screen flag into text and back. parse() fills a local state and
 * copies it out only when the whole text is good, so a failure leaves the caller's `out`
 * untouched.
 */
#include "platform/desktop/WindowState.h"

#include <cstdlib>
#include <sstream>

namespace zd {

bool WindowState::parse(const std::string& text, WindowState& out, std::string& why) {
  WindowState s;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    const std::string at = "line " + std::to_string(number);
    std::istringstream words(line);
    std::string key, value, extra;
    if (!(words >> key) || key[0] == '#') continue;
    if (!(words >> value) || (words >> extra)) return why = at + " is not 'KEY VALUE'", false;
    char* end = nullptr;
    long v = std::strtol(value.c_str(), &end, 10);
    // "640px" fails here because strtol stops at the "p". A number too large for a long comes back
    // as the largest long and fails the range check instead.
    bool isNumber = end && *end == '\0' && !value.empty();
    if (key == "width" || key == "height") {
      if (!isNumber || v < kMinSide || v > kMaxSide)
        return why = at + ": " + key + " is not a window size (64 to 16384)", false;
      (key == "width" ? s.width : s.height) = static_cast<int>(v);
    } else if (key == "fullscreen") {
      if (!isNumber || (v != 0 && v != 1)) return why = at + ": fullscreen is not 0 or 1", false;
      s.isFullscreen = v == 1;
    } else {
      return why = at + ": not width, height or fullscreen", false;
    }
  }
  // Zero means the line never came, as accepted sides start at 64. A missing fullscreen line
  // simply means windowed.
  if (s.width == 0 || s.height == 0) return why = "width or height missing", false;
  out = s;
  return true;
}

std::string WindowState::format(const WindowState& s) {
  return "width " + std::to_string(s.width) + "\nheight " + std::to_string(s.height) +
         "\nfullscreen " + (s.isFullscreen ? "1" : "0") + "\n";
}

}  // namespace zd
