/*
 * Converts an interface id to and from two text forms: the short socket file name and the long
 * Windows-form path. Each builder has a parser that reads its output back, and the parsers answer
 * nullopt for text whose checked fields do not fit. The functions here keep no state of their own
 * between calls, so they may be called in any order.
 */
#include "platform/sim/sim_interface_names.h"

#include <cstdio>

#include "common/utf16.h"

namespace nuvix {

namespace {

// The narrow alphabet keeps '_', '&', '#' and '.' out of the instance, so it cannot be confused
// with the separators of either form.
bool ValidInstance(std::string_view s) {
  if (s.empty() || s.size() > 16) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Takes exactly the given number of lowercase digits; a substr cut short by the end of the text
// fails the size test. "c020" gives 12 * 4096 + 2 * 16 = 49184.
std::optional<int> ParseHex(std::string_view s, size_t digits) {
  if (s.size() != digits) return std::nullopt;
  int v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else
      return std::nullopt;
    v = v * 16 + d;
  }
  return v;
}

// "xx" yields a present value of -1, which callers must keep apart from nullopt, the sign of
// malformed text.
std::optional<int> ParseOptionalByte(std::string_view s) {
  if (s == "xx") return -1;
  return ParseHex(s, 2);
}

std::string Hex(unsigned v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*x", digits, v);
  return buf;
}

}  // namespace

std::string SimSocketName(const SimInterfaceId& id) {
  std::string s = id.cls == InterfaceClass::WinUsb ? "u_" : "h_";
  s += Hex(id.vendor, 4) + "_" + Hex(id.product, 4) + "_";
  // Hex pads but never shortens, so the mask holds the field to the two digits that the parser's
  // fixed offsets need.
  s += id.interfaceNumber < 0 ? "xx" : Hex(unsigned(id.interfaceNumber) & 0xFF, 2);
  s += "_";
  s += id.collection < 0 ? "xx" : Hex(unsigned(id.collection) & 0xFF, 2);
  s += "_" + id.instance + ".sock";
  return s;
}

std::optional<SimInterfaceId> ParseSimSocketName(std::string_view name) {
  constexpr std::string_view kExt = ".sock";
  if (name.size() <= kExt.size() || name.substr(name.size() - kExt.size()) != kExt) return std::nullopt;
  name.remove_suffix(kExt.size());
  // h_vvvv_pppp_mi_co_inst
  if (name.size() < 2 + 5 + 5 + 3 + 3 + 1) return std::nullopt;
  SimInterfaceId id;
  if (name[0] == 'h')
    id.cls = InterfaceClass::Hid;
  else if (name[0] == 'u')
    id.cls = InterfaceClass::WinUsb;
  else
    return std::nullopt;
  if (name[1] != '_' || name[6] != '_' || name[11] != '_' || name[14] != '_' || name[17] != '_')
    return std::nullopt;
  auto vid = ParseHex(name.substr(2, 4), 4);
  auto pid = ParseHex(name.substr(7, 4), 4);
  auto mi = ParseOptionalByte(name.substr(12, 2));
  auto col = ParseOptionalByte(name.substr(15, 2));
  std::string_view inst = name.substr(18);
  if (!vid || !pid || !mi || !col || !ValidInstance(inst)) return std::nullopt;
  id.vendor = uint16_t(*vid);
  id.product = uint16_t(*pid);
  id.interfaceNumber = *mi;
  id.collection = *col;
  id.instance = std::string(inst);
  return id;
}

std::u16string SimInterfacePath(const SimInterfaceId& id) {
  std::string s = id.cls == InterfaceClass::WinUsb ? "\\\\?\\usb#" : "\\\\?\\hid#";
  s += "vid_" + Hex(id.vendor, 4) + "&pid_" + Hex(id.product, 4);
  if (id.interfaceNumber >= 0) s += "&mi_" + Hex(unsigned(id.interfaceNumber), 2);
  if (id.collection >= 0) s += "&col" + Hex(unsigned(id.collection), 2);
  s += "#8&" + id.instance + "&0&" + Hex(unsigned(id.interfaceNumber < 0 ? 0 : id.interfaceNumber), 4) + "#";
  std::u16string path = Utf8ToUtf16(s);
  path += id.cls == InterfaceClass::WinUsb ? kWinUsbClassGuid : kHidClassGuid;
  return path;
}

std::optional<SimInterfaceId> ParseSimInterfacePath(std::u16string_view path) {
  std::string s = Utf16ToUtf8(path);
  // ParseHex and ValidInstance accept lowercase only, while Windows paths ignore case, so the text
  // is folded first.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  SimInterfaceId id;
  std::string_view v(s);
  if (v.starts_with("\\\\?\\usb#"))
    id.cls = InterfaceClass::WinUsb;
  else if (v.starts_with("\\\\?\\hid#"))
    id.cls = InterfaceClass::Hid;
  else
    return std::nullopt;
  v.remove_prefix(8);
  // The size test comes before substr, which throws when its start lies past the end; 17 is 4 + 4
  // + 5 + 4 characters.
  if (!v.starts_with("vid_") || v.size() < 17 || v.substr(8, 5) != "&pid_") return std::nullopt;
  auto vid = ParseHex(v.substr(4, 4), 4);
  auto pid = ParseHex(v.substr(13, 4), 4);
  if (!vid || !pid) return std::nullopt;
  id.vendor = uint16_t(*vid);
  id.product = uint16_t(*pid);
  v.remove_prefix(17);
  if (v.starts_with("&mi_")) {
    auto mi = ParseHex(v.substr(4, 2), 2);
    if (!mi) return std::nullopt;
    id.interfaceNumber = *mi;
    v.remove_prefix(6);
  }
  if (v.starts_with("&col")) {
    auto col = ParseHex(v.substr(4, 2), 2);
    if (!col) return std::nullopt;
    id.collection = *col;
    v.remove_prefix(6);
  }
  if (!v.starts_with("#8&")) return std::nullopt;
  v.remove_prefix(3);
  // The instance ends at the next '&'; what follows it is not examined.
  size_t amp = v.find('&');
  if (amp == std::string_view::npos) return std::nullopt;
  std::string_view inst = v.substr(0, amp);
  if (!ValidInstance(inst)) return std::nullopt;
  id.instance = std::string(inst);
  return id;
}

}  // namespace nuvix
