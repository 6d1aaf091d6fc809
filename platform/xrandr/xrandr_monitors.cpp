/*
 * Opens a connection for the one call, reads the active monitors, turns each size to match the
 * desktop's orientation and puts the primary in front.
 */
#include "platform/xrandr/xrandr_monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>
#include <utility>

namespace nuvix {

namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
struct MonitorsFree {
  void operator()(XRRMonitorInfo* m) const { XRRFreeMonitors(m); }
};

}  // namespace

std::vector<XrandrMonitorSize> XrandrMonitorSizes() {
  std::vector<XrandrMonitorSize> out;
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return out;
  int eventBase = 0, errorBase = 0;
  if (!XRRQueryExtension(display.get(), &eventBase, &errorBase)) return out;
  int count = 0;
  // Declared after display, so the array is freed before the connection closes; True leaves out
  // inactive monitors.
  std::unique_ptr<XRRMonitorInfo, MonitorsFree> monitors(
      XRRGetMonitors(display.get(), DefaultRootWindow(display.get()), True, &count));
  if (!monitors) return out;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors.get()[i];
    // A 600 x 340 mm panel shown as 1080 x 1920 pixels comes out as 340 x 600 mm; with a square
    // mode or size nothing is swapped.
    XrandrMonitorSize s{m.mwidth, m.mheight};
    // The size follows the monitor's orientation on the desktop: a rotated output may give
    // its panel's size unrotated.
    if ((m.width > m.height && s.widthMm < s.heightMm) || (m.width < m.height && s.widthMm > s.heightMm))
      std::swap(s.widthMm, s.heightMm);
    if (m.primary)
      out.insert(out.begin(), s);
    else
      out.push_back(s);
  }
  return out;
}

}  // namespace nuvix
