#pragma once
// Windows-form interface paths for the frame's USB interfaces as Linux finds them, so the
// interface-kind patterns work unchanged, and the pieces of USB and HID descriptors the
// Linux backend needs. Pure functions: no device access.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nuvix {

// What identifies one interface of a frame. interfaceNumber is -1 for a device with a
// single interface (Windows then leaves "&mi_xx" out); collection is -1 for a HID
// interface with one top-level collection, else 1-based ("&colxx").
struct UsbInterfaceAddress {
  uint16_t vendor = 0;
  uint16_t product = 0;
  int interfaceNumber = -1;
  int collection = -1;
  std::string instance;  // the USB device's sysfs name, e.g. "1-2.3"
};

// \\?\hid#vid_e1f0&pid_c020&mi_00[&colxx]#8&<instance>&0&<nnnn>#{4d1e55b2-...}
// (nnnn: the collection index from 0, or 0000)
std::u16string BuildHidInterfacePath(const UsbInterfaceAddress& a);
// \\?\usb#vid_e1f0&pid_c020&mi_01#8&<instance>&0&<mi as 4 digits>#{5e0c1a3b-...}
std::u16string BuildUsbInterfacePath(const UsbInterfaceAddress& a);

// Vendor numbers of the frames the interface-kind patterns know.
bool IsFrameVendor(uint16_t vendor);

// Top-level collections of a HID report descriptor (each is its own HID device, and so
// its own "&colxx" path, on Windows). 0 for an empty or malformed descriptor.
int CountTopLevelCollections(std::span<const uint8_t> descriptor);

// One main item of a report descriptor (an Input, Output or Feature field), as the
// bounds-checked walk finds it. Usages carry their page in the high 16 bits.
enum class HidFieldKind : uint8_t { Input, Output, Feature };
struct HidReportField {
  HidFieldKind kind = HidFieldKind::Input;
  uint8_t reportId = 0;    // 0: the descriptor names no report ids
  uint32_t bitOffset = 0;  // from the first byte after the report id
  uint32_t bitSize = 0;    // of one value
  uint32_t count = 0;
  bool constant = false;  // padding
  uint16_t usagePage = 0;
  std::vector<uint32_t> usages;
  int32_t logicalMin = 0, logicalMax = 0;
  uint32_t application = 0;  // usage of the top-level collection it lies in
};
// Every field in descriptor order; nothing for a truncated item, an End Collection
// without its Collection, a collection left open, a Pop without a Push, or sizes beyond
// 32 bits a value and 65,535 bits a report.
std::optional<std::vector<HidReportField>> WalkReportDescriptor(std::span<const uint8_t> descriptor);

// Parses sysfs attribute text: hexadecimal ("e1f0\n") or decimal (" 2\n").
std::optional<unsigned> ParseSysfsHex(std::string_view text);
std::optional<unsigned> ParseSysfsDecimal(std::string_view text);

struct EndpointInfo {
  uint8_t address = 0;     // bit 7 set: IN
  uint8_t attributes = 0;  // bits 0..1: transfer type, 2 = bulk
};
struct BulkPipes {
  uint8_t in = 0;
  uint8_t out = 0;
};
// Looks at the endpoints in order, bulk ones only: an IN endpoint's address is kept as
// the IN pipe, any other as the OUT pipe, until both directions have been seen. Nothing
// when the endpoints end first (e.g. an interface with only a bulk IN pipe).
std::optional<BulkPipes> SelectBulkPipes(std::span<const EndpointInfo> endpoints);

}  // namespace nuvix
