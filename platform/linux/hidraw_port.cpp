/*
 * Carries HID reports over a hidraw node opened non-blocking. OpenHidrawPort hands the descriptor
 * to a HidrawPort, which owns it from then on. Reads and writes first wait in PollFor and then try
 * the transfer, repeating against one deadline fixed at the start, so retries do not lengthen the
 * time-out. DrainInput skips the wait and relies on the non-blocking descriptor to end its loop
 * once nothing is queued.
 */
#include "platform/linux/hidraw_port.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/platform_log.h"
#include "platform/unique_fd.h"

namespace nuvix {

namespace {

using Clock = std::chrono::steady_clock;

// Gives 1 when the descriptor is ready, 0 when the deadline passes and -1 on failure. A hang-up
// counts as failure even when the requested event is set too. Without a limit the deadline is
// ignored and poll waits indefinitely.
int PollFor(int fd, short events, Clock::time_point deadline, bool limited) {
  for (;;) {
    int wait = -1;
    if (limited) {
      // Recomputed after each EINTR. Rounding up makes 0.4 ms left a wait of 1 instead of an early
      // 0; a deadline already past still polls once with 0.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = left > 0 ? int(std::min<long long>(left, 1 << 30)) : 0;
    }
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return r;  // failure or time-out
    // An unplugged frame leaves its node readable with POLLHUP/POLLERR set.
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return -1;
    return 1;
  }
}

class HidrawPort : public HidPort {
 public:
  explicit HidrawPort(UniqueFd fd) : fd_(std::move(fd)) {}

  int WriteReport(std::span<const uint8_t, kReportSize> report, uint32_t timeoutMs) override {
    // The largest uint32_t value means no time limit.
    bool limited = timeoutMs != 0xFFFFFFFFu;
    auto deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    for (;;) {
      if (PollFor(fd_.Get(), POLLOUT, deadline, limited) <= 0) return -1;
      ssize_t n = write(fd_.Get(), report.data(), report.size());
      if (n >= 0) return int(n);
      if (errno != EAGAIN && errno != EINTR) return -1;
    }
  }

  int ReadReport(std::span<uint8_t, kReportSize> report, uint32_t timeoutMs) override {
    bool limited = timeoutMs != 0xFFFFFFFFu;
    auto deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    for (;;) {
      if (PollFor(fd_.Get(), POLLIN, deadline, limited) <= 0) return -1;
      ssize_t n = read(fd_.Get(), report.data(), report.size());
      if (n > 0) {
        // After a read of 10 bytes, bytes 10 to 63 are cleared, so nothing of the buffer's former
        // content passes for report data.
        std::fill(report.begin() + n, report.end(), uint8_t(0));
        return int(n);
      }
      // Zero is tested first because read sets errno only when it returns -1.
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) return -1;
    }
  }

  void DrainInput() override {
    uint8_t scratch[256];
    // The bound lets the call return even when the device sends reports as fast as they are
    // discarded.
    for (int i = 0; i < 4096; ++i) {
      ssize_t n = read(fd_.Get(), scratch, sizeof scratch);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
    }
  }

 private:
  UniqueFd fd_;
};

}  // namespace

std::unique_ptr<HidPort> OpenHidrawPort(const std::string& devnode, int* error) {
  UniqueFd fd(open(devnode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) {
    // Saved at once, since the string building and logging below may change errno.
    int e = errno;
    if (error) *error = e;
    std::string fix;
    if (e == EACCES || e == EPERM)
      fix =
          "the service's user may not use the frame's hidraw node: install the udev rules shipped with the "
          "service, then replug the frame or run 'udevadm trigger'";
    else if (e == ENOENT || e == ENODEV || e == ENXIO)
      fix = "the frame was unplugged, or the hidraw driver is missing: load it with 'modprobe hidraw usbhid'";
    else if (e == EBUSY)
      fix = "another program holds the node";
    PlatformLog("hidraw: cannot open " + devnode + ": " + std::strerror(e) + " (errno " + std::to_string(e) +
                ")" + (fix.empty() ? "" : "; " + fix));
    return nullptr;
  }
  if (error) *error = 0;
  return std::make_unique<HidrawPort>(std::move(fd));
}

}  // namespace nuvix
