/*
 * Tests how Windows-style device interface paths are sorted into the kinds of interface a frame
 * offers, and two steps built on that: listing a backend's interfaces and finding the HID
 * interface that belongs to a bulk one. GetInterfaceKind lowers the caller's path in place and
 * answers from its bus, vendor, product, interface and collection parts, with the class GUID
 * deciding in some cases. A fake backend feeds fixed paths to the listing and sibling tests, so
 * they need no device.
 */
#include "platform/interface_kind.h"

#include <gtest/gtest.h>

#include "common/utf16.h"

namespace nuvix {
namespace {

constexpr const char* kHidGuid = "{4d1e55b2-f16f-11cf-88cb-001111000030}";
constexpr const char* kBulkGuid = "{5E0C1A3B-7D42-4F6E-9B81-2C4D6A8F0E13}";

// Joins the bus, the ids, a fixed instance part and the class GUID with # signs, so the cases
// differ only in the parts that decide the kind.
std::u16string Path(const std::string& bus, const std::string& ids, const char* guid) {
  return Utf8ToUtf16("\\\\?\\" + bus + "#" + ids + "#8&1a2b&0&0000#" + guid);
}

// The order of the patterns matters: for product c021, col01 of interface 01 must be matched
// before the catch-all that gives HidCol03 to the rest of that interface, or it would come out as
// HidCol03 too. Upper and lower case are mixed because matching must not depend on case.
TEST(InterfaceKind, PatternTableInOrder) {
  struct Case {
    const char* bus;
    const char* ids;
    const char* guid;
    InterfaceKind kind;
  } cases[] = {
      {"HID", "VID_E1F0&PID_C021&MI_00", kHidGuid, InterfaceKind::HidControl},
      {"hid", "vid_e1f1&pid_0006&mi_00", kHidGuid, InterfaceKind::HidControl},
      {"HID", "VID_E1F0&PID_C021&MI_01&COL01", kHidGuid, InterfaceKind::HidCol01},
      {"hid", "vid_e1f1&pid_0006&mi_01&col01", kHidGuid, InterfaceKind::HidCol01},
      {"hid", "vid_e1f0&pid_c021&mi_01&col03", kHidGuid, InterfaceKind::HidCol03},
      {"hid", "vid_e1f1&pid_0006&mi_01&col03", kHidGuid, InterfaceKind::HidCol03},
      // The bulk interface needs its class GUID; without it no later pattern is tried.
      {"USB", "VID_E1F0&PID_C020&MI_01", kBulkGuid, InterfaceKind::WinUsbBulk},
      {"usb", "vid_e1f0&pid_c020&mi_01", kHidGuid, InterfaceKind::None},
      {"hid", "vid_e1f0&pid_c020&mi_01&col01", kHidGuid, InterfaceKind::None},
      {"hid", "vid_e1f0&pid_c020&mi_00", kHidGuid, InterfaceKind::HidOfBulkFrame},
      {"hid", "vid_e1f0&pid_c001&col01", kHidGuid, InterfaceKind::HidSingleCol01},
      {"hid", "vid_e1f0&pid_c001&col03", kHidGuid, InterfaceKind::HidCol03},
      {"hid", "vid_e1f0&pid_c001&col02", kHidGuid, InterfaceKind::None},
      {"hid", "vid_e1f2&pid_c020&mi_00", kHidGuid, InterfaceKind::HidOfBulkFrame},
      {"usb", "vid_e1f2&pid_c020&mi_01", kHidGuid, InterfaceKind::WinUsbBulk},  // no GUID test
      {"hid", "vid_e1f2&pid_010d&mi_00", kHidGuid, InterfaceKind::HidControl},
      // Pattern 14 catches the other collections of interface 01.
      {"hid", "vid_e1f0&pid_c021&mi_01&col02", kHidGuid, InterfaceKind::HidCol03},
      {"hid", "vid_e1f0&pid_c021&mi_01", kHidGuid, InterfaceKind::HidCol03},
      {"hid", "vid_e1f3&pid_c021&mi_00", kHidGuid, InterfaceKind::None},
      {"hid", "vid_046d&pid_c52b&mi_00", kHidGuid, InterfaceKind::None},
  };
  for (const auto& c : cases) {
    // A fresh variable for each case, because the call rewrites the string it is given.
    std::u16string p = Path(c.bus, c.ids, c.guid);
    EXPECT_EQ(GetInterfaceKind(p), c.kind) << c.ids << " " << c.guid;
  }
  std::u16string empty;
  EXPECT_EQ(GetInterfaceKind(empty), InterfaceKind::None);
}

TEST(InterfaceKind, LowerCasesTheCallersPathAsciiOnly) {
  // The path ends in U+00C4, a capital letter outside ASCII. It must survive unchanged while A to
  // Z are lowered, and it must not keep the path from being recognised.
  std::u16string p =
      u"\\\\?\\USB#VID_E1F0&PID_C020&MI_01#8&AB&0&0001#{5E0C1A3B-7D42-4F6E-9B81-2C4D6A8F0E13}\u00C4";
  EXPECT_EQ(GetInterfaceKind(p), InterfaceKind::WinUsbBulk);
  EXPECT_EQ(p,
            u"\\\\?\\usb#vid_e1f0&pid_c020&mi_01#8&ab&0&0001#{5e0c1a3b-7d42-4f6e-9b81-2c4d6a8f0e13}\u00C4");
}

// A backend that lists fixed paths; FindHidSibling answers from a fixed table.
class ListBackend : public DeviceBackend {
 public:
  std::vector<std::u16string> hid, bulk;
  std::u16string sibling;
  int siblingCalls = 0;
  std::vector<std::u16string> Enumerate(InterfaceClass cls) override {
    return cls == InterfaceClass::Hid ? hid : bulk;
  }
  bool FindHidSibling(std::u16string_view, std::u16string& out) override {
    ++siblingCalls;
    // An empty sibling stands for a device that has none; out is left as it was, which the sibling
    // test checks at its end.
    if (sibling.empty()) return false;
    out = sibling;
    return true;
  }
  std::unique_ptr<HidPort> OpenHid(std::u16string_view, int*) override { return nullptr; }
  std::unique_ptr<BulkPort> OpenBulk(std::u16string_view, int*) override { return nullptr; }
  bool Watch(std::function<void(const DeviceEvent&)>) override { return false; }
  void StopWatch() override {}
};

TEST(InterfaceKind, EnumerationPutsFramesAtTheFrontInLowerCase) {
  ListBackend b;
  b.hid = {Path("HID", "VID_E1F0&PID_C021&MI_00", kHidGuid), Path("hid", "vid_046d&pid_c52b", kHidGuid),
           Path("hid", "vid_e1f0&pid_c020&mi_00", kHidGuid)};
  b.bulk = {Path("usb", "vid_e1f0&pid_c020&mi_01", kBulkGuid)};
  InterfaceList list;
  EnumDeviceInterfaces(b, InterfaceClass::Hid, list);
  EnumDeviceInterfaces(b, InterfaceClass::WinUsb, list);
  // Each recognised interface is put in front of the earlier ones, so the list ends up in reverse
  // order of discovery: the control interface found first is now last, and the bulk interface
  // found last leads. The path with vendor 046d is no frame and was left out, which makes three of
  // four.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].kind, InterfaceKind::WinUsbBulk);
  EXPECT_EQ(list[1].kind, InterfaceKind::HidOfBulkFrame);
  EXPECT_EQ(list[2].kind, InterfaceKind::HidControl);
  EXPECT_EQ(list[2].path, Path("hid", "vid_e1f0&pid_c021&mi_00", kHidGuid));

  ListBackend none;
  // A backend without interfaces leaves the three earlier entries, as the call adds to the list
  // and does not clear it.
  EnumDeviceInterfaces(none, InterfaceClass::Hid, list);
  EXPECT_EQ(list.size(), 3u);
}

TEST(InterfaceKind, HidSiblingOnlyForPresentE1f0BulkInterfaces) {
  ListBackend b;
  std::u16string bulk = Path("usb", "vid_e1f0&pid_c020&mi_01", kBulkGuid);
  std::u16string bulkE1f2 = Path("usb", "vid_e1f2&pid_c020&mi_01", kBulkGuid);
  b.bulk = {bulk, bulkE1f2};
  b.sibling = Path("HID", "VID_E1F0&PID_C020&MI_00", kHidGuid);

  std::u16string out = u"unchanged";
  std::u16string upper = bulk;
  // ASCII capitals lie 32 below their small letters, so this spells the listed path in capitals
  // and the lookup has to ignore case.
  for (auto& c : upper) c = (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
  ASSERT_TRUE(FindHidSibling(b, upper, out));
  EXPECT_EQ(out, Path("hid", "vid_e1f0&pid_c020&mi_00", kHidGuid));

  out = u"unchanged";
  // The ids are right, but this path is not among those the backend lists, so the interface counts
  // as absent.
  EXPECT_FALSE(FindHidSibling(b, Path("usb", "vid_e1f0&pid_c020&mi_01#9", kBulkGuid), out));
  // This one is listed, yet a bulk interface of vendor e1f2 gets no sibling.
  EXPECT_FALSE(FindHidSibling(b, bulkE1f2, out));
  b.sibling.clear();
  EXPECT_FALSE(FindHidSibling(b, bulk, out));
  // None of the three failed lookups may have written to out.
  EXPECT_EQ(out, u"unchanged");
}

}  // namespace
}  // namespace nuvix
