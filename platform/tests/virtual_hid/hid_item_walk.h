#pragma once
// A small report-descriptor reader for the tests, item by item as the HID class defines
// them: the globals (with push and pop), the local usages, and one field per Input, Output
// or Feature item with the state it was declared under. It is the tests' own reading, kept
// apart from the descriptor walk the device discovery uses.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nuvix::test {

struct HidItemField {
  char kind = 'I';  // 'I'nput, 'O'utput, 'F'eature
  uint8_t reportId = 0;
  uint32_t bitOffset = 0, bitSize = 0, count = 0;
  bool constant = false;
  std::vector<uint32_t> usages;  // page << 16 | usage
  int32_t logicalMin = 0, logicalMax = 0, physicalMin = 0, physicalMax = 0;
  uint32_t unit = 0;
  int unitExponent = 0;
  uint32_t application = 0;
};

struct HidItemGlobals {
  uint32_t usagePage = 0;
  int32_t logicalMin = 0, logicalMax = 0, physicalMin = 0, physicalMax = 0;
  uint32_t unit = 0;
  int unitExponent = 0;
  uint32_t reportSize = 0, reportCount = 0;
  uint8_t reportId = 0;
};

// The fields in descriptor order; nothing when an item runs past the end or collections
// do not nest.
inline std::optional<std::vector<HidItemField>> ReadHidItems(std::span<const uint8_t> d) {
  std::vector<HidItemField> fields;
  HidItemGlobals g;
  std::vector<HidItemGlobals> stack;
  std::vector<uint32_t> usages;
  std::map<std::pair<char, uint8_t>, uint32_t> offsets;
  int depth = 0;
  uint32_t application = 0;
  for (size_t i = 0; i < d.size();) {
    const uint8_t prefix = d[i];
    const size_t size = (prefix & 3) == 3 ? 4 : prefix & 3;
    if (i + 1 + size > d.size()) return std::nullopt;
    uint32_t u = 0;
    for (size_t k = 0; k < size; ++k) u |= uint32_t(d[i + 1 + k]) << (8 * k);
    const int32_t v = size == 1 ? int8_t(u) : size == 2 ? int16_t(u) : int32_t(u);
    const uint8_t type = (prefix >> 2) & 3, tag = prefix >> 4;
    i += 1 + size;
    if (type == 0) {
      if (tag == 0x8 || tag == 0x9 || tag == 0xB) {
        HidItemField f;
        f.kind = tag == 0x8 ? 'I' : tag == 0x9 ? 'O' : 'F';
        f.reportId = g.reportId;
        uint32_t& offset = offsets[{f.kind, g.reportId}];
        f.bitOffset = offset;
        f.bitSize = g.reportSize;
        f.count = g.reportCount;
        f.constant = (u & 1) != 0;
        f.usages = usages;
        f.logicalMin = g.logicalMin;
        f.logicalMax = g.logicalMax;
        f.physicalMin = g.physicalMin;
        f.physicalMax = g.physicalMax;
        f.unit = g.unit;
        f.unitExponent = g.unitExponent;
        f.application = application;
        offset += g.reportSize * g.reportCount;
        fields.push_back(f);
      } else if (tag == 0xA) {
        if (depth++ == 0) application = usages.empty() ? 0 : usages.front();
      } else if (tag == 0xC) {
        if (depth-- == 0) return std::nullopt;
      }
      usages.clear();
    } else if (type == 1) {
      switch (tag) {
        case 0x0:
          g.usagePage = u;
          break;
        case 0x1:
          g.logicalMin = v;
          break;
        case 0x2:
          g.logicalMax = v;
          break;
        case 0x3:
          g.physicalMin = v;
          break;
        case 0x4:
          g.physicalMax = v;
          break;
        case 0x5:
          g.unitExponent = (u & 8) != 0 ? int(u & 0xF) - 16 : int(u & 0xF);
          break;
        case 0x6:
          g.unit = u;
          break;
        case 0x7:
          g.reportSize = u;
          break;
        case 0x8:
          g.reportId = uint8_t(u);
          break;
        case 0x9:
          g.reportCount = u;
          break;
        case 0xA:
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
    } else if (type == 2) {
      const uint32_t full = size == 4 ? u : g.usagePage << 16 | u;
      if (tag == 0x0) usages.push_back(full);
      if (tag == 0x1) usages.push_back(full);  // usage minimum: the first of the range
      if (tag == 0x2 && !usages.empty())       // usage maximum: the rest of the range
        for (uint32_t x = usages.back() + 1; x <= full; ++x) usages.push_back(x);
    }
  }
  if (depth != 0) return std::nullopt;
  return fields;
}

// The bytes of a hex text ("0a1b..."); nothing for an odd length or a non-hex digit.
inline std::optional<std::vector<uint8_t>> HexBytes(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int b = 0;
    for (char c : {hex[i], hex[i + 1]}) {
      const int n = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (n < 0) return std::nullopt;
      b = b * 16 + n;
    }
    out.push_back(uint8_t(b));
  }
  return out;
}

// The fields of one usage (page << 16 | usage) and kind.
inline std::vector<HidItemField> FieldsOf(const std::vector<HidItemField>& fields, uint32_t usage,
                                          char kind) {
  std::vector<HidItemField> out;
  for (const HidItemField& f : fields)
    if (f.kind == kind)
      for (uint32_t x : f.usages)
        if (x == usage) out.push_back(f);
  return out;
}

}  // namespace nuvix::test
