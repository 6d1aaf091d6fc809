// Configuration of core type 9: thresholds from the pitch and unit divisor, and what the
// DeviceConfigBlock sets.
#include <gtest/gtest.h>

#include "common/device_config_block.h"
#include "touchcore/shared/touch_zone.h"
#include "touchcore/tests/t9_support.h"

namespace nuvix {
namespace {

using t9test::BuildBlob9;
using t9test::Config9;
using t9test::Rig9;

constexpr uint32_t kPalm = 1u << 20, kAutoReset = 1u << 10, kCalCoord = 1u << 11;

struct Configured {
  Rig9 rig{BuildBlob9().bytes};
  uint32_t created = rig.Create();
  CTouchCoreT9& core() { return *rig.Core(); }
};

CalRect UsableCalRect() {
  CalRect r;
  r.MonitorVirtualWidth = 1920;
  r.MonitorVirtualHeight = 1080;
  r.VirtualCoordinateWidth = 1920;
  r.VirtualCoordinateHeight = 1080;
  r.TouchCoordinateX = 0x4000;
  r.TouchCoordinateY = 0x4000;
  r.TouchHorCoordinateDx = 0x3000;
  r.TouchVerCoordinateDy = 0x3000;
  return r;
}

TEST(T9Configure, ResetDerivesLengthsFromPitchAndUnit) {
  Configured k;
  ASSERT_EQ(k.created, 0u);
  const CTouchCoreT9& c = k.core();
  // P = 40, U = 50: n units = 40n / 50.
  EXPECT_EQ(c.mergeStep, 24);
  EXPECT_EQ(c.curveGate, 64);
  EXPECT_EQ(c.curveStep, 80);
  EXPECT_EQ(c.len1000, 800u);
  EXPECT_EQ(c.gate200Sq, 160u * 160u);
  EXPECT_EQ(c.gate800Sq, 640u * 640u);
  EXPECT_EQ(c.jumpSq, 160u * 160u);
  EXPECT_EQ(c.curveGateSq, 80u * 80u);
  EXPECT_EQ(c.speedHigh, 7200u * 32 / 1000);
  EXPECT_EQ(c.speedLow, 1600 * 32 / 1000);
  EXPECT_EQ(c.shadowGrowBase, 0);
  EXPECT_EQ(c.shadowGrow, 20);
  EXPECT_EQ(c.minPolygon, 20);
  EXPECT_EQ(c.smallArea, 3200u);
  EXPECT_EQ(c.mergeArea, 60u * 120u);
  EXPECT_EQ(c.halfPitchSq, 400u);
  EXPECT_EQ(c.stepLimit, 26);
  EXPECT_EQ(c.threePitch, 120);
}

TEST(T9Configure, SensitivityGrades) {
  const std::pair<uint8_t, uint8_t> table[] = {{10, 32}, {11, 14}, {50, 64}, {89, 113}, {90, 89},
                                               {0, 51},  {9, 51},  {91, 51}, {255, 51}};
  Configured k;
  for (auto [grade, threshold] : table) {
    HardwareDevConfig cfg = Config9();
    cfg.SensitivityGrade = grade;
    EXPECT_EQ(k.rig.Configure(cfg), 0u);
    EXPECT_EQ(k.core().sensitivity, threshold) << int(grade);
  }
}

TEST(T9Configure, PointSizesSwitchesAndItems) {
  Configured k;
  HardwareDevConfig cfg = Config9();
  cfg.FunSettings &= ~(kPalm | kAutoReset);
  cfg.MinPointSizeMM = 5;
  cfg.MaxPointSizeMM = 30;
  cfg.SmoothQuality = 0;
  cfg.DeadContactsKillTime = 5;
  cfg.MaxContactsLimit = 3;
  ASSERT_EQ(k.rig.Configure(cfg), 0u);
  CTouchCoreT9& c = k.core();
  // t = 5 x 40 x 10 / 50 = 40, a = 40 x 40 x 10 / 50 = 320; P^2 = 1600 is not below a.
  EXPECT_EQ(c.minArea, 640);
  // b = (30 x 400 / 50) x 400 / 50 = 1920 is below 2P^2: b / 2.
  EXPECT_EQ(c.maxArea, 960u);
  EXPECT_EQ(c.rebaselineHold, 0xFFFFFFFFu);
  EXPECT_EQ(c.smoothing, 0);
  EXPECT_EQ(c.killTime, 5000u);
  EXPECT_EQ(c.maxTouches, 3);
  // The handle keeps the loaded maximum, so a later configuration can raise it again.
  EXPECT_EQ(k.rig.handle.maxTouches, 10);
  cfg.MaxContactsLimit = 0;
  cfg.FunSettings |= kPalm | kAutoReset;
  cfg.MaxPointSizeMM = 200;
  ASSERT_EQ(k.rig.Configure(cfg), 0u);
  EXPECT_EQ(c.maxTouches, 10);
  EXPECT_EQ(c.maxArea, 0xFFFFFFFFu);
  EXPECT_EQ(c.rebaselineHold, 5000u);
  for (uint8_t limit : {uint8_t(10), uint8_t(12)}) {
    cfg.MaxContactsLimit = limit;
    ASSERT_EQ(k.rig.Configure(cfg), 0u);
    EXPECT_EQ(c.maxTouches, 10) << int(limit);
  }
}

TEST(T9Configure, LargePointSizesSaturateInsteadOfWrapping) {
  HardwareDevConfig cfg = Config9();
  cfg.FunSettings &= ~kPalm;
  cfg.MaxPointSizeMM = 60000;
  Configured k;
  ASSERT_EQ(k.rig.Configure(cfg), 0u);
  // (60000 x 400 / 50) x 400 / 50 - P^2.
  EXPECT_EQ(k.core().maxArea, 3840000u - 1600u);
  // U = 1, P = 255: the product passes 32 bits and stays the largest area, never a small one.
  t9test::Spec9 spec;
  spec.unitDivisor = 1;
  spec.pitch = 255;
  spec.x = 8;
  spec.y = 6;
  Rig9 rig(BuildBlob9(spec).bytes);
  ASSERT_EQ(rig.Create(), 0u);
  ASSERT_EQ(rig.Configure(cfg), 0u);
  EXPECT_EQ(rig.Core()->maxArea, 0xFFFFFFFFu);
  EXPECT_EQ(rig.Core()->gate800Sq, 0xFFFFFFFFu);  // (800 x 255)^2 does not fit either
}

TEST(T9Configure, ShortcutPagesBeforeTheKillTimeAreWalkedOver) {
  // Items 0x80 and 0x81 carry u16 lengths: their bytes are never read as items.
  HardwareDevConfig cfg = Config9();
  cfg.FunSettings |= kCalCoord;
  cfg.ButtonRectCount = 1;
  cfg.ButtonRects[0].ButtonRow = 2;
  cfg.ButtonRects[0].ButtonCol = 2;
  cfg.ButtonRects[0].ButtonWidth = 100;
  cfg.ButtonRects[0].ButtonHeight = 100;
  cfg.DeadContactsKillTime = 7;
  std::vector<uint8_t> block;
  ASSERT_GT(EncodeDeviceConfigBlock(cfg, block), 0);
  // The kill-time item follows the page item in the block.
  Rig9 rig(BuildBlob9().bytes);
  rig.block = block;
  ASSERT_EQ(rig.Create(), 0u);
  EXPECT_EQ(rig.Core()->killTime, 7000u);
}

TEST(T9Configure, CalRectsMakeZonesAndUnusableOnesGive102) {
  Configured k;
  HardwareDevConfig cfg = Config9();
  cfg.FunSettings |= kCalCoord;
  cfg.CalRectCount = 3;
  cfg.CalRects[0] = UsableCalRect();
  cfg.CalRects[1] = UsableCalRect();
  cfg.CalRects[1].MonitorRotate = 4;  // out of range
  cfg.CalRects[2] = UsableCalRect();
  cfg.CalRects[2].TouchHorCoordinateDx = 10;  // scales to a half axis of 0 on this frame
  EXPECT_EQ(k.rig.Configure(cfg), 102u);
  CTouchCoreT9& c = k.core();
  ASSERT_NE(c.zones, nullptr);
  EXPECT_EQ(c.zones->next, nullptr);
  EXPECT_EQ(c.minCoefScale, CoefficientScale(k.rig.block.data() + 28));
  // With CalCoord clear the entries are not looked at.
  cfg.FunSettings &= ~kCalCoord;
  EXPECT_EQ(k.rig.Configure(cfg), 0u);
  EXPECT_EQ(c.zones, nullptr);
}

TEST(T9Configure, BlockChecks) {
  Configured k;
  std::vector<uint8_t> block = k.rig.block;
  k.rig.block[2] = 0xB1;
  EXPECT_EQ(CTouchCoreT9::Configure(&k.rig.handle), 101u);
  k.rig.block = block;
  k.rig.block[25] = 33;
  EXPECT_EQ(CTouchCoreT9::Configure(&k.rig.handle), 103u);
  k.rig.block = block;
  k.rig.block[26] = 1;  // one touch rectangle the size field does not hold
  StoreU16(k.rig.block.data(), 28);
  EXPECT_EQ(CTouchCoreT9::Configure(&k.rig.handle), 103u);
  // After each failure the defaults of Reset are in force.
  EXPECT_EQ(k.core().sensitivity, 64);
  EXPECT_EQ(k.core().killTime, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace nuvix
