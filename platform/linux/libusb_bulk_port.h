#pragma once
// BulkPort on a claimed USB interface through libusb-1.0: the interface's first bulk IN
// and OUT pipes (SelectBulkPipes), timed transfers that are cancelled and reaped before a
// time-out returns, so a late completion never lands in a buffer that was given back. The
// transfers themselves are libusb_transfer_port's.
#include <cstdint>
#include <memory>

#include "platform/device_backend.h"

namespace nuvix {

// busNumber and deviceAddress as sysfs gives them (busnum, devnum). Null with errno in
// *error (and a log line naming the fix).
std::unique_ptr<BulkPort> OpenLibusbBulkPort(int busNumber, int deviceAddress, int interfaceNumber,
                                             int* error = nullptr);

}  // namespace nuvix
