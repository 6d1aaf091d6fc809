#pragma once
// The rotation of one output of the X display named by $DISPLAY, read with XRandR.
#include <string>

namespace nuvix {

// 0, 90, 180 or 270 degrees for the output (its XRandR name, e.g. "HDMI-1"); -1 when no
// display opens, or the output is unknown or has no CRTC.
int XrandrOutputRotation(const std::string& outputName);

}  // namespace nuvix
