// Configuration of core types 1 and 2: grades, switches, items, calibration zones, touch
// rectangles and shortcut pages as the DeviceConfigBlock carries them.
#include <gtest/gtest.h>

#include <climits>

#include "touchcore/shared/scan_level/config.h"
#include "touchcore/tests/scan_level/scan_level_support.h"

namespace nuvix {
namespace {

using namespace t12;
using namespace scan_level;

using t12test::DefaultConfig;
using t12test::Rig;

// The tests build a configuration block from DefaultConfig, change a few fields, pass it to
// Configure and read the fields it leaves in the core. SetUp creates a new core for every test,
// but repeated Configure calls inside a test act on that same core, so a later check also shows
// that an earlier setting was replaced. A result of 0 means the whole block was taken, 102 that
// bad entries were skipped while good ones stayed, and 101 or 103 that the block's bytes were
// refused. The last two tests call Reset after Configure and expect the defaults derived from the
// pitch, with the configuration records gone from the arena.
class T12Configure : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with c
    // still null.
    ASSERT_EQ(rig.Create(), 0u);
    c = rig.Core();
  }
  Rig rig{t12test::SmallBlob()};
  CTouchCoreT12* c = nullptr;
};

// An entry that Configure accepts. The tests spoil one field in a copy of it, so a refusal can
// only come from that field.
CalRect GoodCalRect() {
  CalRect r;
  r.MonitorVirtualWidth = 1920;
  r.MonitorVirtualHeight = 1080;
  r.VirtualCoordinateWidth = 32767;
  r.VirtualCoordinateHeight = 32767;
  r.TouchCoordinateX = 16384;
  r.TouchCoordinateY = 16384;
  r.TouchHorCoordinateDx = 16000;
  r.TouchVerCoordinateDy = 16000;
  return r;
}

int Count(const TouchZone* z) {
  int n = 0;
  for (; z; z = z->next) ++n;
  return n;
}

TEST_F(T12Configure, SensitivityGradesAndSmoothingQuality) {
  struct {
    // Grades 11, 50 and 89 fit grade * 128 / 100 rounded down: 89 gives 113. The neighbours 10 and
    // 90 leave that line for 32 and 76, and the extremes 0 and 100 share 38, so the result does
    // not rise steadily with the grade.
    uint8_t grade, threshold;
  } grades[] = {{50, 64}, {10, 32}, {90, 76}, {0, 38}, {100, 38}, {11, 14}, {89, 113}};
  for (auto g : grades) {
    auto cfg = DefaultConfig();
    cfg->SensitivityGrade = g.grade;
    EXPECT_EQ(rig.Configure(*cfg), 0u);
    // The cast matters for the failure message: a uint8_t would be streamed as a character.
    EXPECT_EQ(c->blockingThreshold, g.threshold) << int(g.grade);
    // Configure leaves 100 here whatever the grade. The Reset tests expect 84, which tells the two
    // paths apart.
    EXPECT_EQ(c->dipThreshold, 100);
  }
  struct {
    // Qualities 1 and 3 fit 8 - quality, giving 7 and 5. From 8 upwards the result stays at 1
    // instead of reaching 0. The two ends are special: 0 gives no steps, and 255 gives 6, the same
    // number Reset sets.
    uint8_t quality, steps;
  } smooth[] = {{255, 6}, {3, 5}, {9, 1}, {0, 0}, {1, 7}, {8, 1}, {254, 1}};
  for (auto s : smooth) {
    auto cfg = DefaultConfig();
    cfg->SmoothQuality = s.quality;
    EXPECT_EQ(rig.Configure(*cfg), 0u);
    EXPECT_EQ(c->smoothingSteps, s.steps) << int(s.quality);
  }
}

