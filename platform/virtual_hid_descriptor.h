#pragma once
// The report descriptor of our virtual touch screen, as the uhid provider hands it to the
// kernel and the recording provider writes it: a touch screen collection (report 1: six
// contacts of status bits tip switch, in range and confidence, x, y, width, height
// 1..32766 and a contact identifier, the contact count, a pad byte and the scan time;
// feature report 2: the maximum contact count; feature report 4: the 256-byte vendor blob
// 0xFF00/0xC5 that puts the kernel's multitouch driver in its Win8 class) and a mouse
// collection (report 3: three buttons and a pad, absolute x and y 1..32766, two pad bytes).
// Where the monitor's size is known, x, y, width and height declare it as their physical
// range in millimetres (unit cm, exponent -1).
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace nuvix {

// A monitor's physical size as the desktop shows it (rotation applied).
struct MonitorSizeMm {
  uint16_t width = 0, height = 0;
};
// The size of monitor n (0..15), or nothing when it is not known.
using MonitorSizeSource = std::function<std::optional<MonitorSizeMm>(int monitor)>;

std::vector<uint8_t> VirtualHidReportDescriptor(std::optional<MonitorSizeMm> size = std::nullopt);

// The touch report the kernel gets: the service's report (id and 0x3E bytes) and the scan
// time, u16 little-endian in 100 us, at its end.
inline constexpr size_t kKernelTouchReportLength = 0x3E + 2;
inline constexpr size_t kCertificationBlobSize = 256;

// The reply to the kernel's read of a feature report: its bytes from the report id on, or
// nothing for a report the device does not have.
std::optional<std::vector<uint8_t>> VirtualHidFeatureReply(uint8_t reportId);

}  // namespace nuvix
