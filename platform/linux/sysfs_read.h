#pragma once
// Small device attributes read whole (a HID report descriptor in sysfs).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nuvix {

// At most limit bytes of path. A file that cannot be opened or read (a frame unplugged
// between open and read gives EIO or ENODEV, a folder EISDIR) yields no bytes.
std::vector<uint8_t> ReadFileBytes(const std::string& path, size_t limit);

}  // namespace nuvix