TEST_F(T12Configure, FunctionSwitchesAndAreaWindow) {
  auto cfg = DefaultConfig();
  cfg->FunSettings = (1u << 5) | (1u << 24);  // bits 8, 9, 10, 20 clear
  cfg->MinPointSizeMM = 2;
  cfg->MaxPointSizeMM = 20;
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  EXPECT_EQ(c->levelSwitching, 0);
  EXPECT_EQ(c->scanRequestOn, 0);
  EXPECT_EQ(c->rebaselineHold, 0xFFFFFFFFu);
  EXPECT_EQ(c->fastConfirm, 1);
  EXPECT_EQ(c->liftRadius, 0);
  const uint32_t P = c->header.beamPitch, U = c->header.pitchTenthsMm;
  // The size in millimetres becomes tenths, then device units, then an area, with a division that
  // rounds down at each stage, so the order counts. With P = 45 and U = 50, 2 mm gives 45 * 20 /
  // 50 = 18 and then 45 * 18 * 10 / 50 = 162. Only the minimum is narrowed to 16 bits on the way.
  EXPECT_EQ(c->minArea, uint16_t(P * uint16_t(P * 2 * 10 / U) * 10 / U));
  EXPECT_EQ(c->maxArea, P * (20 * P * 10 / U) * 10 / U);

  cfg = DefaultConfig();  // 0x101F05: bit 20 set keeps the maximum open
  cfg->MaxPointSizeMM = 20;
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  EXPECT_EQ(c->maxArea, 0xFFFFFFFFu);
  EXPECT_EQ(c->levelSwitching, 255);
  EXPECT_EQ(c->rebaselineHold, 5000u);
  EXPECT_EQ(c->liftRadius, 3 * int(P) / 2);
}

TEST_F(T12Configure, DeadContactTimeAndMaximumTouchItems) {
  auto cfg = DefaultConfig();
  cfg->DeadContactsKillTime = 3;
  cfg->MaxContactsLimit = 4;
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  // The setting is multiplied by 1000: 3 becomes 3000.
  EXPECT_EQ(c->deadContactTime, 3000u);
  EXPECT_EQ(c->maxTouches, 4);
  // Only the variant's copy is lowered, so the next configuration may raise it again.
  EXPECT_EQ(rig.handle.maxTouches, 10);
  // These run after the limit of 4 on the same core, so reading 10 shows the count rising again. A
  // limit of 0 gives the handle's full 10, and 12 is held to 10.
  for (uint8_t limit : {uint8_t(0), uint8_t(10), uint8_t(12)}) {
    cfg->MaxContactsLimit = limit;
    EXPECT_EQ(rig.Configure(*cfg), 0u);
    EXPECT_EQ(c->maxTouches, 10) << int(limit);
  }
}

TEST_F(T12Configure, BlockTagAndCounts) {
  auto cfg = DefaultConfig();
  rig.block = t12test::Block(*cfg);
  rig.block[2] = 0xB3;
  // Assigning a new vector may move its storage, so the handle's pointer is taken again after each
  // assignment. Configure is called directly because the damage is in the serialised bytes, not in
  // a config field.
  rig.handle.configBlock = rig.block.data();
  EXPECT_EQ(CTouchCoreT12::Configure(&rig.handle), 101u);
  // A new block restores the tag, which leaves the count as the only thing that can fail.
  rig.block = t12test::Block(*cfg);
  rig.block[25] = 33;
  rig.handle.configBlock = rig.block.data();
  EXPECT_EQ(CTouchCoreT12::Configure(&rig.handle), 103u);
  // Written in place, so the pointer in the handle still holds.
  rig.block[25] = 1;  // one CalRect announced, no bytes for it
  EXPECT_EQ(CTouchCoreT12::Configure(&rig.handle), 103u);
}

TEST_F(T12Configure, CalibrationZonesSkipBadEntries) {
  auto cfg = DefaultConfig();
  cfg->CalRectCount = 4;
  cfg->CalRects[0] = GoodCalRect();
  cfg->CalRects[1] = GoodCalRect();
  cfg->CalRects[1].MonitorRotate = 4;
  cfg->CalRects[2] = GoodCalRect();
  // The highest rotation tried that is accepted; entry 1 with 4 is refused.
  cfg->CalRects[2].MonitorRotate = 3;
  cfg->CalRects[3] = GoodCalRect();
  // A vector too short to survive scaling onto the touch area: no mapping could divide by it.
  cfg->CalRects[3].TouchHorCoordinateDx = 1;
  // One bad entry does not stop the rest: entries 0 and 2 become zones although the result is 102.
  EXPECT_EQ(rig.Configure(*cfg), 102u);
  EXPECT_EQ(Count(c->touchZones), 2);
  ASSERT_NE(c->touchZones, nullptr);
  EXPECT_EQ(c->touchZones->rotate, 3);  // newest first: the list runs in reverse entry order
  EXPECT_GT(c->touchZones->hHalf, 0);
  EXPECT_GT(c->touchZones->vHalf, 0);
  // 8191 / 32767 is 0, taken as 1.
  EXPECT_EQ(c->coefficientMin, 1);

  // The bad entries are still in the block, so a result of 0 shows that they are not even checked.
  // The zones of the previous call disappear as well.
  cfg->FunSettings &= ~(1u << 11);  // calibration areas off: nothing is read
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  EXPECT_EQ(c->touchZones, nullptr);
}

