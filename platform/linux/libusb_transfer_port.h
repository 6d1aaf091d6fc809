#pragma once
// The transfer side of the libusb bulk port, apart from how the device was opened: the two
// transfers (IN and OUT) are allocated once when the port is made and reused for every
// read and write, and the OUT data goes through one buffer kept for the port's life, so a
// scan frame costs no allocation. The libusb calls go through a table, which tests fill
// with a stand-in.
#include <libusb.h>
#include <sys/time.h>

#include <memory>

#include "platform/device_backend.h"
#include "platform/linux/linux_interface_paths.h"

namespace nuvix {

struct LibusbCalls {
  libusb_transfer* (*allocTransfer)(int isoPackets);
  void (*freeTransfer)(libusb_transfer* transfer);
  int (*submitTransfer)(libusb_transfer* transfer);
  int (*cancelTransfer)(libusb_transfer* transfer);
  int (*handleEventsTimeoutCompleted)(libusb_context* ctx, timeval* tv, int* completed);
  int (*releaseInterface)(libusb_device_handle* handle, int interfaceNumber);
  void (*close)(libusb_device_handle* handle);
  void (*exit)(libusb_context* ctx);
};

// libusb itself.
const LibusbCalls& RealLibusbCalls();

// The port on a claimed interface; it releases the interface, closes the handle and ends
// the context when it goes. Null when the transfers cannot be allocated (the interface,
// handle and context are then given back at once).
std::unique_ptr<BulkPort> MakeLibusbTransferPort(const LibusbCalls& calls, libusb_context* ctx,
                                                 libusb_device_handle* handle, int interfaceNumber,
                                                 BulkPipes pipes);

}  // namespace nuvix
