#include "platform/linux/linux_interface_paths.h"

#include <cstdio>

#include "common/utf16.h"
#include "platform/device_backend.h"

namespace nuvix {

namespace {

std::string Hex(unsigned v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*x", digits, v);
  return buf;
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string Ids(const UsbInterfaceAddress& a, bool withCollection) {
  std::string s = "vid_" + Hex(a.vendor, 4) + "&pid_" + Hex(a.product, 4);
  if (a.interfaceNumber >= 0) s += "&mi_" + Hex(unsigned(a.interfaceNumber) & 0xFF, 2);
  if (withCollection && a.collection > 0) s += "&col" + Hex(unsigned(a.collection) & 0xFF, 2);
  return s;
}

}  // namespace

std::u16string BuildHidInterfacePath(const UsbInterfaceAddress& a) {
  unsigned index = a.collection > 0 ? unsigned(a.collection - 1) : 0;
  std::string s = "\\\\?\\hid#" + Ids(a, true) + "#8&" + LowerAscii(a.instance) + "&0&" + Hex(index, 4) + "#";
  return Utf8ToUtf16(s) + std::u16string(kHidClassGuid);
}

std::u16string BuildUsbInterfacePath(const UsbInterfaceAddress& a) {
  unsigned mi = a.interfaceNumber >= 0 ? unsigned(a.interfaceNumber) : 0;
  std::string s = "\\\\?\\usb#" + Ids(a, false) + "#8&" + LowerAscii(a.instance) + "&0&" + Hex(mi, 4) + "#";
  return Utf8ToUtf16(s) + std::u16string(kWinUsbClassGuid);
}

bool IsFrameVendor(uint16_t vendor) { return vendor == 0xE1F0 || vendor == 0xE1F1 || vendor == 0xE1F2; }

int CountTopLevelCollections(std::span<const uint8_t> d) {
  int depth = 0;
  int count = 0;
  size_t i = 0;
  while (i < d.size()) {
    uint8_t prefix = d[i];
    if (prefix == 0xFE) {  // long item: size, tag, data
      if (i + 2 >= d.size()) return 0;
      size_t len = d[i + 1];
      if (i + 3 + len > d.size()) return 0;
      i += 3 + len;
      continue;
    }
    size_t size = prefix & 3;
    if (size == 3) size = 4;
    if (i + 1 + size > d.size()) return 0;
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

std::optional<unsigned> ParseSysfsHex(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ' || t.back() == '\r')) t.remove_suffix(1);
  if (t.empty() || t.size() > 8) return std::nullopt;
  unsigned v = 0;
  for (char c : t) {
    unsigned d;
    if (c >= '0' && c <= '9') d = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
    else return std::nullopt;
    v = v * 16 + d;
  }
  return v;
}

std::optional<unsigned> ParseSysfsDecimal(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ' || t.back() == '\r')) t.remove_suffix(1);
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
