/*
 * Installs an injector for the X display when one can be opened, and otherwise prints one line
 * with the reason.
 */
#include "panel/app/desktop_pointer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/input_injector.h"
#ifdef NUVIX_PANEL_XTEST
#include "platform/xtest/xtest_input_injector.h"
#endif

namespace nuvix {

void InstallDesktopPointer() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::string why;
  // An empty DISPLAY counts as unset. It is tested before WAYLAND_DISPLAY because under XWayland
  // both are set.
  if (display != nullptr && *display != 0) {
#ifdef NUVIX_PANEL_XTEST
    if (auto injector = XTestInputInjector::Open(display, &why)) {
      SetInputInjector(std::move(injector));
      return;
    }
#else
    why = "this build has no XTest";
#endif
  } else if (wayland != nullptr && *wayland != 0) {
    why = "a Wayland session without an X display";
  } else {
    why = "no display is set";
  }
  std::fprintf(stderr, "OrvaneDozerI7: the panel moves no pointer (%s)\n", why.c_str());
}

}  // namespace nuvix
