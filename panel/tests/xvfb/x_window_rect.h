#pragma once
#include <string>

namespace nuvix::test {

struct XWindowRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool viewable = false;
};

// The window's rectangle on the root window of that display, from the X server.
XWindowRect ServerWindowRect(const std::string& display, unsigned long window);

}  // namespace nuvix::test
