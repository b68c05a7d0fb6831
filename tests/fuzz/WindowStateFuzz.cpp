// libFuzzer target: any text as the window's remembered size gives a size within the window's
// limits or one short reason, never a crash; a reason never quotes the file (a window.cfg linked
// to another file must not put that file into the log).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/desktop/WindowState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  zd::WindowState s;
  std::string why;
  if (zd::WindowState::parse(text, s, why)) {
    if (!why.empty()) __builtin_trap();
    for (int side : {s.width, s.height})
      if (side < zd::WindowState::kMinSide || side > zd::WindowState::kMaxSide) __builtin_trap();
    zd::WindowState again;
    if (!zd::WindowState::parse(zd::WindowState::format(s), again, why) || again.width != s.width ||
        again.height != s.height || again.isFullscreen != s.isFullscreen)
      __builtin_trap();
    return 0;
  }
  // Fixed words, a line number and the limits only.
  if (why.empty() || why.size() > 80) __builtin_trap();
  for (char c : why)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == ':' || c == '\'' ||
          c == '(' || c == ')' || c == ',' || c == 'K' || c == 'E' || c == 'Y' || c == 'V' ||
          c == 'A' || c == 'L' || c == 'U'))
      __builtin_trap();
  return 0;
}
