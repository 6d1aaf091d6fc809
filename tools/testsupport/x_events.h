#pragma once
// X events for tests, every wait bounded: a test fails, never hangs, when an event does not
// come.
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>

namespace nuvix::test {

using XDeadline = std::chrono::steady_clock::time_point;

inline XDeadline XDeadlineIn(std::chrono::milliseconds limit) {
  return std::chrono::steady_clock::now() + limit;
}

// The display's next event before the deadline; false when none came.
inline bool NextXEvent(::Display* d, XEvent* e, XDeadline deadline) {
  while (XPending(d) == 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    ::poll(&p, 1, int(left.count()) + 1);
  }
  XNextEvent(d, e);
  return true;
}

// Reads events until one of the type comes (in e); false when none came within limit.
inline bool WaitForXEvent(::Display* d, int type, XEvent* e,
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const XDeadline deadline = XDeadlineIn(limit);
  do {
    if (!NextXEvent(d, e, deadline)) return false;
  } while (e->type != type);
  return true;
}

}  // namespace nuvix::test
