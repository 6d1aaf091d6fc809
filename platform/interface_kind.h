#pragma once
// Classification of Windows-form interface paths by vendor, product, interface and
// collection patterns, the list of present touch-frame interfaces of a class, and the HID
// control interface that shares a composite device with a bulk interface.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device_backend.h"

namespace nuvix {

enum class InterfaceKind : uint8_t {
  None = 0,            // not a touch frame; not opened
  HidControl = 1,      // HID control interface
  HidOfBulkFrame = 2,  // HID interface of a bulk-mode frame
  WinUsbBulk = 3,      // bulk interface
  HidCol01 = 4,        // HID top-level collection col01
  HidCol03 = 5,        // HID top-level collection col03
  HidSingleCol01 = 6,  // HID collection col01 of the single-interface model
};

// Lower-cases path in place (A-Z only) and classifies it by the first pattern that occurs.
InterfaceKind GetInterfaceKind(std::u16string& path);
// The same test on a path that is already lower case.
InterfaceKind ClassifyLowerPath(std::u16string_view lowerPath);

// A-Z only, the way interface paths are compared.
void LowerAsciiInPlace(std::u16string& s);
bool EqualNoCaseAscii(std::u16string_view a, std::u16string_view b);

struct InterfaceListNode {
  InterfaceKind kind = InterfaceKind::None;
  std::u16string path;  // lower case
};
// Front first: the newest entry stands at index 0.
using InterfaceList = std::vector<InterfaceListNode>;

// Puts every present interface of the class whose kind is not 0 at the front of list, in
// the order the backend lists them (so the last listed ends up first). The list stays as
// given when the backend lists nothing.
void EnumDeviceInterfaces(DeviceBackend& backend, InterfaceClass cls, InterfaceList& list);

// The HID control interface of the composite device that has the bulk interface
// winusbPath (compared without regard to case). True with the lower-case path in hidPath;
// false, with hidPath unchanged, when no present bulk interface has that path, when the
// device is not of vendor E1F0, or when it has no HID interface.
bool FindHidSibling(DeviceBackend& backend, std::u16string_view winusbPath, std::u16string& hidPath);

}  // namespace nuvix
