#pragma once
// Reads back what a window told the X server about its icon (kept apart: Xlib's macros clash with
// GoogleTest's names).
#include <vector>

struct SDL_Window;

namespace zdtest {

// The window's _NET_WM_ICON property: width, height, then one ARGB pixel a value, rows from the
// top. Empty when the window has none or is not an X11 window.
std::vector<unsigned long> windowIconProperty(SDL_Window* window);

}  // namespace zdtest
