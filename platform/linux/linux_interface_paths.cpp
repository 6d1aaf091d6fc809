/*
 * Turns the facts known about a USB interface into Windows-style path strings, and decodes the raw
 * descriptor bytes and sysfs text those facts come from. Both report descriptor walks go item by
 * item, check that an item's bytes lie inside the span before using them, and give up at the first
 * malformed one. No function keeps state between calls.
 */
#include "platform/linux/linux_interface_paths.h"

#include <cstdio>

#include "common/utf16.h"
#include "platform/device_backend.h"

namespace nuvix {

namespace {

// digits is a minimum: Hex(2, 4) gives 0002, and a wider value keeps all its digits. The eight
// digits of a 32-bit value fit in buf.
std::string Hex(unsigned v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*x", digits, v);
  return buf;
}

// Independent of the locale, unlike tolower; bytes outside A to Z pass unchanged.
std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Vendor 0xE1F0, product 0xC020, interface 0 and collection 2 give vid_e1f0&pid_c020&mi_00&col02.
// With both numbers at -1 only the vid and pid parts remain.
std::string Ids(const UsbInterfaceAddress& a, bool withCollection) {
  std::string s = "vid_" + Hex(a.vendor, 4) + "&pid_" + Hex(a.product, 4);
  if (a.interfaceNumber >= 0) s += "&mi_" + Hex(unsigned(a.interfaceNumber) & 0xFF, 2);
  if (withCollection && a.collection > 0) s += "&col" + Hex(unsigned(a.collection) & 0xFF, 2);
  return s;
}

}  // namespace

std::u16string BuildHidInterfacePath(const UsbInterfaceAddress& a) {
  // The tail counts from 0 while &col counts from 1: collection 2 gives &col02 and 0001, a lone
  // collection (-1) gives 0000.
  unsigned index = a.collection > 0 ? unsigned(a.collection - 1) : 0;
  std::string s = "\\\\?\\hid#" + Ids(a, true) + "#8&" + LowerAscii(a.instance) + "&0&" + Hex(index, 4) + "#";
  return Utf8ToUtf16(s) + std::u16string(kHidClassGuid);
}

std::u16string BuildUsbInterfacePath(const UsbInterfaceAddress& a) {
  // An interface number of -1 leaves &mi_ out of the ids but still needs a tail, which is then
  // 0000.
  unsigned mi = a.interfaceNumber >= 0 ? unsigned(a.interfaceNumber) : 0;
  std::string s = "\\\\?\\usb#" + Ids(a, false) + "#8&" + LowerAscii(a.instance) + "&0&" + Hex(mi, 4) + "#";
  return Utf8ToUtf16(s) + std::u16string(kWinUsbClassGuid);
}

bool IsFrameVendor(uint16_t vendor) { return vendor == 0xE1F0 || vendor == 0xE1F1 || vendor == 0xE1F2; }

// Follows the nesting depth and counts a Collection only when it opens at depth 0. The bytes A1 01
// A1 00 C0 C0 A1 01 C0 give 2: the inner A1 00 opens at depth 1 and is not counted.
int CountTopLevelCollections(std::span<const uint8_t> d) {
  int depth = 0;
  int count = 0;
  size_t i = 0;
  while (i < d.size()) {
    uint8_t prefix = d[i];
    if (prefix == 0xFE) {  // long item: size, tag, data
      if (i + 2 >= d.size()) return 0;
      size_t len = d[i + 1];
      // A long item has three header bytes before its data, so the next item starts at i + 3 +
      // len.
      if (i + 3 + len > d.size()) return 0;
      i += 3 + len;
      continue;
    }
    // The low two bits code 0, 1, 2 or 4 data bytes; the value 3 stands for four.
    size_t size = prefix & 3;
    if (size == 3) size = 4;
    if (i + 1 + size > d.size()) return 0;
    // Without the size bits a Collection compares equal whatever its data length: A1 and A2 both
    // become A0.
    uint8_t typeTag = prefix & 0xFC;
    if (typeTag == 0xA0) {  // Collection
      if (depth == 0) ++count;
      ++depth;
    } else if (typeTag == 0xC0) {  // End Collection
      if (depth == 0) return 0;
      --depth;
    }
    i += 1 + size;
  }
  return depth == 0 ? count : 0;
}

namespace {

// Values that hold from item to item until changed, kept in one struct so that Push and Pop save
// and restore them together.
struct HidGlobals {
  uint16_t usagePage = 0;
  int32_t logicalMin = 0, logicalMax = 0;
  uint32_t reportSize = 0, reportCount = 0;
  uint8_t reportId = 0;
};

// Little-endian: the bytes 34 12 give 0x1234. An item without data gives 0.
uint32_t ItemUnsigned(const uint8_t* p, size_t size) {
  uint32_t v = 0;
  for (size_t i = 0; i < size; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

// The sign comes from the item's own width: the single byte 81 is -127, the two bytes 81 00 are
// 129.
int32_t ItemSigned(const uint8_t* p, size_t size) {
  const uint32_t v = ItemUnsigned(p, size);
  if (size == 1) return int8_t(v);
  if (size == 2) return int16_t(v);
  return int32_t(v);
}

}  // namespace

// Globals persist in g and usages gather until the next main item; an Input, Output or Feature
// item then combines both into a field. Offsets run separately per kind and report id, so reports
// whose fields are interleaved still get right positions. With 8-bit values, a count of 6 moves
// the next field of that report to bit 48.
std::optional<std::vector<HidReportField>> WalkReportDescriptor(std::span<const uint8_t> d) {
  constexpr uint32_t kMaxValueBits = 32, kMaxReportBits = 65535, kMaxUsages = 1024;
  constexpr size_t kMaxPushDepth = 16;
  std::vector<HidReportField> fields;
  HidGlobals g;
  std::vector<HidGlobals> stack;
  std::vector<uint32_t> usages;
  uint32_t usageMin = 0;
  bool haveUsageMin = false;
  int depth = 0;
  uint32_t application = 0;
  // Bits used so far per (kind, report id).
  std::vector<std::pair<uint32_t, uint32_t>> offsets;
  // The returned reference points into the vector and is good only until a new key is added, so it
  // must not be kept across another call.
  auto offsetOf = [&](HidFieldKind kind, uint8_t id) -> uint32_t& {
    const uint32_t key = uint32_t(kind) << 8 | id;
    for (auto& [k, v] : offsets)
      if (k == key) return v;
    offsets.emplace_back(key, 0);
    return offsets.back().second;
  };
  // A four-byte usage carries its own page; a shorter one gets the page in force now. Page 0x01
  // with usage 0x06 becomes 0x00010006.
  auto fullUsage = [&](uint32_t v, size_t size) { return size == 4 ? v : (uint32_t(g.usagePage) << 16 | v); };

  size_t i = 0;
  while (i < d.size()) {
    const uint8_t prefix = d[i];
    if (prefix == 0xFE) {  // long item: size, tag, data
      if (i + 2 >= d.size()) return std::nullopt;
      const size_t len = d[i + 1];
      if (i + 3 + len > d.size()) return std::nullopt;
      i += 3 + len;
      continue;
    }
    size_t size = prefix & 3;
    if (size == 3) size = 4;
    if (i + 1 + size > d.size()) return std::nullopt;
    const uint8_t* data = &d[i + 1];
    const uint8_t type = (prefix >> 2) & 3, tag = prefix >> 4;
    const uint32_t u = ItemUnsigned(data, size);
    if (type == 0) {  // main
      if (tag == 0x8 || tag == 0x9 || tag == 0xB) {
        const HidFieldKind kind = tag == 0x8   ? HidFieldKind::Input
                                  : tag == 0x9 ? HidFieldKind::Output
                                               : HidFieldKind::Feature;
        if (g.reportSize > kMaxValueBits) return std::nullopt;
        uint32_t& offset = offsetOf(kind, g.reportId);
        // Multiplied in 64 bits because the count may be any 32-bit value, and a wrapped product
        // could pass the limit below.
        const uint64_t bits = uint64_t(g.reportSize) * g.reportCount;
        if (offset + bits > kMaxReportBits) return std::nullopt;
        HidReportField f;
        f.kind = kind;
        f.reportId = g.reportId;
        f.bitOffset = offset;
        f.bitSize = g.reportSize;
        f.count = g.reportCount;
        f.constant = (u & 1) != 0;
        f.usagePage = g.usagePage;
        f.usages = usages;
        f.logicalMin = g.logicalMin;
        f.logicalMax = g.logicalMax;
        f.application = application;
        fields.push_back(std::move(f));
        offset += uint32_t(bits);
      } else if (tag == 0xA) {  // Collection
        // Nested collections leave the application usage alone, so their fields still report the
        // outermost one.
        if (depth == 0) application = usages.empty() ? 0 : usages.front();
        ++depth;
      } else if (tag == 0xC) {  // End Collection
        if (depth == 0) return std::nullopt;
        --depth;
      }
      // Local items belong to one main item, so they are dropped after each, Collection and End
      // Collection included.
      usages.clear();
      haveUsageMin = false;
    } else if (type == 1) {  // global
      switch (tag) {
        case 0x0:
          g.usagePage = uint16_t(u);
          break;
        case 0x1:
          g.logicalMin = ItemSigned(data, size);
          break;
        case 0x2:
          g.logicalMax = ItemSigned(data, size);
          break;
        case 0x7:
          g.reportSize = u;
          break;
        case 0x8:
          // 0 is kept to mean that no id was named, and a value above 0xFF would lose bits in the
          // cast.
          if (u == 0 || u > 0xFF) return std::nullopt;
          g.reportId = uint8_t(u);
          break;
        case 0x9:
          g.reportCount = u;
          break;
        case 0xA:
          if (stack.size() == kMaxPushDepth) return std::nullopt;
          stack.push_back(g);
          break;
        case 0xB:
          if (stack.empty()) return std::nullopt;
          g = stack.back();
          stack.pop_back();
          break;
        default:
          break;
      }
    } else if (type == 2) {  // local
      if (tag == 0x0) {
        if (usages.size() == kMaxUsages) return std::nullopt;
        usages.push_back(fullUsage(u, size));
      } else if (tag == 0x1) {
        usageMin = fullUsage(u, size);
        haveUsageMin = true;
      } else if (tag == 0x2 && haveUsageMin) {
        const uint32_t usageMax = fullUsage(u, size);
        // The range adds the difference plus one usages, hence >=: with an empty list a difference
        // of 1023 just fits. Minimum 0x00090001 and maximum 0x00090003 add three.
        if (usageMax < usageMin || usageMax - usageMin >= kMaxUsages - usages.size()) return std::nullopt;
        for (uint32_t n = 0; n <= usageMax - usageMin; ++n) usages.push_back(usageMin + n);
        haveUsageMin = false;
      }
    }
    i += 1 + size;
  }
  if (depth != 0) return std::nullopt;
  return fields;
}

std::optional<unsigned> ParseSysfsHex(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ' || t.back() == '\r')) t.remove_suffix(1);
  // Eight digits fill 32 bits exactly, so v cannot overflow. "e1f0\n" gives 57840; a "0x" prefix
  // is refused at the x.
  if (t.empty() || t.size() > 8) return std::nullopt;
  unsigned v = 0;
  for (char c : t) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = unsigned(c - 'A' + 10);
    else
      return std::nullopt;
    v = v * 16 + d;
  }
  return v;
}

std::optional<unsigned> ParseSysfsDecimal(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ' || t.back() == '\r')) t.remove_suffix(1);
  // Nine digits end at 999,999,999, which fits in 32 bits; ten might not.
  if (t.empty() || t.size() > 9) return std::nullopt;
  unsigned v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + unsigned(c - '0');
  }
  return v;
}

std::optional<BulkPipes> SelectBulkPipes(std::span<const EndpointInfo> endpoints) {
  BulkPipes pipes;
  bool haveIn = false, haveOut = false;
  for (const EndpointInfo& e : endpoints) {
    // The low two bits are the transfer type; this passes over control, isochronous and interrupt
    // endpoints.
    if ((e.attributes & 3) != 2) continue;
    if (e.address & 0x80) {
      pipes.in = e.address;
      haveIn = true;
    } else {
      pipes.out = e.address;
      haveOut = true;
    }
    if (haveIn && haveOut) return pipes;
  }
  return std::nullopt;
}

}  // namespace nuvix
