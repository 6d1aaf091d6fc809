// Configuration of core type 7: thresholds from the pitch and unit divisor, and what the
// DeviceConfigBlock sets.
#include <gtest/gtest.h>

#include "common/device_config_block.h"
#include "touchcore/shared/touch_zone.h"
#include "touchcore/tests/t7_support.h"

namespace nuvix {
namespace {

using t7test::Generate;
using t7test::Rig7;

// Checks how a created core turns its frame header and a DeviceConfigBlock into thresholds, sizes,
// lists and result codes. The tests share one generated frame whose header is patched so that
// lengths come out as round numbers. Most of them then encode a config into the rig's block and
// configure the same core, often several times over. A value from an earlier pass must not leak
// into a later one, so the order of cases inside a test matters.
constexpr uint32_t kPalm = 1u << 20, kAutoReset = 1u << 10, kCalCoord = 1u << 11;
constexpr uint32_t kAxisMask = 1u << 8, kAreaMask = 1u << 9, kComm0 = 1u << 7, kComm1 = 1u << 23;
constexpr uint32_t kDClickOptDisable = 1u << 24;

// t7-4edge with pitch 40 and unit divisor 10: n units = 4n device units.
struct Configured {
  // The two header bytes are patched before the rig exists, because creation already derives the
  // lengths from them.
  Rig7 rig{[] {
    std::vector<uint8_t> b = Generate("t7-4edge").blob;
    const coretest::BlobMap map(b);
    b[map.header] = 10;
    b[map.header + 1] = 40;
    return b;
  }()};
  // Must stay below rig: members are initialised in declaration order, and Create needs the
  // patched blob in place.
  uint32_t created = rig.Create();
  CTouchCoreT7& core() { return *rig.Core(); }
};

HardwareDevConfig Config() { return *coretest::DefaultConfig(); }

// A rectangle that yields a zone; the test spoils one field in each of two copies to see what
// becomes of them.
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

// A length of n units is n x 40 / 10, so 200 units are 800 and gate200Sq holds 800 x 800 = 640000.
// Division rounds down: a third of the pitch is 13, which leaves 60 - 26 = 34 for shadowGrowBase.
TEST(T7Configure, ResetDerivesLengthsFromPitchAndUnit) {
  Configured k;
  ASSERT_EQ(k.created, 0u);
  const CTouchCoreT7& c = k.core();
  EXPECT_EQ(c.len100, 400);
  EXPECT_EQ(c.len1000, 4000);
  EXPECT_EQ(c.jumpLimit, 1200);  // (40 x 300) / 10
  EXPECT_EQ(c.shadowGrowBase, 60 - 2 * 13);
  EXPECT_EQ(c.shadowGrow, 13);
  EXPECT_EQ(c.clusterGap, 200);
  EXPECT_EQ(c.minPolygon, 20);
  EXPECT_EQ(c.mergeArea, 60 * 120);
  EXPECT_EQ(c.gate200Sq, 800 * 800);
  EXPECT_EQ(c.gate800Sq, 3200 * 3200);
  EXPECT_EQ(c.stepLimit, 26);
  EXPECT_EQ(c.filterWeight, 100);
  EXPECT_EQ(c.slowSq, 240 * 240);
  EXPECT_EQ(c.fastSq, 480 * 480);
  EXPECT_EQ(c.tapDistanceSq, 400 * 400);
  EXPECT_EQ(c.curveGate, 320);
  EXPECT_EQ(c.speedHigh, 36000 * 32 / 1000);
  EXPECT_EQ(c.speedLow, 8000 * 32 / 1000);
  EXPECT_EQ(c.threePitch, 120);
  EXPECT_EQ(c.rebaselineHold, 5000u);
}

TEST(T7Configure, SensitivityGrades) {
  // Grades 11, 50 and 89 fit grade x 128 / 100 rounded down: 89 gives 113. Grades 0, 10, 90 and 95
  // do not, so the threshold drops from 113 at 89 to 76 at 90.
  const std::pair<uint8_t, uint8_t> table[] = {{50, 64}, {90, 76},  {95, 38}, {10, 32},
                                               {11, 14}, {89, 113}, {0, 38}};
  Configured k;
  for (auto [grade, threshold] : table) {
    HardwareDevConfig cfg = Config();
    cfg.SensitivityGrade = grade;
    EXPECT_EQ(k.rig.Configure(cfg), 0u);
    EXPECT_EQ(k.core().sensitivity, threshold) << int(grade);
  }
}

TEST(T7Configure, SwitchesSizesItemsAndRects) {
  Configured k;
  CTouchCoreT7& c = k.core();
  HardwareDevConfig cfg = Config();
  cfg.FunSettings &= ~(kPalm | kAutoReset | kAxisMask | kAreaMask);
  cfg.FunSettings |= kDClickOptDisable;
  cfg.MinPointSizeMM = 1;
  cfg.MaxPointSizeMM = 2;
  cfg.DeadContactsKillTime = 30;
  cfg.MaxContactsLimit = 4;
  cfg.TouchRectCount = 3;
  cfg.TouchRects[0] = {0, 0x3FFF, 0, 0x3FFF, 2};
  cfg.TouchRects[1] = {100, 100, 0, 0x3FFF, 2};  // Left = Right: not taken
  cfg.TouchRects[2] = {0x4000, 0x7FFF, 0x4000, 0x7FFF, 5};
  ASSERT_EQ(k.rig.Configure(cfg), 0u);
  // m = 1: (1 x 40 x 10 / 10) = 40, a = 40 x 40 x 10 / 10 = 1600 = P^2: 2a.
  EXPECT_EQ(c.minArea, 3200);
  // M = 2: b = 40 x 80 x 10 / 10 = 3200 is not above 2P^2 = 3200: b / 2.
  EXPECT_EQ(c.maxArea, 1600u);
  EXPECT_EQ(c.modeSwitching, 0);
  EXPECT_EQ(c.zoneRequesting, 0);
  // All ones is the hold that never runs down, in place of the 5000 set at creation.
  EXPECT_EQ(c.rebaselineHold, 0xFFFFFFFFu);
  EXPECT_EQ(c.tapDistanceSq, 0);
  // The block's value is multiplied by 1000, so 30 becomes 30000.
  EXPECT_EQ(c.killTime, 30000u);
  EXPECT_EQ(c.maxTouches, 4);
  EXPECT_EQ(k.rig.handle.maxTouches, 10);  // the variant's copy only
  // Two rectangles, the last entry first, scaled into the touch area.
  ASSERT_NE(c.touchRects, nullptr);
  ASSERT_NE(c.touchRects->next, nullptr);
  EXPECT_EQ(c.touchRects->next->next, nullptr);
  EXPECT_EQ(c.touchRects->maxContacts, 5);
  // 0x7FFF is full scale and lands exactly on the far side of the touch area, as 0 lands on its
  // origin.
  EXPECT_EQ(c.touchRects->right, c.header.originX + c.header.width);
  EXPECT_EQ(c.touchRects->next->left, c.header.originX);

  // A limit of 0 or not below the maximum is ignored; switches back on.
  for (uint8_t limit : {uint8_t(0), uint8_t(10), uint8_t(12)}) {
    // The first pass follows a limit of 4, so reading 10 again shows that an ignored limit
    // restores the maximum and does not keep the old one.
    cfg = Config();
    cfg.MaxContactsLimit = limit;
    ASSERT_EQ(k.rig.Configure(cfg), 0u);
    EXPECT_EQ(c.maxTouches, 10) << int(limit);
  }
}

TEST(T7Configure, HistoryBufferTakesArenaRoom) {
  Configured k;
  CTouchCoreT7& c = k.core();
  const std::pair<uint32_t, uint16_t> table[] = {
      {0, 0}, {kComm0, 43 * (3 * 2 + 2)}, {kComm0 | (1u << 15), 67 * 8}, {kComm1, 132 * 8}};
  for (auto [bits, size] : table) {
    HardwareDevConfig cfg = Config();
    // All three bits are cleared first, so that only the row's own bits choose the size: 43 x 8 =
    // 344, 67 x 8 = 536 or 132 x 8 = 1056.
    cfg.FunSettings &= ~(kComm0 | kComm1 | (1u << 15));
    cfg.FunSettings |= bits;
    ASSERT_EQ(k.rig.Configure(cfg), 0u);
    EXPECT_EQ(c.historySize, size) << bits;
    EXPECT_EQ(c.history != nullptr, size != 0);
  }
}

TEST(T7Configure, CalRectsAndTheItemWalk) {
  Configured k;
  CTouchCoreT7& c = k.core();
  HardwareDevConfig cfg = Config();
  cfg.FunSettings |= kCalCoord;
  cfg.CalRectCount = 3;
  cfg.CalRects[0] = UsableCalRect();
  cfg.CalRects[1] = UsableCalRect();
  cfg.CalRects[1].MonitorVirtualWidth = 49;  // too small
  cfg.CalRects[2] = UsableCalRect();
  cfg.CalRects[2].TouchHorCoordinateDx = 0;  // no horizontal axis: valid, but no zone
  // The narrow second entry causes the 102, yet the rest of the block still takes effect: the
  // first entry becomes the only zone.
  EXPECT_EQ(k.rig.Configure(cfg), 102u);
  ASSERT_NE(c.zoneList, nullptr);
  EXPECT_EQ(c.zoneList->next, nullptr);
  // In this block the first CalRect item starts at byte 28, right behind the fixed part.
  EXPECT_EQ(c.minCoefScale, CoefficientScale(k.rig.block.data() + 28));
  // CalCoord clear: no zone and no 102 however the entries look.
  cfg.FunSettings &= ~kCalCoord;
  EXPECT_EQ(k.rig.Configure(cfg), 0u);
  EXPECT_EQ(c.zoneList, nullptr);
  // With no zone to lower it, the minimum stays at the largest 16-bit value.
  EXPECT_EQ(c.minCoefScale, 0xFFFF);

  // Shortcut pages (items 0x80, 0x81 with u16 lengths) before the kill time are walked over.
  cfg = Config();
  cfg.ButtonRectCount = 1;
  cfg.ButtonRects[0].ButtonRow = 2;
  cfg.ButtonRects[0].ButtonCol = 2;
  cfg.ButtonRects[0].ButtonWidth = 100;
  cfg.ButtonRects[0].ButtonHeight = 100;
  cfg.DeadContactsKillTime = 7;
  ASSERT_GT(EncodeDeviceConfigBlock(cfg, k.rig.block), 0);
  // Encoding may move the vector's storage, so pointer and length are set again before Configure
  // reads them.
  k.rig.handle.configBlock = k.rig.block.data();
  k.rig.handle.configBlockLength = uint32_t(k.rig.block.size());
  ASSERT_EQ(CTouchCoreT7::Configure(&k.rig.handle), 0u);
  EXPECT_EQ(c.killTime, 7000u);
}

TEST(T7Configure, BlockChecks) {
  Configured k;
  std::vector<uint8_t> block = k.rig.block;
  k.rig.block[2] = 0xB1;
  EXPECT_EQ(CTouchCoreT7::Configure(&k.rig.handle), 101u);
  k.rig.block = block;
  k.rig.handle.configBlock = k.rig.block.data();
  k.rig.block[25] = 33;
  EXPECT_EQ(CTouchCoreT7::Configure(&k.rig.handle), 103u);
  k.rig.block = block;
  k.rig.handle.configBlock = k.rig.block.data();
  k.rig.block[26] = 1;  // one touch rectangle the size field does not hold
  StoreU16(k.rig.block.data(), 28);
  EXPECT_EQ(CTouchCoreT7::Configure(&k.rig.handle), 103u);
  // Three refusals in a row leave the core with usable settings.
  EXPECT_EQ(k.core().sensitivity, 64);
  EXPECT_EQ(k.core().killTime, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace nuvix
