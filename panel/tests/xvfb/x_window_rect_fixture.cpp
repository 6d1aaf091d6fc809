// Window rectangles as the X server has them (Xlib is kept out of the tests' own sources:
// its macros clash with ordinary names).
#include <X11/Xlib.h>

#include "panel/tests/xvfb/x_window_rect.h"

namespace nuvix::test {

XWindowRect ServerWindowRect(const std::string& display, unsigned long window) {
  XWindowRect r;
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return r;
  XWindowAttributes a{};
  if (XGetWindowAttributes(dpy, static_cast<Window>(window), &a)) {
    Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(dpy, static_cast<Window>(window), DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    r = XWindowRect{x, y, a.width, a.height, a.map_state == IsViewable};
  }
  XCloseDisplay(dpy);
  return r;
}

}  // namespace nuvix::test