// The expected scales fit 8191 divided by the largest magnitude, rounded down and never below 1:
// 1920 gives 4, -4000 gives 2 and 1 gives 8191. All zeros must give 1 instead of a division by
// zero, and INT32_MIN has no positive counterpart in 32 bits, so its magnitude cannot be formed by
// plain negation.
TEST(T12CoefficientScale, LargestMagnitudeWithoutOverflow) {
  struct Case {
    int32_t w[8];
    uint16_t scale;
  } cases[] = {
      {{0, 0, 1920, 1080, 0, 0, 1920, 1080}, 4},
      {{-4000, 0, 100, 100, 0, 0, 100, 100}, 2},
      {{INT32_MAX, 0, INT32_MAX, 0, 0, 0, 0, 0}, 1},
      {{INT32_MIN, 0, INT32_MIN, 0, 0, 0, 0, 0}, 1},
      {{0, 0, 0, 0, 0, 0, 0, 0}, 1},
      {{0, 0, 1, 1, 0, 0, 1, 1}, 8191},
  };
  for (const Case& k : cases) {
    uint8_t e[60] = {};
    // The eight values fill bytes 12 to 43 of the entry; the bytes around them stay zero.
    for (int i = 0; i < 8; ++i) StoreI32(e + 12 + 4 * i, k.w[i]);
    EXPECT_EQ(CoefficientScale(e), k.scale) << k.w[0] << " " << k.w[2];
  }
}

TEST_F(T12Configure, TouchRectanglesScaledAndChainedByLeftEdge) {
  auto cfg = DefaultConfig();
  cfg->TouchRectCount = 3;
  cfg->TouchRects[0] = TouchRect{20000, 30000, 0, 32767, 2};
  cfg->TouchRects[1] = TouchRect{5000, 5000, 0, 32767, 1};  // empty: skipped
  cfg->TouchRects[2] = TouchRect{0, 10000, 100, 200, 3};
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  ASSERT_EQ(c->touchRectCount, 2);
  const TouchRectArea* first = c->touchRectOrder;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->left, c->header.originX);
  EXPECT_EQ(first->maxContacts, 3);
  // The index numbers the rectangles that were kept, in entry order: entry 0 gets 0, the empty
  // entry takes no number and entry 2 gets 1. The chain order by left edge is separate from it.
  EXPECT_EQ(first->index, 1);
  ASSERT_NE(first->next, nullptr);
  // Coordinates run from 0 to 32767 over the touch area, so 32767 lands on the full height in the
  // check below.
  EXPECT_EQ(first->next->left, int16_t(20000 * c->header.width / 0x7FFF + c->header.originX));
  EXPECT_EQ(first->next->bottom, int16_t(c->header.height + c->header.originY));
  EXPECT_EQ(first->next->next, nullptr);
}

// A page that Configure accepts, with one key button and one message button, so that a page yields
// exactly one button node.
ButtonRect GoodPage() {
  ButtonRect p;
  p.ButtonRow = 1;
  p.ButtonCol = 2;
  p.ButtonWidth = 100;
  p.ButtonHeight = 100;
  p.RectWidth = 400;
  p.RectHeight = 100;
  p.TouchCoordinateX = 16384;
  p.TouchCoordinateY = 30000;
  p.TouchHorCoordinateDx = 8000;
  p.TouchVerCoordinateDy = 2000;
  p.Buttons[0].KeyConfig = 0x11;  // CTRL + key
  p.Buttons[0].SetKeys(0x41, 0, 0);
  p.Buttons[0].Right = 200;
  p.Buttons[0].Bottom = 100;
  p.Buttons[1].KeyConfig = 0x02;  // broadcast message: not a key button
  p.Buttons[1].SetText(u"Hello");
  return p;
}

