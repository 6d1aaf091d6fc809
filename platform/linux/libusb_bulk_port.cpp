/*
 * Finds a USB device by bus and address, opens it, claims one interface and picks its bulk
 * endpoints, then hands the lot to a transfer port. A step that fails sets errno, logs, gives back
 * what the earlier steps took in reverse order (interface, handle, context) and returns null.
 * Ownership passes with the call to MakeLibusbTransferPort, so nothing is released here after it.
 */
#include "platform/linux/libusb_bulk_port.h"

#include <libusb.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/linux/libusb_transfer_port.h"
#include "platform/linux/linux_interface_paths.h"
#include "platform/platform_log.h"

namespace nuvix {

namespace {

// Codes without a case of their own, such as LIBUSB_ERROR_PIPE, come out as EIO, so a failure
// never maps to 0.
int ErrnoOf(int libusbError) {
  switch (libusbError) {
    case LIBUSB_ERROR_ACCESS:
      return EACCES;
    case LIBUSB_ERROR_NO_DEVICE:
      return ENODEV;
    case LIBUSB_ERROR_NOT_FOUND:
      return ENOENT;
    case LIBUSB_ERROR_BUSY:
      return EBUSY;
    case LIBUSB_ERROR_TIMEOUT:
      return ETIMEDOUT;
    case LIBUSB_ERROR_NO_MEM:
      return ENOMEM;
    case LIBUSB_ERROR_NOT_SUPPORTED:
      return ENOTSUP;
    default:
      return EIO;
  }
}

// The text brings its own leading "; " and is empty when there is no advice, so the caller can
// append it without a test.
std::string FixFor(int libusbError) {
  switch (libusbError) {
    case LIBUSB_ERROR_ACCESS:
      return "; the service's user may not use the frame's USB device node: install the udev rules shipped "
             "with "
             "the service, then replug the frame or run 'udevadm trigger'";
    case LIBUSB_ERROR_BUSY:
      return "; another program or a kernel driver holds the interface";
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
      return "; the frame was unplugged";
    default:
      return "";
  }
}

void LogFailure(const std::string& what, int bus, int addr, int ifnum, int r) {
  int e = ErrnoOf(r);
  PlatformLog("libusb: " + what + " (bus " + std::to_string(bus) + " device " + std::to_string(addr) +
              " interface " + std::to_string(ifnum) + "): " + libusb_error_name(r) + " (errno " +
              std::to_string(e) + ")" + FixFor(r));
}

}  // namespace

std::unique_ptr<BulkPort> OpenLibusbBulkPort(int bus, int addr, int ifnum, int* error) {
  int dummy = 0;
  int* err = error ? error : &dummy;
  libusb_context* ctx = nullptr;
  int r = libusb_init(&ctx);
  if (r != 0) {
    *err = ErrnoOf(r);
    LogFailure("cannot start libusb", bus, addr, ifnum, r);
    return nullptr;
  }
  libusb_device** list = nullptr;
  ssize_t n = libusb_get_device_list(ctx, &list);
  libusb_device_handle* h = nullptr;
  // Stands as the result when the loop finds no match.
  r = LIBUSB_ERROR_NOT_FOUND;
  for (ssize_t i = 0; i < n; ++i) {
    if (libusb_get_bus_number(list[i]) == bus && libusb_get_device_address(list[i]) == addr) {
      r = libusb_open(list[i], &h);
      break;
    }
  }
  // The 1 also drops the list's reference on each device. The opened one stays alive because its
  // handle holds a reference of its own, so the list may go only after libusb_open.
  if (n >= 0) libusb_free_device_list(list, 1);
  if (r != 0) {
    *err = ErrnoOf(r);
    LogFailure("cannot open the frame's USB device", bus, addr, ifnum, r);
    libusb_exit(ctx);
    return nullptr;
  }
  // Has to be set before the claim: the claim then detaches a kernel driver from the interface,
  // and the release attaches it again.
  libusb_set_auto_detach_kernel_driver(h, 1);
  r = libusb_claim_interface(h, ifnum);
  if (r != 0) {
    *err = ErrnoOf(r);
    LogFailure("cannot claim the bulk interface", bus, addr, ifnum, r);
    libusb_close(h);
    libusb_exit(ctx);
    return nullptr;
  }
  // Stays empty when the active configuration cannot be read, which then ends in the no-pipes
  // failure below.
  std::vector<EndpointInfo> endpoints;
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(libusb_get_device(h), &config) == 0) {
    for (int i = 0; i < config->bNumInterfaces; ++i) {
      const libusb_interface& itf = config->interface[i];
      // Compares bInterfaceNumber because the array index need not equal it. Alternate setting 0
      // is the one looked at, as no other is ever selected here.
      if (itf.num_altsetting < 1 || itf.altsetting[0].bInterfaceNumber != ifnum) continue;
      const libusb_interface_descriptor& alt = itf.altsetting[0];
      for (int e = 0; e < alt.bNumEndpoints; ++e)
        endpoints.push_back({alt.endpoint[e].bEndpointAddress, alt.endpoint[e].bmAttributes});
    }
    libusb_free_config_descriptor(config);
  }
  auto pipes = SelectBulkPipes(endpoints);
  if (!pipes) {
    *err = ENODEV;
    PlatformLog("libusb: the interface " + std::to_string(ifnum) + " of bus " + std::to_string(bus) +
                " device " + std::to_string(addr) + " has no bulk IN and OUT pipes");
    libusb_release_interface(h, ifnum);
    libusb_close(h);
    libusb_exit(ctx);
    return nullptr;
  }
  auto port = MakeLibusbTransferPort(RealLibusbCalls(), ctx, h, ifnum, *pipes);
  // On null the interface, handle and context have already been given back; releasing them here
  // too would free them twice.
  if (!port) {
    *err = ENOMEM;
    LogFailure("cannot allocate the transfers", bus, addr, ifnum, LIBUSB_ERROR_NO_MEM);
    return nullptr;
  }
  *err = 0;
  return port;
}

}  // namespace nuvix
