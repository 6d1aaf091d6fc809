// What the output thread builds from the working configuration for the mouse and TUIO
// outputs.
#include "service/outputs/output_chain.h"

#include <gtest/gtest.h>

#include <vector>

namespace nuvix {
namespace {

// Builds a calibration area whose fields can be told apart: the monitor is id + 10, the address
// 10.0.0.id, and the virtual rectangle 1, 2, 3, 4, so swapped fields show up in the comparison.
CalRect Area(uint8_t id, uint8_t protocol, int32_t x, int32_t y, uint16_t tuioWord = 0) {
  CalRect r;
  r.TouchRectId = id;
  r.MonitorId = uint8_t(id + 10);
  r.Protocol = protocol;
  r.MonitorVirtualX = x;
  r.MonitorVirtualY = y;
  r.MonitorVirtualWidth = 1920;
  r.MonitorVirtualHeight = 1080;
  r.VirtualCoordrdinateX = 1;
  r.VirtualCoordrdinateY = 2;
  r.VirtualCoordinateWidth = 3;
  r.VirtualCoordinateHeight = 4;
  r.TuioWord = tuioWord;
  r.TuioIP = MakeIpv4(10, 0, 0, id);
  return r;
}

TEST(OutputChainSetUp, MouseDistancesNeverDivideByAZeroTouchArea) {
  struct Case {
    int32_t size;
    int32_t distance;
  };
  // The distance is 1933253 divided by the size and cut toward zero: 1000 gives 1933, -10 gives
  // -193325, and 32767 gives exactly 59. Size 0 gives 0 instead of dividing.
  for (const Case& c :
       {Case{0, 0}, Case{1, 1933253}, Case{1000, 1933}, Case{32767, 59}, Case{-10, -193325}}) {
    EXPECT_EQ(MouseDistance(c.size), c.distance) << c.size;
  }
  const HardwareDevConfig config = MakeDefaultHardwareDevConfig();
  const MouseSettings s = BuildMouseSettings(config, 0, 0);
  EXPECT_EQ(s.distanceX, 0);
  EXPECT_EQ(s.distanceY, 0);
}

TEST(OutputChainSetUp, MouseSettingsFollowFunSettingsAndTheCalibrationAreas) {
  HardwareDevConfig c{};
  MouseSettings s = BuildMouseSettings(c, 400, 200);
  EXPECT_EQ(s.distanceX, 1933253 / 400);
  EXPECT_EQ(s.distanceY, 1933253 / 200);
  EXPECT_EQ(s.longPressMs, -1);
  EXPECT_EQ(s.clickTimeMs, 300);
  EXPECT_EQ(s.doubleClickTimeMs, 500);
  EXPECT_EQ(s.areaCount, 0);

  c.FunSettings = FunBit::RButton | FunBit::Mouse;
  s = BuildMouseSettings(c, 400, 200);
  EXPECT_EQ(s.longPressMs, 1500);
  // Without calibration areas the Mouse bit yields a single area with identifier 0.
  ASSERT_EQ(s.areaCount, 1);
  EXPECT_EQ(s.areaIds[0], 0);

  // With calibration areas: those with the mouse bit at the desktop origin, whatever the
  // Mouse bit says.
  c.CalRectCount = 4;
  // Bit 0x02 of the protocol is the mouse bit. Area 3 has it, area 5 does not, area 7 has it but
  // starts at x = 1920, and area 9 has it beside another bit (0x06), so 3 and 9 remain.
  c.CalRects[0] = Area(3, 0x02, 0, 0);
  c.CalRects[1] = Area(5, 0x01, 0, 0);
  c.CalRects[2] = Area(7, 0x03, 1920, 0);
  c.CalRects[3] = Area(9, 0x06, 0, 0);
  s = BuildMouseSettings(c, 400, 200);
  ASSERT_EQ(s.areaCount, 2);
  EXPECT_EQ(s.areaIds[0], 3);
  EXPECT_EQ(s.areaIds[1], 9);
}

TEST(OutputChainSetUp, TuioDestinations) {
  HardwareDevConfig c = MakeDefaultHardwareDevConfig();  // TUIO 127.0.0.1:3333, switched off
  EXPECT_TRUE(BuildTuioEntries(c).empty());
  c.TuioWord = MakeOutputWord(true, 3333);
  std::vector<TuioSetupEntry> e = BuildTuioEntries(c);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].port, 3333);
  EXPECT_EQ(e[0].address, 0x7F000001u);
  EXPECT_EQ(e[0].monitorId, 0);
  EXPECT_EQ(e[0].touchRectId, 0);

  // Calibration areas replace the device's own destination.
  c.CalRectCount = 3;
  c.CalRects[0] = Area(1, 0, 0, 0, MakeOutputWord(true, 4000));
  c.CalRects[1] = Area(2, 0, 0, 0, MakeOutputWord(false, 4001));
  // The largest port that fits below the switch bit.
  c.CalRects[2] = Area(3, 0, 100, 0, MakeOutputWord(true, 0x7FFF));
  e = BuildTuioEntries(c);
  // The switched-off area 2 leaves no gap: entry 1 is area 3, so entries are told apart by
  // touchRectId and not by position.
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].touchRectId, 1);
  EXPECT_EQ(e[0].monitorId, 11);
  EXPECT_EQ(e[0].port, 4000);
  EXPECT_EQ(e[0].address, MakeIpv4(10, 0, 0, 1));
  // Monitor x, y, width and height come first, then the same four of the virtual rectangle.
  EXPECT_EQ(e[0].area, (std::array<int32_t, 8>{0, 0, 1920, 1080, 1, 2, 3, 4}));
  EXPECT_EQ(e[1].touchRectId, 3);
  EXPECT_EQ(e[1].port, 0x7FFF);
  EXPECT_EQ(e[1].area[0], 100);
}

}  // namespace
}  // namespace nuvix
