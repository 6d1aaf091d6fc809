// The library's view records against their wire bytes: a calibration entry and a touch rectangle
// land where the service reads them and come back field for field.
#include <gtest/gtest.h>

#include <vector>

#include "common/le_bytes.h"
#include "sdk/src/client_wire_records.h"

namespace {

using namespace nuvix::client;

TEST(WireRecords, CalibrationEntryAtItsOffsetsAndBack) {
  DeviceCalibrationConfig in{};
  in.count = 2;
  CalibrationEntry& e = in.entries[1];
  e = CalibrationEntry{7,  2, 3,  -100, 200,    1920,   1080, 10,  20,  960, 540,
                       -5, 6, -7, 8,    0x1234, 0x2345, -300, 301, 302, -303};
  std::vector<uint8_t> wire;
  ASSERT_TRUE(WriteCalibrationView(in, wire));
  ASSERT_EQ(wire.size(), kCalibrationViewSize);
  EXPECT_EQ(wire[0], 2);
  const uint8_t* p = &wire[1 + kCalibrationEntryWireSize];
  EXPECT_EQ(p[0], 7);
  EXPECT_EQ(p[2], 3);
  EXPECT_EQ(nuvix::LoadI32(p + 3), -100);
  EXPECT_EQ(nuvix::LoadI32(p + 31), 540);
  EXPECT_EQ(int8_t(p[35]), -5);
  EXPECT_EQ(nuvix::LoadU16(p + 39), 0x1234);
  EXPECT_EQ(nuvix::LoadI16(p + 49), -303);

  DeviceCalibrationConfig out{};
  ASSERT_TRUE(ReadCalibrationView(wire, out));
  EXPECT_EQ(out.count, 2);
  // Field by field: the record's pad byte after monitorRotate holds whatever it held.
  const CalibrationEntry& r = out.entries[1];
  EXPECT_EQ(r.touchRectId, 7);
  EXPECT_EQ(r.monitorId, 2);
  EXPECT_EQ(r.monitorRotate, 3);
  EXPECT_EQ(r.monitorVirtualY, 200);
  EXPECT_EQ(r.virtualCoordinateHeight, 540);
  EXPECT_EQ(r.stretchBottom, 8);
  EXPECT_EQ(r.touchCoordinateY, 0x2345);
  EXPECT_EQ(r.touchVerCoordinateDy, -303);
  std::vector<uint8_t> again;
  ASSERT_TRUE(WriteCalibrationView(out, again));
  EXPECT_EQ(again, wire);

  in.count = 33;
  wire.clear();
  EXPECT_FALSE(WriteCalibrationView(in, wire));
  EXPECT_TRUE(wire.empty());
}

TEST(WireRecords, TouchRectangleAtItsOffsetsAndBack) {
  DeviceTouchConfig in{};
  in.enabled = 1;
  in.count = 1;
  in.entries[0] = DeviceTouchRect{4, 10, 0x7FFF, -2, 300};
  std::vector<uint8_t> wire;
  ASSERT_TRUE(WriteTouchView(in, wire));
  ASSERT_EQ(wire.size(), kTouchViewSize);
  EXPECT_EQ(wire[2], 4);
  EXPECT_EQ(nuvix::LoadI16(&wire[3]), 10);
  EXPECT_EQ(nuvix::LoadI16(&wire[7]), -2);
  DeviceTouchConfig out{};
  ASSERT_TRUE(ReadTouchView(wire, out));
  EXPECT_EQ(out.entries[0].right, 0x7FFF);
  EXPECT_EQ(out.entries[0].bottom, 300);
  // A count above 32 on the wire is refused and leaves the record as it was.
  wire[1] = 33;
  out.count = 9;
  EXPECT_FALSE(ReadTouchView(wire, out));
  EXPECT_EQ(out.count, 9);
}

}  // namespace