TEST_F(T12Configure, ShortcutPagesBecomeButtonZones) {
  auto cfg = DefaultConfig();
  cfg->ButtonRectCount = 2;
  cfg->ButtonRects[0] = GoodPage();
  cfg->ButtonRects[1] = GoodPage();
  cfg->DeadContactsKillTime = 2;
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  int zones = 0;
  for (ButtonZone* z = c->buttonZones; z; z = z->next) {
    ++zones;
    int buttons = 0;
    for (ButtonNode* b = z->buttons; b; b = b->next) ++buttons;
    EXPECT_EQ(buttons, 1);
    ASSERT_NE(z->buttons, nullptr);
    EXPECT_EQ(LoadI16(z->buttons->cell + 8), 200);  // right bound of the key cell
    // Half of RectWidth 400; the 50 below is half of RectHeight 100.
    EXPECT_EQ(z->zone->centreU, 200);
    EXPECT_EQ(z->zone->topReach, 50);
  }
  EXPECT_EQ(zones, 2);
  EXPECT_EQ(c->deadContactTime, 2000u);  // items after the pages are still read

  cfg->ButtonRects[1].ButtonWidth = 40;  // too small
  EXPECT_EQ(rig.Configure(*cfg), 102u);
  // The page is made good again first, so the next refusal comes from the missing axis alone.
  cfg->ButtonRects[1] = GoodPage();
  cfg->ButtonRects[1].TouchVerCoordinateDy = 0;  // no vertical axis
  EXPECT_EQ(rig.Configure(*cfg), 102u);
  cfg->ButtonRects[1].TouchVerCoordinateDy = 1;  // an axis that scales to nothing on this frame
  EXPECT_EQ(rig.Configure(*cfg), 102u);
  zones = 0;
  for (ButtonZone* z = c->buttonZones; z; z = z->next) ++zones;
  // The first page keeps its zone although the call returned 102 for the second.
  EXPECT_EQ(zones, 1);
  // The bit that turns off calibration zones turns off shortcut pages too. The bad page is still
  // in the block, yet the result is 0.
  cfg->FunSettings &= ~(1u << 11);
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  EXPECT_EQ(c->buttonZones, nullptr);
}

TEST_F(T12Configure, ResetDerivesThresholdsFromThePitch) {
  auto cfg = DefaultConfig();
  cfg->SensitivityGrade = 50;
  ASSERT_EQ(rig.Configure(*cfg), 0u);
  EXPECT_EQ(c->Reset(), 0xFFFFu);
  const int P = c->header.beamPitch, U = c->header.pitchTenthsMm;
  EXPECT_EQ(c->blockingThreshold, 64);
  EXPECT_EQ(c->dipThreshold, 84);
  EXPECT_EQ(c->halfPitch, P / 2);
  EXPECT_EQ(c->matchDistance, 3 * P);
  EXPECT_EQ(c->gateDistance, 15 * P);
  EXPECT_EQ(c->levelDistanceFar, 120 * P / U);
  EXPECT_EQ(c->largeArea, uint32_t(4 * P * P));
  // Equal tops mean that Reset dropped the records Configure had placed above the kept part of the
  // arena.
  EXPECT_EQ(c->arena->configTop, c->arena->keptTop);
  EXPECT_EQ(c->arena->lowNext, c->arena->lowStart);
}

