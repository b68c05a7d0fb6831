/*
 * Fetches the icon a window has set on the X server, returning an empty list whenever SDL, the
 * window system or the property cannot supply one.
 */
#include "WindowIconProperty.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <climits>

namespace zdtest {

std::vector<unsigned long> windowIconProperty(SDL_Window* window) {
  std::vector<unsigned long> icon;
  SDL_SysWMinfo wm;
  // SDL refuses the query unless the caller's version is filled in first.
  SDL_VERSION(&wm.version);
  if (!window || !SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return icon;
  Display* display = wm.info.x11.display;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom name = XInternAtom(display, "_NET_WM_ICON", False);
  // The length counts 32-bit units. A missing property still returns Success, but with format 0.
  if (XGetWindowProperty(display, wm.info.x11.window, name, 0, LONG_MAX / 4, False, XA_CARDINAL,
                         &type, &format, &count, &after, &data) != Success)
    return icon;
  // Xlib hands 32-bit items back as longs.
  if (data && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    icon.assign(items, items + count);
  }
  if (data) XFree(data);
  return icon;
}

}  // namespace zdtest
