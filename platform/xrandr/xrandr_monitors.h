#pragma once
// The physical sizes of the monitors of the X display named by $DISPLAY, read with XRandR.
#include <vector>

namespace nuvix {

struct XrandrMonitorSize {
  int widthMm = 0, heightMm = 0;  // as the desktop shows the monitor (rotation applied)
};

// The active monitors in the order the desktop lists its screens (the primary first, then
// the others as XRandR lists them); a size of 0 where the monitor does not say. Empty when
// no display opens.
std::vector<XrandrMonitorSize> XrandrMonitorSizes();

}  // namespace nuvix
