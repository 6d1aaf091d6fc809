#include "platform/linux/libusb_bulk_port.h"

#include <libusb.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "platform/linux/linux_interface_paths.h"
#include "platform/platform_log.h"

namespace nuvix {

namespace {

using Clock = std::chrono::steady_clock;

int ErrnoOf(int libusbError) {
  switch (libusbError) {
    case LIBUSB_ERROR_ACCESS: return EACCES;
    case LIBUSB_ERROR_NO_DEVICE: return ENODEV;
    case LIBUSB_ERROR_NOT_FOUND: return ENOENT;
    case LIBUSB_ERROR_BUSY: return EBUSY;
    case LIBUSB_ERROR_TIMEOUT: return ETIMEDOUT;
    case LIBUSB_ERROR_NO_MEM: return ENOMEM;
    case LIBUSB_ERROR_NOT_SUPPORTED: return ENOTSUP;
    default: return EIO;
  }
}

std::string FixFor(int libusbError) {
  switch (libusbError) {
    case LIBUSB_ERROR_ACCESS:
      return "; the service's user may not use the frame's USB device node: install the udev rules shipped with "
             "the service, then replug the frame or run 'udevadm trigger'";
    case LIBUSB_ERROR_BUSY: return "; another program or a kernel driver holds the interface";
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND: return "; the frame was unplugged";
    default: return "";
  }
}

void LogFailure(const std::string& what, int bus, int addr, int ifnum, int r) {
  int e = ErrnoOf(r);
  PlatformLog("libusb: " + what + " (bus " + std::to_string(bus) + " device " + std::to_string(addr) +
              " interface " + std::to_string(ifnum) + "): " + libusb_error_name(r) + " (errno " +
              std::to_string(e) + ")" + FixFor(r));
}

void LIBUSB_CALL TransferDone(libusb_transfer* t) { *static_cast<int*>(t->user_data) = 1; }

class LibusbBulkPort : public BulkPort {
 public:
  LibusbBulkPort(libusb_context* ctx, libusb_device_handle* h, int ifnum, BulkPipes pipes)
      : ctx_(ctx), handle_(h), ifnum_(ifnum), pipes_(pipes) {}
  ~LibusbBulkPort() override {
    libusb_release_interface(handle_, ifnum_);
    libusb_close(handle_);
    libusb_exit(ctx_);
  }

  int Write(std::span<const uint8_t> data, uint32_t timeoutMs) override {
    std::vector<uint8_t> copy(data.begin(), data.end());  // libusb wants a writable buffer
    return Transfer(pipes_.out, copy.data(), copy.size(), timeoutMs);
  }
  int Read(std::span<uint8_t> buffer, uint32_t timeoutMs) override {
    int n = Transfer(pipes_.in, buffer.data(), buffer.size(), timeoutMs);
    // A read that filled its buffer may have left the rest of the frame's data behind.
    if (n == int(buffer.size())) mayHoldStale_ = true;
    return n;
  }
  // Bulk IN has no "is anything waiting" query: draining costs a short timed read. It is
  // done only when stale input can be there: before the first command, after a transfer
  // that failed or timed out (its reply may come late), or after a read that filled its
  // buffer.
  void DrainInput() override {
    if (!mayHoldStale_) return;
    std::vector<uint8_t> scratch(64 * 1024);
    for (int i = 0; i < 64; ++i)
      if (Transfer(pipes_.in, scratch.data(), scratch.size(), 2) <= 0) break;
    mayHoldStale_ = false;
  }

 private:
  // One transfer; returns its count, or -1 on failure, stall or time-out. The transfer is
  // finished (completed, timed out or cancelled, and reaped) before this returns.
  int Transfer(uint8_t endpoint, uint8_t* buf, size_t len, uint32_t timeoutMs) {
    if (len > 0x7FFFFFFF) return -1;
    libusb_transfer* t = libusb_alloc_transfer(0);
    if (!t) return -1;
    int completed = 0;
    bool limited = timeoutMs != 0xFFFFFFFFu;
    libusb_fill_bulk_transfer(t, handle_, endpoint, buf, int(len), TransferDone, &completed,
                              limited ? (timeoutMs == 0 ? 1 : timeoutMs) : 0);
    if (libusb_submit_transfer(t) != 0) {
      libusb_free_transfer(t);
      return -1;
    }
    // libusb cancels a timed-out transfer itself; the guard covers a stuck cancellation.
    auto guard = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0) + std::chrono::milliseconds(250);
    bool cancelled = false;
    while (!completed) {
      timeval tv{0, 100 * 1000};
      int r = libusb_handle_events_timeout_completed(ctx_, &tv, &completed);
      if (!completed && !cancelled && ((limited && Clock::now() > guard) || (r < 0 && r != LIBUSB_ERROR_INTERRUPTED))) {
        libusb_cancel_transfer(t);
        cancelled = true;
      }
    }
    int result = t->status == LIBUSB_TRANSFER_COMPLETED ? t->actual_length : -1;
    libusb_free_transfer(t);
    if (result < 0) mayHoldStale_ = true;
    return result;
  }

  libusb_context* ctx_;
  libusb_device_handle* handle_;
  int ifnum_;
  BulkPipes pipes_;
  bool mayHoldStale_ = true;
};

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
  r = LIBUSB_ERROR_NOT_FOUND;
  for (ssize_t i = 0; i < n; ++i) {
    if (libusb_get_bus_number(list[i]) == bus && libusb_get_device_address(list[i]) == addr) {
      r = libusb_open(list[i], &h);
      break;
    }
  }
  if (n >= 0) libusb_free_device_list(list, 1);
  if (r != 0) {
    *err = ErrnoOf(r);
    LogFailure("cannot open the frame's USB device", bus, addr, ifnum, r);
    libusb_exit(ctx);
    return nullptr;
  }
  libusb_set_auto_detach_kernel_driver(h, 1);
  r = libusb_claim_interface(h, ifnum);
  if (r != 0) {
    *err = ErrnoOf(r);
    LogFailure("cannot claim the bulk interface", bus, addr, ifnum, r);
    libusb_close(h);
    libusb_exit(ctx);
    return nullptr;
  }
  std::vector<EndpointInfo> endpoints;
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(libusb_get_device(h), &config) == 0) {
    for (int i = 0; i < config->bNumInterfaces; ++i) {
      const libusb_interface& itf = config->interface[i];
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
    PlatformLog("libusb: the interface " + std::to_string(ifnum) + " of bus " + std::to_string(bus) + " device " +
                std::to_string(addr) + " has no bulk IN and OUT pipes");
    libusb_release_interface(h, ifnum);
    libusb_close(h);
    libusb_exit(ctx);
    return nullptr;
  }
  *err = 0;
  return std::make_unique<LibusbBulkPort>(ctx, h, ifnum, *pipes);
}

}  // namespace nuvix
