#include "platform/virtual_touch_probe.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/virtual_hid_descriptor.h"
#include "tools/testsupport/fake_sysfs.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

using test::AddSysfsHidDevice;
using test::AddSysfsInputDevice;

constexpr char kOurId[] = "0006:0000E1FF:0000E1F0";

TEST(VirtualTouchProbe, TopLevelUsages) {
  const std::vector<uint8_t> ours = VirtualHidReportDescriptor();
  EXPECT_TRUE(HasTopLevelUsage(ours, {0x0D, 4}));
  EXPECT_TRUE(HasTopLevelUsage(ours, {0x01, 2}));      // its mouse
  EXPECT_FALSE(HasTopLevelUsage(ours, {0x0D, 0x22}));  // the finger is nested
  struct Case {
    std::vector<uint8_t> bytes;
    bool touchScreen;
  };
  const Case cases[] = {
      // A four-byte usage carries its page.
      {{0x0B, 0x04, 0x00, 0x0D, 0x00, 0xA1, 0x01, 0xC0}, true},
      // The page pushed and popped around another page.
      {{0x05, 0x0D, 0xA4, 0x05, 0x01, 0xB4, 0x09, 0x04, 0xA1, 0x01, 0xC0}, true},
      // A usage before an input item does not reach the next collection.
      {{0x05, 0x0D, 0x09, 0x04, 0x81, 0x02, 0xA1, 0x01, 0xC0}, false},
      // Cut inside the collection item, and a long item running past the end.
      {{0x05, 0x0D, 0x09, 0x04, 0xA2, 0x01}, false},
      {{0xFE, 0x40, 0x00, 0x01}, false},
      {{}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HasTopLevelUsage(c.bytes, {0x0D, 4}), c.touchScreen) << c.bytes.size();
}

TEST(VirtualTouchProbe, FindsTheServiceDeviceInEitherForm) {
  const std::vector<uint8_t> ours = VirtualHidReportDescriptor();
  const uint8_t mouseOnly[] = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0xC0};
  {
    test::TempFolder root("sysfs");
    EXPECT_FALSE(FindVirtualTouchScreen(root.Path()));  // no folders at all
    AddSysfsHidDevice(root.Path(), "0003:046D:C52B.0001", "0003:0000046D:0000C52B", ours);
    AddSysfsHidDevice(root.Path(), "0006:E1FF:E1F0.0002", kOurId, mouseOnly);
    AddSysfsInputDevice(root.Path(), "input3", "e1ff", "e1f0", "0");  // the uinput mouse
    EXPECT_FALSE(FindVirtualTouchScreen(root.Path()));
    AddSysfsHidDevice(root.Path(), "0006:E1FF:E1F0.0003", kOurId, ours);
    EXPECT_TRUE(FindVirtualTouchScreen(root.Path()));
  }
  {
    test::TempFolder root("sysfs");
    AddSysfsInputDevice(root.Path(), "input7", "e1fe", "e1f0", "2");
    EXPECT_FALSE(FindVirtualTouchScreen(root.Path()));
    AddSysfsInputDevice(root.Path(), "input8", "e1ff", "e1f0", "2");  // direct: the uinput screen
    EXPECT_TRUE(FindVirtualTouchScreen(root.Path()));
  }
  EXPECT_FALSE(FindVirtualTouchScreen("/nonexistent/sysfs"));
}

}  // namespace
}  // namespace nuvix
