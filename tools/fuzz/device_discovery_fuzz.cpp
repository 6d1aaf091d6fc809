// Device-discovery parsers fed outside bytes: HID report descriptors read from sysfs (the
// collection count and the field walk), interface paths and sim socket names, sysfs
// attribute text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/interface_kind.h"
#include "platform/linux/linux_interface_paths.h"
#include "platform/sim/sim_interface_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nuvix;
  std::span<const uint8_t> bytes(data, size);
  int n = CountTopLevelCollections(bytes);
  if (n < 0 || size_t(n) > size) __builtin_trap();
  if (auto fields = WalkReportDescriptor(bytes)) {
    for (const HidReportField& f : *fields) {
      if (f.bitSize > 32 || uint64_t(f.bitOffset) + uint64_t(f.bitSize) * f.count > 65535) __builtin_trap();
    }
  }

  std::string text(reinterpret_cast<const char*>(data), size);
  ParseSysfsHex(text);
  ParseSysfsDecimal(text);
  if (auto id = ParseSimSocketName(text)) {
    // A name that parses names the same interface after a round trip.
    if (SimSocketName(*id) != text) __builtin_trap();
  }

  std::u16string path;
  for (size_t i = 0; i + 1 < size; i += 2) path.push_back(char16_t(data[i] | data[i + 1] << 8));
  std::u16string copy = path;
  InterfaceKind kind = GetInterfaceKind(copy);
  if (ClassifyLowerPath(copy) != kind) __builtin_trap();
  if (auto id = ParseSimInterfacePath(path)) SimInterfacePath(*id);
  return 0;
}
