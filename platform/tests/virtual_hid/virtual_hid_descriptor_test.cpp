// Our virtual touch screen's report descriptor, read item by item against the touch and
// mouse report layouts the outputs write and what the kernel's multitouch driver looks
// for (one contact maximum, the scan time, the Win8 vendor blob, physical ranges), and the
// discovery walk's refusal of broken descriptors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/linux_interface_paths.h"
#include "platform/tests/virtual_hid/hid_item_walk.h"
#include "platform/virtual_hid.h"
#include "platform/virtual_hid_descriptor.h"

namespace nuvix {
namespace {

using test::FieldsOf;
using test::HidItemField;
using test::ReadHidItems;

constexpr uint32_t kTouchScreen = 0x000D0004, kMouse = 0x00010002;
constexpr uint32_t kContactCountMaximum = 0xD0055, kScanTime = 0xD0056, kVendorBlob = 0xFF0000C5;
constexpr uint32_t kX = 0x10030, kY = 0x10031, kWidth = 0xD0048, kHeight = 0xD0049;

std::vector<HidItemField> Fields(std::optional<MonitorSizeMm> size = std::nullopt) {
  const auto fields = ReadHidItems(VirtualHidReportDescriptor(size));
  EXPECT_TRUE(fields.has_value());
  return fields.value_or(std::vector<HidItemField>{});
}

struct Expect {
  char kind;
  uint8_t reportId;
  uint32_t bitOffset, bitSize, count;
  bool constant;
  std::vector<uint32_t> usages;
  int32_t min, max;
  uint32_t application;
};

std::vector<Expect> Layout() {
  std::vector<Expect> e;
  // Report 1: six contacts of 10 bytes, the contact count, a pad byte, then the scan time
  // the uhid device appends.
  for (uint32_t k = 0; k < 6; ++k) {
    const uint32_t b = 80 * k;
    e.push_back({'I', 1, b, 1, 3, false, {0xD0042, 0xD0032, 0xD0047}, 0, 1, kTouchScreen});
    e.push_back({'I', 1, b + 3, 1, 5, true, {}, 0, 1, kTouchScreen});
    e.push_back({'I', 1, b + 8, 16, 1, false, {kX}, 1, 32766, kTouchScreen});
    e.push_back({'I', 1, b + 24, 16, 1, false, {kY}, 1, 32766, kTouchScreen});
    e.push_back({'I', 1, b + 40, 16, 1, false, {kWidth}, 1, 32766, kTouchScreen});
    e.push_back({'I', 1, b + 56, 16, 1, false, {kHeight}, 1, 32766, kTouchScreen});
    e.push_back({'I', 1, b + 72, 8, 1, false, {0xD0051}, 0, 255, kTouchScreen});
  }
  e.push_back({'I', 1, 480, 8, 1, false, {0xD0054}, 0, 255, kTouchScreen});
  e.push_back({'I', 1, 488, 8, 1, true, {}, 0, 255, kTouchScreen});
  e.push_back({'I', 1, 496, 16, 1, false, {kScanTime}, 0, 0xFFFF, kTouchScreen});
  e.push_back({'F', 2, 0, 8, 1, false, {kContactCountMaximum}, 0, kVirtualHidMaxContacts, kTouchScreen});
  e.push_back({'F', 4, 0, 8, 256, false, {kVendorBlob}, 0, 255, kTouchScreen});
  // Report 3: buttons, pad, x and y, two pad bytes.
  e.push_back({'I', 3, 0, 1, 3, false, {0x90001, 0x90002, 0x90003}, 0, 1, kMouse});
  e.push_back({'I', 3, 3, 1, 5, true, {}, 0, 1, kMouse});
  e.push_back({'I', 3, 8, 16, 2, false, {kX, kY}, 1, 32766, kMouse});
  e.push_back({'I', 3, 40, 16, 1, true, {}, 1, 32766, kMouse});
  return e;
}

TEST(VirtualHidDescriptor, EveryFieldSitsWhereTheReportsPutIt) {
  for (const std::optional<MonitorSizeMm> size :
       {std::optional<MonitorSizeMm>{}, std::optional(MonitorSizeMm{344, 194})}) {
    SCOPED_TRACE(size ? "monitor size known" : "no monitor size");
    const std::vector<HidItemField> fields = Fields(size);
    const std::vector<Expect> layout = Layout();
    ASSERT_EQ(fields.size(), layout.size());
    uint32_t touchBits = 0, mouseBits = 0;
    for (size_t i = 0; i < layout.size(); ++i) {
      SCOPED_TRACE(i);
      const HidItemField& f = fields[i];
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
      if (f.kind == 'I' && f.reportId == 1) touchBits = f.bitOffset + f.bitSize * f.count;
      if (f.kind == 'I' && f.reportId == 3) mouseBits = f.bitOffset + f.bitSize * f.count;
    }
    // The service's reports announce 0x3E and 0x07 bytes after the report id; the kernel
    // gets the touch report with the scan time after them.
    EXPECT_EQ(touchBits, kKernelTouchReportLength * 8);
    EXPECT_EQ(kKernelTouchReportLength, size_t(kTouchReportLength) + 2);
    EXPECT_EQ(mouseBits, 0x07u * 8);
    const std::vector<uint8_t> d = VirtualHidReportDescriptor(size);
    EXPECT_EQ(CountTopLevelCollections(d), 2);
    EXPECT_TRUE(WalkReportDescriptor(d).has_value());  // device discovery reads it too
  }
}

TEST(VirtualHidDescriptor, OneContactCountMaximumDeclaredAndAnswered) {
  const std::vector<HidItemField> max = FieldsOf(Fields(), kContactCountMaximum, 'F');
  ASSERT_EQ(max.size(), 1u);
  EXPECT_EQ(max[0].logicalMax, kVirtualHidMaxContacts);
  const auto reply = VirtualHidFeatureReply(max[0].reportId);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, (std::vector<uint8_t>{max[0].reportId, kVirtualHidMaxContacts}));
  EXPECT_EQ(reply->size(), 1 + max[0].bitSize * max[0].count / 8);
  EXPECT_FALSE(VirtualHidFeatureReply(kTouchReportId).has_value());
  EXPECT_FALSE(VirtualHidFeatureReply(9).has_value());
}

TEST(VirtualHidDescriptor, ScanTimeIsACounterOfHundredMicroseconds) {
  const std::vector<HidItemField> scan = FieldsOf(Fields(), kScanTime, 'I');
  ASSERT_EQ(scan.size(), 1u);
  EXPECT_EQ(scan[0].reportId, kTouchReportId);
  EXPECT_EQ(scan[0].bitSize, 16u);
  EXPECT_EQ(scan[0].logicalMin, 0);
  EXPECT_EQ(scan[0].logicalMax, 0xFFFF);
  EXPECT_EQ(scan[0].unit, 0x1001u);  // SI linear, seconds
  EXPECT_EQ(scan[0].unitExponent, -4);
}

TEST(VirtualHidDescriptor, TheVendorBlobPutsTheScreenInTheWin8Class) {
  // The kernel takes a feature of usage 0xFF0000C5, 256 values of 8 bits, as a Win8 device.
  const std::vector<HidItemField> blob = FieldsOf(Fields(), kVendorBlob, 'F');
  ASSERT_EQ(blob.size(), 1u);
  EXPECT_EQ(blob[0].bitSize, 8u);
  EXPECT_EQ(blob[0].count, kCertificationBlobSize);
  EXPECT_EQ(blob[0].application, kTouchScreen);
  const auto reply = VirtualHidFeatureReply(blob[0].reportId);
  ASSERT_TRUE(reply.has_value());
  ASSERT_EQ(reply->size(), 1 + kCertificationBlobSize);
  EXPECT_EQ((*reply)[0], blob[0].reportId);
}

TEST(VirtualHidDescriptor, AKnownMonitorSizeIsThePhysicalRangeOfTheAxesInMillimetres) {
  const std::vector<HidItemField> fields = Fields(MonitorSizeMm{344, 194});
  for (auto [usage, mm] : {std::pair{kX, 344}, {kWidth, 344}, {kY, 194}, {kHeight, 194}}) {
    const std::vector<HidItemField> axis = FieldsOf(fields, usage, 'I');
    ASSERT_EQ(axis.size(), usage == kX || usage == kY ? 7u : 6u);  // six contacts (and the mouse)
    for (size_t k = 0; k < 6; ++k) {
      SCOPED_TRACE(usage);
      EXPECT_EQ(axis[k].physicalMin, 0);
      EXPECT_EQ(axis[k].physicalMax, mm);
      EXPECT_EQ(axis[k].unit, 0x11u);  // SI linear, centimetres
      EXPECT_EQ(axis[k].unitExponent, -1);
    }
  }
  // Nothing else carries the range or the unit on.
  for (const HidItemField& f : fields) {
    const bool axis =
        f.application == kTouchScreen && !f.usages.empty() &&
        (f.usages[0] == kX || f.usages[0] == kY || f.usages[0] == kWidth || f.usages[0] == kHeight);
    if (axis || f.constant) continue;
    EXPECT_EQ(f.physicalMax, 0) << std::hex << (f.usages.empty() ? 0 : f.usages[0]);
    EXPECT_NE(f.unit, 0x11u);
  }
  // Unknown, or a size the items cannot hold: no physical range at all.
  for (const std::optional<MonitorSizeMm> size :
       {std::optional<MonitorSizeMm>{}, std::optional(MonitorSizeMm{0, 194}),
        std::optional(MonitorSizeMm{40000, 194})}) {
    for (const HidItemField& f : Fields(size)) {
      EXPECT_EQ(f.physicalMax, 0);
      EXPECT_NE(f.unit, 0x11u);
    }
  }
}

TEST(VirtualHidDescriptor, GoldenBytes) {
  std::string hex;
  for (uint8_t b : VirtualHidReportDescriptor()) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  // Without a monitor size: six fingers, the contact count, pad and scan time, the two
  // features, the mouse.
  const std::string finger =
      "0922a102094209320947150025017501950381027501950581030501150126fe7f751095010930810209318102050d0948"
      "8102094981020951150026ff00750895018102c0";
  std::string golden = "050d0904a1018501";
  for (int i = 0; i < 6; ++i) golden += finger;
  golden +=
      "0954150026ff0075089501810281030956660110550c150027ffff000075109501810265005500"
      "850209551500254075089501b102"
      "85040600ff09c5150026ff007508960001b102c0"
      "05010902a10185030901a10005091901290315002501750195038102750195058103050109300931150126fe7f"
      "751095028102751095018103c0c0";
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
