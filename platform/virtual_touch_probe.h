#pragma once
// Looks for the service's virtual touch screen (vendor 0xE1FF, product 0xE1F0, a top-level
// collection of usage page 0x0D, usage 4) among the devices the kernel lists in sysfs:
// the HID devices of /dev/uhid with their report descriptors, and the uinput form, a
// direct-input device with the same ids. Reads files only; the root is injectable so that
// tests lay out a tree of their own.
#include <cstdint>
#include <span>
#include <string>

namespace nuvix {

// A report descriptor's top-level collection: its usage page and usage.
struct HidTopLevelUsage {
  uint16_t usagePage = 0;
  uint16_t usage = 0;
};

// Whether one of the descriptor's top-level collections has this usage. A descriptor
// that ends inside an item is read up to that item.
bool HasTopLevelUsage(std::span<const uint8_t> descriptor, HidTopLevelUsage wanted);

// sysRoot: the sysfs mount ("/sys"); false when the folders cannot be read.
bool FindVirtualTouchScreen(const std::string& sysRoot = "/sys");

}  // namespace nuvix
