/*
 * Sends pointer and key events over one X connection that the object owns. Open hands out an
 * object only after the server has confirmed XTest, so the event methods do not ask again. They
 * hold mutex_ for their requests and flush them, since Xlib could otherwise keep them in its
 * buffer.
 */
#include "platform/xtest/xtest_input_injector.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/xtest/virtual_key_symbols.h"

namespace nuvix {

namespace {
Display* Dpy(void* d) { return static_cast<Display*>(d); }
}  // namespace

std::shared_ptr<XTestInputInjector> XTestInputInjector::Open(const std::string& display, std::string* why) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) {
    if (why != nullptr) *why = "cannot connect to the X display " + display;
    return nullptr;
  }
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
    // No object owns the connection yet, so it is closed by hand.
    XCloseDisplay(d);
    if (why != nullptr) *why = "the X display " + display + " has no XTest extension";
    return nullptr;
  }
  return std::shared_ptr<XTestInputInjector>(new XTestInputInjector(d));
}

XTestInputInjector::~XTestInputInjector() { XCloseDisplay(Dpy(display_)); }

int XTestInputInjector::MovePointer(int32_t x, int32_t y) {
  std::lock_guard lock(mutex_);
  // Screen -1 means the one the pointer is on.
  if (!XTestFakeMotionEvent(Dpy(display_), -1, x, y, CurrentTime)) return 1;
  XFlush(Dpy(display_));
  return 0;
}

int XTestInputInjector::PointerButtonEvent(PointerButton button, bool down) {
  std::lock_guard lock(mutex_);
  if (!XTestFakeButtonEvent(Dpy(display_), unsigned(button), down ? True : False, CurrentTime)) return 1;
  XFlush(Dpy(display_));
  return 0;
}

int XTestInputInjector::KeyEvent(uint8_t virtualKey, uint8_t /*scanCode*/, bool down) {
  const unsigned long sym = KeysymForVirtualKey(virtualKey);
  // 2 stands for a key that cannot be typed, 1 for a failed request.
  if (sym == 0) return 2;
  std::lock_guard lock(mutex_);
  // A keysym may have no key on the current keyboard; the lookup then gives 0.
  const KeyCode code = XKeysymToKeycode(Dpy(display_), sym);
  if (code == 0) return 2;
  if (!XTestFakeKeyEvent(Dpy(display_), code, down ? True : False, CurrentTime)) return 1;
  XFlush(Dpy(display_));
  return 0;
}

}  // namespace nuvix
