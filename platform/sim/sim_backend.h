#pragma once
// The simulated frames' side of DeviceBackend: each interface is a SOCK_SEQPACKET socket
// in a folder, named by sim_interface_names.h and served by SimInterfaceServer (in
// framesim or on a test's thread). An interface is present while its socket accepts
// connections; it arrives when the socket is moved or created into the folder and leaves
// when it is removed. A new socket put over a known one (a frame that died without
// removing its sockets, started again) is a removal, then an arrival.
//
// HID: each message is one 64-byte report in either direction; a longer one is cut. Bulk:
// each message is one transfer; a message longer than the read's buffer fails the read
// (libusb's overflow) and is gone.
#include <memory>
#include <string>

#include "platform/device_backend.h"

namespace nuvix {

std::unique_ptr<DeviceBackend> MakeSimDeviceBackend(std::string dir);

}  // namespace nuvix
