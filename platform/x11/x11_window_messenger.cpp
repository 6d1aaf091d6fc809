/*
 * Turns the messenger's calls into Xlib requests on one connection that the object opens and
 * closes. Broadcast and FindWindowByTitle both walk the root's children, and Broadcast and Post
 * both end in SendClientMessage followed by a flush. The helpers take no lock: the public methods
 * hold mutex_ around them, so one thread at a time uses the connection.
 */
#include "platform/x11/x11_window_messenger.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

#include "common/utf16.h"

namespace nuvix {

namespace {
Display* Dpy(void* d) { return static_cast<Display*>(d); }

// The windows directly below the root, bottom first.
std::vector<Window> TopLevelWindows(Display* d) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> out;
  // Xlib allocates the child array, so it is copied and released here; a failed query gives an
  // empty list.
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) != 0 && children != nullptr) {
    out.assign(children, children + count);
    XFree(children);
  }
  return out;
}

// _NET_WM_NAME (UTF-8), else WM_NAME.
std::string WindowTitle(Display* d, Window w) {
  const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length 1024 counts 32-bit units, so at most 4096 bytes of the title are read.
  if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
          Success &&
      data != nullptr) {
    // A property of another type leaves title empty, and WM_NAME is tried instead.
    if (type == utf8 && format == 8) title.assign(reinterpret_cast<char*>(data), items);
    XFree(data);
    if (!title.empty()) return title;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) != 0 && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

int SendClientMessage(Display* d, Window w, Atom type, long a, long b, long c) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = a;
  e.xclient.data.l[1] = b;
  e.xclient.data.l[2] = c;
  // With no event mask the event goes to the client that created the window. Success means only
  // that it was queued, not that the window got it.
  return XSendEvent(d, w, False, NoEventMask, &e) != 0 ? 0 : 1;
}
}  // namespace

std::shared_ptr<X11WindowMessenger> X11WindowMessenger::Open(const std::string& display, std::string* why) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) {
    if (why != nullptr) *why = "cannot connect to the X display " + display;
    return nullptr;
  }
  return std::shared_ptr<X11WindowMessenger>(new X11WindowMessenger(d));
}

X11WindowMessenger::~X11WindowMessenger() { XCloseDisplay(Dpy(display_)); }

uint32_t X11WindowMessenger::RegisterMessage(std::u16string_view name) {
  if (name.empty()) return 0;
  const std::string utf8 = Utf16ToUtf8(name);
  std::lock_guard lock(mutex_);
  return uint32_t(XInternAtom(Dpy(display_), utf8.c_str(), False));
}

int X11WindowMessenger::Broadcast(uint32_t message, uint32_t wParam, uint32_t lParam) {
  std::lock_guard lock(mutex_);
  Display* d = Dpy(display_);
  int result = 0;
  for (Window w : TopLevelWindows(d))
    if (SendClientMessage(d, w, Atom(message), long(wParam), long(lParam), 0) != 0) result = 1;
  XFlush(d);
  return result;
}

uint64_t X11WindowMessenger::FindWindowByTitle(std::u16string_view title) {
  const std::string wanted = Utf16ToUtf8(title);
  std::lock_guard lock(mutex_);
  Display* d = Dpy(display_);
  // The list runs bottom first, so of two windows with the same title the lower one is returned.
  for (Window w : TopLevelWindows(d))
    if (WindowTitle(d, w) == wanted) return uint64_t(w);
  return 0;
}

int X11WindowMessenger::Post(uint64_t window, uint32_t message, uint32_t wParam, uint32_t lParam) {
  std::lock_guard lock(mutex_);
  Display* d = Dpy(display_);
  // The message number travels as data here: Post(w, 5, 6, 7) sends 5, 6, 7 under this atom, while
  // Broadcast(5, 6, 7) sends 6, 7, 0 under atom 5.
  const Atom type = XInternAtom(d, kWindowMessageAtom, False);
  const int result = SendClientMessage(d, Window(window), type, long(message), long(wParam), long(lParam));
  XFlush(d);
  return result;
}

}  // namespace nuvix
