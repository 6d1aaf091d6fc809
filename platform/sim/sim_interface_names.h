#pragma once
// Names of the simulated frame's interface sockets. A simulated frame presents each USB
// interface as a SOCK_SEQPACKET socket in the sim folder; the socket's short file name
// carries what the Windows-form interface path is built from (Unix socket paths are
// limited to 107 bytes, so the long path itself cannot be the name).
//
//   <class>_<vid>_<pid>_<mi>_<col>_<instance>.sock
//   class: h (HID) or u (WinUSB); vid, pid: 4 hex digits; mi, col: 2 hex digits or "xx";
//   instance: 1..16 of [a-z0-9], the same for all interfaces of one composite device.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/device_backend.h"

namespace nuvix {

struct SimInterfaceId {
  InterfaceClass cls = InterfaceClass::Hid;
  uint16_t vendor = 0;
  uint16_t product = 0;
  int interfaceNumber = -1;  // -1: not a composite device's interface
  int collection = -1;       // -1: no top-level collection
  std::string instance;      // [a-z0-9]{1,16}
};

std::string SimSocketName(const SimInterfaceId& id);
std::optional<SimInterfaceId> ParseSimSocketName(std::string_view name);

// \\?\hid#vid_e1f0&pid_c020&mi_00#8&<instance>&0&0000#{4d1e55b2-...}
// \\?\usb#vid_e1f0&pid_c020&mi_01#8&<instance>&0&0001#{5e0c1a3b-...}
std::u16string SimInterfacePath(const SimInterfaceId& id);

// The id of the interface a Windows-form path was built from, when it was built by
// SimInterfacePath.
std::optional<SimInterfaceId> ParseSimInterfacePath(std::u16string_view path);

}  // namespace nuvix
