/*
 * Sorts interface paths into kinds by searching the lower-case text for vendor and product
 * patterns, the first hit in the table deciding. GetInterfaceKind lowers the path in place before
 * it classifies, and EnumDeviceInterfaces does this for each path the backend lists, dropping
 * those without a kind. FindHidSibling confirms that the bulk interface is still listed before it
 * asks the backend for the control interface beside it.
 */
#include "platform/interface_kind.h"

namespace nuvix {

namespace {

struct Pattern {
  std::u16string_view text;
  InterfaceKind kind;
};

// Found anywhere in the path, so the braces are left out; it must stay lower case and keep the
// digits of kWinUsbClassGuid.
constexpr std::u16string_view kBulkGuid = u"5e0c1a3b-7d42-4f6e-9b81-2c4d6a8f0e13";
// Pattern 7 is decided by the class GUID: without it the path is not a frame's interface.
constexpr std::u16string_view kGuidDecided = u"vid_e1f0&pid_c020&mi_01";

// Row order matters: the last row's text also occurs in the col01 and col03 paths of the same
// product. Moved to the top, it would turn a path with mi_01&col01 from HidCol01 into HidCol03.
constexpr Pattern kPatterns[] = {
    {u"vid_e1f0&pid_c021&mi_00", InterfaceKind::HidControl},
    {u"vid_e1f1&pid_0006&mi_00", InterfaceKind::HidControl},
    {u"vid_e1f0&pid_c021&mi_01&col01", InterfaceKind::HidCol01},
    {u"vid_e1f1&pid_0006&mi_01&col01", InterfaceKind::HidCol01},
    {u"vid_e1f0&pid_c021&mi_01&col03", InterfaceKind::HidCol03},
    {u"vid_e1f1&pid_0006&mi_01&col03", InterfaceKind::HidCol03},
    {kGuidDecided, InterfaceKind::WinUsbBulk},
    {u"vid_e1f0&pid_c020&mi_00", InterfaceKind::HidOfBulkFrame},
    {u"vid_e1f0&pid_c001&col01", InterfaceKind::HidSingleCol01},
    {u"vid_e1f0&pid_c001&col03", InterfaceKind::HidCol03},
    {u"vid_e1f2&pid_c020&mi_00", InterfaceKind::HidOfBulkFrame},
    {u"vid_e1f2&pid_c020&mi_01", InterfaceKind::WinUsbBulk},
    {u"vid_e1f2&pid_010d&mi_00", InterfaceKind::HidControl},
    {u"vid_e1f0&pid_c021&mi_01", InterfaceKind::HidCol03},
};

char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

}  // namespace

void LowerAsciiInPlace(std::u16string& s) {
  for (char16_t& c : s) c = LowerAscii(c);
}

bool EqualNoCaseAscii(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

InterfaceKind ClassifyLowerPath(std::u16string_view path) {
  for (const Pattern& p : kPatterns) {
    if (path.find(p.text) == std::u16string_view::npos) continue;
    // A path with this text but another GUID ends as None here; the later rows are not tried.
    if (p.text == kGuidDecided)
      return path.find(kBulkGuid) != std::u16string_view::npos ? InterfaceKind::WinUsbBulk
                                                               : InterfaceKind::None;
    return p.kind;
  }
  return InterfaceKind::None;
}

InterfaceKind GetInterfaceKind(std::u16string& path) {
  LowerAsciiInPlace(path);
  return ClassifyLowerPath(path);
}

void EnumDeviceInterfaces(DeviceBackend& backend, InterfaceClass cls, InterfaceList& list) {
  for (std::u16string& path : backend.Enumerate(cls)) {
    InterfaceKind kind = GetInterfaceKind(path);
    if (kind == InterfaceKind::None) continue;
    // With C in the list and A, B listed by the backend, the result is B, A, C.
    list.insert(list.begin(), InterfaceListNode{kind, std::move(path)});
  }
}

bool FindHidSibling(DeviceBackend& backend, std::u16string_view winusbPath, std::u16string& hidPath) {
  std::u16string wanted(winusbPath);
  LowerAsciiInPlace(wanted);
  // Only frames of vendor E1F0 have a control interface found this way.
  if (wanted.find(u"e1f0") == std::u16string::npos) return false;
  bool present = false;
  for (std::u16string& path : backend.Enumerate(InterfaceClass::WinUsb)) {
    LowerAsciiInPlace(path);
    if (path == wanted) {
      present = true;
      break;
    }
  }
  if (!present) return false;
  // The answer lands in a local first, so hidPath changes on success only.
  std::u16string found;
  if (!backend.FindHidSibling(wanted, found) || found.empty()) return false;
  LowerAsciiInPlace(found);
  hidPath = std::move(found);
  return true;
}

}  // namespace nuvix
