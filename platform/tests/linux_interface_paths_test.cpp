/*
 * Checks the helpers that present Linux USB and HID devices under Windows-style interface paths:
 * building a path from an address, counting top-level collections in a report descriptor, reading
 * sysfs numbers and picking a pair of bulk endpoints. Built paths are handed on to
 * GetInterfaceKind, so builder and classifier must agree on the format. Malformed input gives a
 * count of zero or an empty result.
 */
#include "platform/linux/linux_interface_paths.h"

#include <gtest/gtest.h>

#include "common/utf16.h"
#include "platform/interface_kind.h"
#include "platform/linux/libusb_bulk_port.h"

namespace nuvix {
namespace {

TEST(LinuxInterfacePaths, BuiltPathsClassifyAsTheFramesInterfaces) {
  // An address reads vendor, product, interface, collection and port; -1 leaves out the mi_ or col
  // part. In a HID path the last instance number is the collection less one, so col03 gives 0002
  // and col01 gives 0000, and it is 0000 without a collection. The USB paths of interface 1 carry
  // 0001.
  struct Case {
    bool hid;
    UsbInterfaceAddress a;
    const char* path;
    InterfaceKind kind;
  } cases[] = {
      {false,
       {0xE1F0, 0xC020, 1, -1, "1-2.3"},
       "\\\\?\\usb#vid_e1f0&pid_c020&mi_01#8&1-2.3&0&0001#{5e0c1a3b-7d42-4f6e-9b81-2c4d6a8f0e13}",
       InterfaceKind::WinUsbBulk},
      {true,
       {0xE1F0, 0xC020, 0, -1, "1-2.3"},
       "\\\\?\\hid#vid_e1f0&pid_c020&mi_00#8&1-2.3&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
       InterfaceKind::HidOfBulkFrame},
      {true,
       {0xE1F0, 0xC021, 0, -1, "3-1"},
       "\\\\?\\hid#vid_e1f0&pid_c021&mi_00#8&3-1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
       InterfaceKind::HidControl},
      {true,
       {0xE1F0, 0xC021, 1, 1, "3-1"},
       "\\\\?\\hid#vid_e1f0&pid_c021&mi_01&col01#8&3-1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
       InterfaceKind::HidCol01},
      {true,
       {0xE1F0, 0xC021, 1, 3, "3-1"},
       "\\\\?\\hid#vid_e1f0&pid_c021&mi_01&col03#8&3-1&0&0002#{4d1e55b2-f16f-11cf-88cb-001111000030}",
       InterfaceKind::HidCol03},
      // A single-interface device has no "&mi_xx".
      {true,
       {0xE1F0, 0xC001, -1, 1, "1-4"},
       "\\\\?\\hid#vid_e1f0&pid_c001&col01#8&1-4&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
       InterfaceKind::HidSingleCol01},
      {false,
       {0xE1F2, 0xC020, 1, -1, "2-1.1"},
       "\\\\?\\usb#vid_e1f2&pid_c020&mi_01#8&2-1.1&0&0001#{5e0c1a3b-7d42-4f6e-9b81-2c4d6a8f0e13}",
       InterfaceKind::WinUsbBulk},
  };
  for (const auto& c : cases) {
    std::u16string p = c.hid ? BuildHidInterfacePath(c.a) : BuildUsbInterfacePath(c.a);
    EXPECT_EQ(Utf16ToUtf8(p), c.path);
    EXPECT_EQ(GetInterfaceKind(p), c.kind) << c.path;
  }
  EXPECT_TRUE(IsFrameVendor(0xE1F1));
  EXPECT_FALSE(IsFrameVendor(0xE1F3));
}

TEST(LinuxInterfacePaths, TopLevelCollectionsOfReportDescriptors) {
  // The low two bits of an item's first byte give its data size, with 3 meaning four bytes; A1
  // opens a collection and C0 closes one. Data must be skipped by size or it would be read as
  // items: in FE 02 10 A1 01 the second byte announces two data bytes, so that A1 opens nothing
  // and only the next one counts.
  struct Case {
    const char* what;
    std::vector<uint8_t> d;
    int count;
  } cases[] = {
      {"one application with a nested physical collection",
       {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x25, 0xA1, 0x00,
        0x75, 0x08, 0x95, 0x3F, 0x09, 0x01, 0x81, 0x02, 0xC0, 0xC0},
       1},
      {"three top-level collections",
       {0x05, 0x0D, 0x09, 0x04, 0xA1, 0x01, 0xC0, 0x06, 0x00, 0xFF, 0xA1, 0x01, 0xC0, 0x05, 0x01, 0xA1, 0x01,
        0xC0},
       3},
      {"a long item is stepped over", {0xFE, 0x02, 0x10, 0xA1, 0x01, 0xA1, 0x01, 0xC0}, 1},
      {"a 4-byte item is stepped over", {0x27, 0xFF, 0xFF, 0x00, 0x00, 0xA1, 0x01, 0xC0}, 1},
      {"empty", {}, 0},
      {"unclosed collection", {0xA1, 0x01}, 0},
      {"end without a collection", {0xC0}, 0},
      {"item cut short", {0xA1, 0x01, 0xC0, 0x27, 0xFF}, 0},
      {"long item cut short", {0xA1, 0x01, 0xC0, 0xFE, 0x09, 0x00, 0x01}, 0},
  };
  // A descriptor that is cut short or unbalanced counts as 0 even when a complete collection came
  // before the damage.
  for (const auto& c : cases) EXPECT_EQ(CountTopLevelCollections(c.d), c.count) << c.what;
}

TEST(LinuxInterfacePaths, SysfsNumbers) {
  // The newline that ends a sysfs value is accepted. Another character that is no digit voids the
  // whole text, so e1g0 does not pass as e1.
  EXPECT_EQ(ParseSysfsHex("e1f0\n"), 0xE1F0u);
  EXPECT_EQ(ParseSysfsHex("01\n"), 1u);
  EXPECT_EQ(ParseSysfsHex("ff"), 0xFFu);
  EXPECT_FALSE(ParseSysfsHex(""));
  EXPECT_FALSE(ParseSysfsHex("e1g0"));
  EXPECT_EQ(ParseSysfsDecimal(" 2\n"), 2u);
  EXPECT_EQ(ParseSysfsDecimal("113\n"), 113u);
  EXPECT_FALSE(ParseSysfsDecimal("0x2"));
  EXPECT_FALSE(ParseSysfsDecimal("\n"));
}

TEST(LinuxInterfacePaths, BulkPipeSelection) {
  // An endpoint is given by its address, where bit 7 marks IN, and its transfer type, where 2 is
  // bulk. The scan keeps the latest of each direction and ends once it has both: in 81, 82, 03 the
  // 82 replaces 81 before 03 completes the pair, while 81, 02, 83, 04 ends at 02.
  struct Case {
    const char* what;
    std::vector<EndpointInfo> eps;
    std::optional<std::pair<int, int>> pipes;  // in, out
  } cases[] = {
      {"one IN and one OUT", {{0x81, 2}, {0x02, 2}}, std::pair{0x81, 0x02}},
      {"OUT first", {{0x01, 2}, {0x82, 2}}, std::pair{0x82, 0x01}},
      {"interrupt endpoints are passed over",
       {{0x83, 3}, {0x84, 2}, {0x04, 3}, {0x05, 2}},
       std::pair{0x84, 0x05}},
      {"a later IN before the first OUT replaces the first",
       {{0x81, 2}, {0x82, 2}, {0x03, 2}},
       std::pair{0x82, 0x03}},
      {"the search stops once both are seen",
       {{0x81, 2}, {0x02, 2}, {0x83, 2}, {0x04, 2}},
       std::pair{0x81, 0x02}},
      {"only a bulk IN pipe", {{0x81, 2}}, std::nullopt},
      {"only isochronous and interrupt", {{0x81, 1}, {0x02, 3}}, std::nullopt},
      {"no endpoints", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto p = SelectBulkPipes(c.eps);
    // Stops on a mismatch, so c.pipes is known to hold a value wherever p does.
    ASSERT_EQ(p.has_value(), c.pipes.has_value()) << c.what;
    if (p) {
      EXPECT_EQ(p->in, c.pipes->first) << c.what;
      EXPECT_EQ(p->out, c.pipes->second) << c.what;
    }
  }
}

TEST(LinuxInterfacePaths, OpeningAnAbsentUsbDeviceFails) {
  int err = 0;
  EXPECT_EQ(OpenLibusbBulkPort(255, 255, 1, &err), nullptr);
  EXPECT_NE(err, 0);
}

}  // namespace
}  // namespace nuvix
