#pragma once
// The recording virtual HID provider (--virtual-hid=record:FILE): it lists the devices the
// uhid provider would make and appends every report written to one of them to FILE as the
// line "<device> <130 hex digits>" (the service's 65 bytes; no scan time). When a device
// opens (its first handle, as the uhid provider makes the kernel device), the line
// "<device> descriptor <hex>" gives the report descriptor the uhid provider would hand the
// kernel for it. A device can be unplugged (tests): it is no longer listed or opened, and
// writes to its open handles fail with ENODEV.
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/unique_fd.h"
#include "platform/virtual_hid.h"
#include "platform/virtual_hid_descriptor.h"

namespace nuvix {

class RecordingVirtualHid : public VirtualHid {
 public:
  // Opens (creating, appending) the file; nullptr and *error = the errno on failure.
  // sizes: the monitors' sizes for the descriptors (none: no physical ranges).
  static std::shared_ptr<RecordingVirtualHid> Create(const std::string& file, int* error,
                                                     MonitorSizeSource sizes = nullptr);

  std::vector<VirtualHidInfo> List(int highestMonitor) override;
  int Open(std::u16string_view path) override;
  int Write(int handle, VirtualHidReport report, uint16_t scanTime) override;
  void Close(int handle) override;

  void SetPresent(int index, bool present);
  // Handles open now (tests: every device closed after a stop).
  size_t OpenCount() const;

 private:
  RecordingVirtualHid(UniqueFd fd, MonitorSizeSource sizes) : fd_(std::move(fd)), sizes_(std::move(sizes)) {}
  int AppendLine(const std::string& line);

  mutable std::mutex mutex_;
  UniqueFd fd_;
  MonitorSizeSource sizes_;
  std::array<bool, kMaxVirtualHidDevices> unplugged_{};
  std::map<int, int> open_;  // handle -> device index
  int nextHandle_ = 1;
};

// The text of one recorded line, without the newline.
std::string VirtualHidRecordLine(int index, VirtualHidReport report);
std::string VirtualHidDescriptorLine(int index, std::span<const uint8_t> descriptor);

}  // namespace nuvix
