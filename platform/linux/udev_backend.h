#pragma once
// DeviceBackend on Linux: libudev finds the frame's hidraw nodes and USB interfaces (the
// vendors of the interface-kind patterns, on a USB bus) and names them with Windows-form
// paths (linux_interface_paths.h); a side table keeps what each path opens. HID ports are
// hidraw, bulk ports libusb. Notifications come from a udev monitor thread; a removal is
// resolved to its paths from what was seen on arrival.
#include <memory>

#include "platform/device_backend.h"

namespace nuvix {

std::unique_ptr<DeviceBackend> MakeLinuxDeviceBackend();

}  // namespace nuvix
