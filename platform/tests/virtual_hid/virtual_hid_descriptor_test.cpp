// Our virtual touch screen's report descriptor, walked field by field against the touch
// and mouse report layouts the outputs write, and the walk's refusal of broken descriptors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/linux_interface_paths.h"
#include "platform/linux/virtual_hid_descriptor.h"

namespace nuvix {
namespace {

constexpr uint32_t kTouchScreen = 0x000D0004, kMouse = 0x00010002;

struct Expect {
  HidFieldKind kind;
  uint8_t reportId;
  uint32_t bitOffset, bitSize, count;
  bool constant;
  std::vector<uint32_t> usages;
  int32_t min, max;
  uint32_t application;
};

std::vector<Expect> Layout() {
  std::vector<Expect> e;
  const auto in = HidFieldKind::Input;
  // Report 1: six contacts of 10 bytes, then the contact count and a pad byte.
  for (uint32_t k = 0; k < 6; ++k) {
    const uint32_t b = 80 * k;
    e.push_back({in, 1, b, 1, 3, false, {0xD0042, 0xD0032, 0xD0047}, 0, 1, kTouchScreen});
    e.push_back({in, 1, b + 3, 1, 5, true, {}, 0, 1, kTouchScreen});
    e.push_back({in, 1, b + 8, 16, 2, false, {0x10030, 0x10031}, 1, 32766, kTouchScreen});
    e.push_back({in, 1, b + 40, 16, 2, false, {0xD0048, 0xD0049}, 1, 32766, kTouchScreen});
    e.push_back({in, 1, b + 72, 8, 1, false, {0xD0051}, 0, 255, kTouchScreen});
  }
  e.push_back({in, 1, 480, 8, 1, false, {0xD0054}, 0, 255, kTouchScreen});
  e.push_back({in, 1, 488, 8, 1, true, {}, 0, 255, kTouchScreen});
  e.push_back({HidFieldKind::Feature, 2, 0, 8, 1, false, {0xD0055}, 0, 255, kTouchScreen});
  // Report 3: buttons, pad, x and y, two pad bytes.
  e.push_back({in, 3, 0, 1, 3, false, {0x90001, 0x90002, 0x90003}, 0, 1, kMouse});
  e.push_back({in, 3, 3, 1, 5, true, {}, 0, 1, kMouse});
  e.push_back({in, 3, 8, 16, 2, false, {0x10030, 0x10031}, 1, 32766, kMouse});
  e.push_back({in, 3, 40, 16, 1, true, {}, 1, 32766, kMouse});
  return e;
}

TEST(VirtualHidDescriptor, EveryFieldSitsWhereTheReportsPutIt) {
  const auto fields = WalkReportDescriptor(VirtualHidReportDescriptor());
  ASSERT_TRUE(fields.has_value());
  const std::vector<Expect> layout = Layout();
  ASSERT_EQ(fields->size(), layout.size());
  uint32_t touchBits = 0, mouseBits = 0;
  for (size_t i = 0; i < layout.size(); ++i) {
    SCOPED_TRACE(i);
    const HidReportField& f = (*fields)[i];
    const Expect& x = layout[i];
    EXPECT_EQ(f.kind, x.kind);
    EXPECT_EQ(f.reportId, x.reportId);
    EXPECT_EQ(f.bitOffset, x.bitOffset);
    EXPECT_EQ(f.bitSize, x.bitSize);
    EXPECT_EQ(f.count, x.count);
    EXPECT_EQ(f.constant, x.constant);
    if (!x.constant) {
      EXPECT_EQ(f.usages, x.usages);
      EXPECT_EQ(f.logicalMin, x.min);
      EXPECT_EQ(f.logicalMax, x.max);
    }
    EXPECT_EQ(f.application, x.application);
    if (f.kind == HidFieldKind::Input && f.reportId == 1) touchBits = f.bitOffset + f.bitSize * f.count;
    if (f.kind == HidFieldKind::Input && f.reportId == 3) mouseBits = f.bitOffset + f.bitSize * f.count;
  }
  // The lengths the report headers announce: 0x3E and 0x07 bytes after the report id.
  EXPECT_EQ(touchBits, 0x3Eu * 8);
  EXPECT_EQ(mouseBits, 0x07u * 8);
  EXPECT_EQ(CountTopLevelCollections(VirtualHidReportDescriptor()), 2);
}

TEST(VirtualHidDescriptor, GoldenBytes) {
  std::string hex;
  for (uint8_t b : VirtualHidReportDescriptor()) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  const std::string finger =
      "0922a102094209320947150025017501950381029505810305010930093116010026fe7f751095028102050d0948"
      "094981020951150026ff00750895018102c0";
  std::string golden = "050d0904a1018501";
  for (int i = 0; i < 6; ++i) golden += finger;
  golden +=
      "0954150026ff00750895018102810385020955b102c0"
      "05010902a10185030901a100050919012903150025017501950381029505810305010930093116010026fe7f"
      "75109502810295018103c0c0";
  EXPECT_EQ(hex, golden);
}

TEST(ReportDescriptorWalk, RefusesBrokenDescriptors) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"truncated item data", {0x05, 0x0D, 0x26, 0xFF}},
      {"End Collection without Collection", {0xC0}},
      {"collection left open", {0xA1, 0x01, 0x81, 0x02}},
      {"Pop without Push", {0xB4}},
      {"long item past the end", {0xFE, 0x05, 0x00, 0x01}},
      {"value wider than 32 bits", {0x75, 0x21, 0x95, 0x01, 0x81, 0x02}},
      {"report beyond 65,535 bits", {0x75, 0x20, 0x96, 0x00, 0x08, 0x81, 0x02}},
      {"report id 0", {0x85, 0x00}},
      {"usage range past its end", {0x19, 0x05, 0x29, 0x01}},
      {"usage range too long", {0x1A, 0x00, 0x00, 0x2A, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) EXPECT_FALSE(WalkReportDescriptor(c.bytes).has_value()) << c.what;
}

TEST(ReportDescriptorWalk, OffsetsCountPerReportAndKindAndPushRestoresTheGlobals) {
  // Input 8 bits in report 1; after a push, feature 16 bits in report 1 and input 16 bits
  // in report 2; after the pop, input in report 1 again: it continues at bit 8, size 8.
  const std::vector<uint8_t> d = {0x85, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xA4, 0x75,
                                  0x10, 0xB1, 0x02, 0x85, 0x02, 0x81, 0x02, 0xB4, 0x81, 0x02};
  const auto f = WalkReportDescriptor(d);
  ASSERT_TRUE(f.has_value());
  ASSERT_EQ(f->size(), 4u);
  EXPECT_EQ((*f)[1].kind, HidFieldKind::Feature);
  EXPECT_EQ((*f)[1].bitOffset, 0u);
  EXPECT_EQ((*f)[1].bitSize, 16u);
  EXPECT_EQ((*f)[2].reportId, 2);
  EXPECT_EQ((*f)[2].bitOffset, 0u);
  EXPECT_EQ((*f)[3].reportId, 1);
  EXPECT_EQ((*f)[3].bitOffset, 8u);
  EXPECT_EQ((*f)[3].bitSize, 8u);
}

}  // namespace
}  // namespace nuvix
