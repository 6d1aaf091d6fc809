/*
 * Tells from sysfs whether our virtual touch screen is present. FindVirtualTouchScreen tries the
 * HID devices first, by the ids in uevent and the usage in the report descriptor, then the input
 * devices, by ids and the direct property bit. A file that cannot be read comes back empty and
 * matches nothing. HasTopLevelUsage parses plain bytes and needs no sysfs.
 */
#include "platform/virtual_touch_probe.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/virtual_hid.h"

namespace nuvix {

namespace {

namespace fs = std::filesystem;

// The kernel caps a report descriptor at 4,096 bytes; the text files read here are short.
constexpr size_t kDescriptorMax = 4096;
constexpr size_t kTextMax = 4096;
constexpr unsigned kInputPropDirect = 1;  // INPUT_PROP_DIRECT, a bit of "properties"

std::vector<uint8_t> ReadCapped(const fs::path& path, size_t cap) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(cap);
  if (!in) return {};
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(cap));
  // A file shorter than cap ends the read early, and gcount tells how much arrived. A longer file
  // is cut at cap without notice.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

std::string ReadText(const fs::path& path) {
  const std::vector<uint8_t> b = ReadCapped(path, kTextMax);
  return std::string(b.begin(), b.end());
}

std::optional<unsigned long> ParseHex(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
  // Eight digits fit in 32 bits, so v cannot overflow. "0000E1FF" has exactly eight and gives
  // 0xE1FF.
  if (s.empty() || s.size() > 8) return std::nullopt;
  unsigned long v = 0;
  for (char c : s) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<unsigned long>(d);
  }
  return v;
}

// "HID_ID=0006:0000E1FF:0000E1F0" of a HID device's uevent: vendor and product match.
bool HidIdMatches(const std::string& uevent) {
  size_t at = 0;
  while (at < uevent.size()) {
    size_t end = uevent.find('\n', at);
    if (end == std::string::npos) end = uevent.size();
    const std::string_view line(uevent.data() + at, end - at);
    at = end + 1;
    if (!line.starts_with("HID_ID=")) continue;
    const std::string_view id = line.substr(7);
    const size_t c1 = id.find(':');
    // In "0006:0000E1FF:0000E1F0" the colons are at 4 and 13, so the vendor is characters 5 to 12
    // and the product starts at 14.
    const size_t c2 = c1 == std::string_view::npos ? c1 : id.find(':', c1 + 1);
    if (c2 == std::string_view::npos) return false;
    const auto vendor = ParseHex(id.substr(c1 + 1, c2 - c1 - 1));
    const auto product = ParseHex(id.substr(c2 + 1));
    // A field that did not parse is an empty optional, which equals no number.
    return vendor == kVirtualHidVendor && product == kVirtualHidProduct;
  }
  return false;
}

bool HidDeviceMatches(const fs::path& dir) {
  if (!HidIdMatches(ReadText(dir / "uevent"))) return false;
  const std::vector<uint8_t> d = ReadCapped(dir / "report_descriptor", kDescriptorMax);
  return HasTopLevelUsage(d, {kVirtualHidUsagePage, kVirtualHidUsage});
}

// The uinput form: an input device with our ids that is a direct (screen) device.
bool InputDeviceMatches(const fs::path& dir) {
  const auto vendor = ParseHex(ReadText(dir / "id" / "vendor"));
  const auto product = ParseHex(ReadText(dir / "id" / "product"));
  if (vendor != kVirtualHidVendor || product != kVirtualHidProduct) return false;
  // "properties" is a hexadecimal bit mask, most significant word first.
  std::string props = ReadText(dir / "properties");
  const size_t space = props.find_last_of(' ');
  // The last word holds the lowest bits, where the direct bit lies: "0 2" leaves "2", and 2 >> 1
  // is 1. A final newline is left for ParseHex to strip.
  if (space != std::string::npos) props = props.substr(space + 1);
  const auto mask = ParseHex(props);
  return mask && ((*mask >> kInputPropDirect) & 1u);
}

template <typename Match>
bool AnyEntry(const fs::path& folder, Match match) {
  std::error_code ec;
  // With the error_code forms, a missing folder or a failed step means no match and not a
  // filesystem exception.
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return false;
    if (match(it->path())) return true;
  }
  return false;
}

}  // namespace

// Looks for a collection opened at depth 0 whose first usage is the wanted one. The bytes 05 0D 09
// 04 A1 01 set page 0x0D, record usage 0x000D0004 and open a collection, so {0x0D, 4} is found. An
// item cut off by the end of the data gives false.
bool HasTopLevelUsage(std::span<const uint8_t> d, HidTopLevelUsage wanted) {
  // Global usage pages with push and pop; local usages until the next main item.
  std::vector<uint16_t> pageStack;
  uint16_t page = 0;
  bool haveUsage = false;
  uint32_t firstUsage = 0;
  int depth = 0;
  size_t i = 0;
  while (i < d.size()) {
    const uint8_t prefix = d[i++];
    if (prefix == 0xFE) {  // long item: size, tag, data
      if (i + 2 > d.size()) return false;
      // A long item is skipped whole: its two header bytes and as many data bytes as the first of
      // them says.
      i += 2 + size_t(d[i]);
      continue;
    }
    // The low two bits code the size as 0, 1, 2 or 4 bytes, so 3 means 4.
    const size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
    if (i + size > d.size()) return false;
    uint32_t value = 0;
    for (size_t k = 0; k < size; ++k) value |= uint32_t(d[i + k]) << (8 * k);
    i += size;
    const int type = (prefix >> 2) & 3, tag = prefix >> 4;
    if (type == 1) {  // global
      if (tag == 0) page = uint16_t(value);
      // Only the page is saved, as no other global item matters here. The cap of 32 bounds the
      // stack, and a pop without a push is ignored.
      if (tag == 10 && pageStack.size() < 32) pageStack.push_back(page);
      if (tag == 11 && !pageStack.empty()) {
        page = pageStack.back();
        pageStack.pop_back();
      }
    } else if (type == 2) {  // local
      if (tag == 0 && !haveUsage) {
        // A four-byte usage carries its own page in the upper half; a shorter one takes the page
        // in force at this point, not the one at the collection.
        firstUsage = size == 4 ? value : (uint32_t(page) << 16) | value;
        haveUsage = true;
      }
    } else if (type == 0) {  // main
      if (tag == 10) {
        if (depth == 0 && haveUsage && uint16_t(firstUsage >> 16) == wanted.usagePage &&
            uint16_t(firstUsage) == wanted.usage)
          return true;
        ++depth;
      } else if (tag == 12 && depth > 0) {
        --depth;
      }
      // Main items of every kind end the local usages, so a usage given for an input field cannot
      // be taken for that of the next collection.
      haveUsage = false;
    }
  }
  return false;
}

bool FindVirtualTouchScreen(const std::string& sysRoot) {
  const fs::path root(sysRoot);
  return AnyEntry(root / "bus" / "hid" / "devices", HidDeviceMatches) ||
         AnyEntry(root / "class" / "input", InputDeviceMatches);
}

}  // namespace nuvix
