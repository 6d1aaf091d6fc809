#include "service/device/touch_device.h"

namespace nuvix {

// Until configuration writes land: a device keeps its settings when its client leaves.
bool CTouchDevice::RestoreSettings() { return true; }

}  // namespace nuvix