// One concrete pitch worked out by hand: P = 45 device units, U = 50 tenths of a millimetre.
// P is odd so that 5P/2 and 3P/2 tell the product-first order from (P/2) x 5 and (P/2) x 3, and
// 60P/U tells it from 60 x (P/U). Every setting Configure can change is moved away from its
// default first, and the arena holds configuration, low and free records.
TEST_F(T12Configure, ResetRowForPitch45Unit50) {
  auto cfg = DefaultConfig();
  cfg->FunSettings = (1u << 5) | (1u << 11) | (1u << 24);  // bits 8-10 and 20 clear
  cfg->SensitivityGrade = 30;
  cfg->SmoothQuality = 3;
  cfg->MinPointSizeMM = 2;
  cfg->MaxPointSizeMM = 20;
  cfg->DeadContactsKillTime = 3;
  cfg->CalRectCount = 1;
  cfg->CalRects[0] = GoodCalRect();
  cfg->TouchRectCount = 1;
  cfg->TouchRects[0] = TouchRect{0, 10000, 100, 200, 3};
  cfg->ButtonRectCount = 1;
  cfg->ButtonRects[0] = GoodPage();
  ASSERT_EQ(rig.Configure(*cfg), 0u);
  ASSERT_NE(c->touchZones, nullptr);
  ASSERT_NE(c->buttonZones, nullptr);
  ASSERT_EQ(c->touchRectCount, 1);
  CoreArena* a = c->arena;
  // Taking a node and giving it straight back leaves a free list with an entry, so the loop at the
  // end has something that Reset must have cleared.
  a->GiveBack(ArenaKind::Node, a->TakeLow(ArenaKind::Node, 16));
  ASSERT_NE(a->TakeLow(ArenaKind::Record, 64), nullptr);
  ASSERT_NE(a->TakeScratch(ArenaKind::Header, 24), nullptr);

  // Changed only after Configure, so the zones above were built with the frame's own pitch and
  // Reset alone works with 45 and 50.
  c->header.beamPitch = 45;
  c->header.pitchTenthsMm = 50;
  EXPECT_EQ(c->Reset(), 0xFFFFu);

  EXPECT_EQ(c->halfPitch, 22);
  EXPECT_EQ(c->thinOverlap, 22);
  // 5 * 45 / 2 = 112, where halving first would give 22 * 5 = 110.
  EXPECT_EQ(c->gapUnit, 112);
  EXPECT_EQ(c->crowdMargin, 225);
  EXPECT_EQ(c->smallArea, 2025u);
  EXPECT_EQ(c->largeArea, 8100u);
  EXPECT_EQ(c->pieceArea, 4050u);
  EXPECT_EQ(c->gapUnit2, 112);
  EXPECT_EQ(c->matchDistance, 135);
  EXPECT_EQ(c->gateDistance, 675);
  EXPECT_EQ(c->deadContactTime, 0u);
  // 60 * 45 / 50 = 54, where dividing first would give 0.
  EXPECT_EQ(c->levelDistanceNear, 54);
  EXPECT_EQ(c->levelDistanceFar, 108);
  EXPECT_EQ(c->levelSwitching, 255);
  EXPECT_EQ(c->scanRequestOn, 255);
  EXPECT_EQ(c->blockingThreshold, 64);
  EXPECT_EQ(c->dipThreshold, 84);
  EXPECT_EQ(c->fastConfirm, 0);
  EXPECT_EQ(c->smoothingSteps, 6);
  EXPECT_EQ(c->requestSize, 22);
  EXPECT_EQ(c->filterDistance[0], 90);
  EXPECT_EQ(c->filterDistance[1], 22);
  EXPECT_EQ(c->filterDistance[2], 22);
  EXPECT_EQ(c->trailStep, 135);
  // 3 * 45 / 2 = 67, where halving first would give 66.
  EXPECT_EQ(c->stillRadius, 67);
  EXPECT_EQ(c->liftRadius, 67);
  EXPECT_EQ(c->zoneMargin, 135);
  EXPECT_EQ(c->rebaselineHold, 5000u);
  EXPECT_EQ(c->minArea, 0u);
  EXPECT_EQ(c->maxArea, 0xFFFFFFFFu);

  EXPECT_EQ(c->candidates[0], nullptr);
  EXPECT_EQ(c->candidates[1], nullptr);
  EXPECT_EQ(c->tracks, nullptr);
  EXPECT_EQ(c->liftMemory, nullptr);
  EXPECT_EQ(c->touchRectCount, 0);
  EXPECT_EQ(c->touchRectOrder, nullptr);
  EXPECT_EQ(c->touchZones, nullptr);
  EXPECT_EQ(c->buttonZones, nullptr);
  EXPECT_EQ(c->touchRectAreas, nullptr);

  EXPECT_EQ(a->configTop, a->keptTop);
  EXPECT_EQ(a->scratchTop, a->keptTop);
  EXPECT_EQ(a->lowNext, a->lowStart);
  for (int k = 0; k < kArenaKindCount; ++k) {
    EXPECT_EQ(a->FreeListLength(true, ArenaKind(k)), 0u) << k;
    EXPECT_EQ(a->FreeListLength(false, ArenaKind(k)), 0u) << k;
  }
}

}  // namespace
}  // namespace nuvix
