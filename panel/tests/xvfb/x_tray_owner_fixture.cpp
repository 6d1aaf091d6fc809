// Xlib is kept out of the tests' own sources: its macros clash with ordinary names.
#include <X11/Xlib.h>

#include "panel/tests/xvfb/x_tray_owner.h"

namespace nuvix::test {

struct XTrayOwner::State {
  Display* dpy = nullptr;
  Window window = 0;
  bool owns = false;
};

XTrayOwner::XTrayOwner(const std::string& display) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.dpy = XOpenDisplay(display.c_str());
  if (!s.dpy) return;
  s.window = XCreateSimpleWindow(s.dpy, DefaultRootWindow(s.dpy), 0, 0, 1, 1, 0, 0, 0);
  const Atom selection = XInternAtom(s.dpy, "_NET_SYSTEM_TRAY_S0", False);
  XSetSelectionOwner(s.dpy, selection, s.window, CurrentTime);
  s.owns = XGetSelectionOwner(s.dpy, selection) == s.window;
  XSync(s.dpy, False);
}

XTrayOwner::~XTrayOwner() {
  if (state_->dpy) XCloseDisplay(state_->dpy);
}

bool XTrayOwner::owns() const { return state_->owns; }

}  // namespace nuvix::test
