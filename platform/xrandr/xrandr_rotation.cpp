/*
 * Walks the display's outputs until the name matches, then follows that output's CRTC to its
 * rotation, with one connection opened and closed per call.
 */
#include "platform/xrandr/xrandr_rotation.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

namespace nuvix {

namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
struct ResourcesFree {
  void operator()(XRRScreenResources* r) const { XRRFreeScreenResources(r); }
};
struct OutputFree {
  void operator()(XRROutputInfo* o) const { XRRFreeOutputInfo(o); }
};
struct CrtcFree {
  void operator()(XRRCrtcInfo* c) const { XRRFreeCrtcInfo(c); }
};

// A rotation is a bit mask that may also carry reflection bits, so each bit is tested by itself:
// RR_Rotate_90 | RR_Reflect_X still gives 90.
int Degrees(Rotation r) {
  if (r & RR_Rotate_90) return 90;
  if (r & RR_Rotate_180) return 180;
  if (r & RR_Rotate_270) return 270;
  return 0;
}

}  // namespace

int XrandrOutputRotation(const std::string& outputName) {
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return -1;
  int eventBase = 0, errorBase = 0;
  if (!XRRQueryExtension(display.get(), &eventBase, &errorBase)) return -1;
  // The Current form returns what the server already knows and does not make it probe the hardware
  // again.
  std::unique_ptr<XRRScreenResources, ResourcesFree> res(
      XRRGetScreenResourcesCurrent(display.get(), DefaultRootWindow(display.get())));
  if (!res) return -1;
  for (int i = 0; i < res->noutput; ++i) {
    std::unique_ptr<XRROutputInfo, OutputFree> out(
        XRRGetOutputInfo(display.get(), res.get(), res->outputs[i]));
    if (!out || outputName != std::string(out->name, static_cast<size_t>(out->nameLen))) continue;
    // Without a CRTC the output shows nothing, so there is no rotation to report.
    if (out->crtc == 0) return -1;
    std::unique_ptr<XRRCrtcInfo, CrtcFree> crtc(XRRGetCrtcInfo(display.get(), res.get(), out->crtc));
    return crtc ? Degrees(crtc->rotation) : -1;
  }
  return -1;
}

}  // namespace nuvix
