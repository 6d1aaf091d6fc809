#pragma once
// The pointer the panel's mouse emulation drives: XTest on the X display (X11, or
// XWayland under a Wayland session). A session without an X display gets none, and the
// log says so once.
namespace nuvix {

void InstallDesktopPointer();

}  // namespace nuvix
