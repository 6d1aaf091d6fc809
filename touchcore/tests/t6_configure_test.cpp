// Configuration of core type 6: thresholds from the pitch and unit, grades, switches, sizes,
// calibration zones, touch rectangles, shortcut pages and items.
#include <gtest/gtest.h>

#include "touchcore/tests/t6_support.h"

namespace nuvix {
namespace {

using namespace t6;
using namespace t6test;

// Checks what one configuration block makes of a core that Create has already built. A test takes
// a DefaultConfig, changes a few fields, hands it to rig.Configure and reads the results from the
// core behind c: thresholds in c->t, linked lists of zones, pages and rectangles, and the arena
// marks. The fixture makes a new core per test, but a test often configures that core several
// times, so later checks also prove that the earlier settings were replaced. The pitch and unit
// test goes round Configure: it writes the header and calls Reset.
class T6Configure : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rig.Create(), 0u);
    c = rig.Core();
  }
  Rig6 rig{Blob6()};
  CTouchCoreT6* c = nullptr;
};

// A calibration entry that Configure accepts. The rows of bad entries start from it and spoil one
// field each, so a refusal can come from that field alone.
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

// One row of three 100 x 100 cells, which fill the 300 x 100 rectangle exactly. Cell 0 is the
// message; cells 1 and 2 are keys with left and right bounds 100 to 200 and 200 to 300.
ButtonRect GoodPage() {
  ButtonRect p;
  p.ButtonRow = 1;
  p.ButtonCol = 3;
  p.ButtonWidth = 100;
  p.ButtonHeight = 100;
  p.RectWidth = 300;
  p.RectHeight = 100;
  p.TouchCoordinateX = 16384;
  p.TouchCoordinateY = 30000;
  p.TouchHorCoordinateDx = 8000;
  p.TouchVerCoordinateDy = 2000;
  p.Buttons[0].KeyConfig = 0x02;  // a broadcast message first: its words follow all the cells
  p.Buttons[0].SetText(u"Hello");
  p.Buttons[1].KeyConfig = 0x11;  // CTRL + key
  p.Buttons[1].SetKeys(0x41, 0, 0);
  p.Buttons[1].Left = 100;
  p.Buttons[1].Right = 200;
  p.Buttons[1].Bottom = 100;
  p.Buttons[2].KeyConfig = 0x11;
  p.Buttons[2].SetKeys(0x42, 0, 0);
  p.Buttons[2].Left = 200;
  p.Buttons[2].Right = 300;
  p.Buttons[2].Bottom = 100;
  return p;
}

// Walks next to the null end, so an empty list gives 0. It serves zones, pages, buttons and
// rectangles alike, and would not return on a ring.
template <class T>
int Count(const T* p) {
  int n = 0;
  for (; p; p = p->next) ++n;
  return n;
}

TEST_F(T6Configure, SensitivityGradesGiveTheBlockingThreshold) {
  // The rows for 11, 50 and 89 fit grade * 64 / 50 rounded down: 704 / 50 gives 14, and 89 gives
  // 113. Grades 10 and 90 have values of their own, 32 and 76, and the rows outside 10 to 90 fall
  // back to 38.
  const struct {
    uint8_t grade, threshold;
  } rows[] = {{10, 32}, {11, 14}, {89, 113}, {90, 76}, {0, 38}, {255, 38}, {50, 64}, {9, 38}, {91, 38}};
  for (auto r : rows) {
    auto cfg = DefaultConfig();
    cfg->SensitivityGrade = r.grade;
    EXPECT_EQ(rig.Configure(*cfg), 0u);
    EXPECT_EQ(c->t.blockingThreshold, r.threshold) << int(r.grade);
  }
}

TEST_F(T6Configure, SwitchesFromFunSettings) {
  auto cfg = DefaultConfig();
  cfg->FunSettings = (1u << 5) | (1u << 8) | (1u << 9) | (1u << 24);
  cfg->SmoothQuality = 0;
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  EXPECT_EQ(c->t.lineRequestSwitch, 255);  // AxisMask and both groups
  EXPECT_EQ(c->t.zoneRequestSwitch, 255);
  EXPECT_EQ(c->t.rebaselineHold, 0xFFFFFFFFu);  // AutoReset clear
  EXPECT_EQ(c->t.fastResponse, 1);
  EXPECT_EQ(c->t.tapSnapRadius2, 0);
  EXPECT_EQ(c->t.smoothing, 0);

  // Bit 10 alone, on the same core: both request switches and the fast response must drop back to
  // 0, and the hold goes from all ones, which never counts down, to 5000.
  cfg->FunSettings = 1u << 10;
  cfg->SmoothQuality = 3;
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  EXPECT_EQ(c->t.lineRequestSwitch, 0);
  EXPECT_EQ(c->t.zoneRequestSwitch, 0);
  EXPECT_EQ(c->t.rebaselineHold, 5000u);
  EXPECT_EQ(c->t.fastResponse, 0);
  EXPECT_GT(c->t.tapSnapRadius2, 0);
  EXPECT_EQ(c->t.smoothing, 6);

  // A frame of one group never switches line requests on.
  Rig6 two(Blob6(Profile6(2)));
  ASSERT_EQ(two.Create(), 0u);
  cfg->FunSettings = 1u << 8;
  EXPECT_EQ(two.Configure(*cfg), 0u);
  EXPECT_EQ(two.Core()->t.lineRequestSwitch, 0);
}

TEST_F(T6Configure, SizeWindow) {
  const int64_t P = c->header.beamPitch, U = c->header.pitchTenthsMm;
  auto cfg = DefaultConfig();
  cfg->FunSettings = 0;
  cfg->MinPointSizeMM = 2;
  cfg->MaxPointSizeMM = 20;
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  // The products are cut to 16 bits at both steps, as the expected value must be. With P = 64 and
  // U = 50, 2 mm gives tt = 25 and a = 320; P * P = 4096 is not below a, so the minimum is 2 * a =
  // 640.
  const int64_t tt = uint16_t(P * 2 * 10 / U), a = uint16_t(P * tt * 10 / U);
  EXPECT_EQ(c->t.minArea, uint16_t(P * P < a ? a + P * P : 2 * a));
  // The upper limit is worked out in more than 16 bits. With P = 64 and U = 50, 20 mm gives 256
  // units and m = 3276, which is not above 2 * P * P = 8192, so the limit is 2 * m = 6552.
  const int64_t m = P * (P * 20 * 10 / U) * 10 / U;
  EXPECT_EQ(c->t.maxArea, uint32_t(m > 2 * P * P ? m - P * P : 2 * m));
  // Two separate ways to lift the upper limit: bit 20 with an ordinary 20 mm, then the size 0xFFFF
  // with the bit clear.
  for (uint32_t fun : {1u << 20, 0u}) {
    cfg->FunSettings = fun;
    cfg->MaxPointSizeMM = fun ? 20 : 0xFFFF;  // Palm, or the all-ones size
    EXPECT_EQ(rig.Configure(*cfg), 0u);
    EXPECT_EQ(c->t.maxArea, 0xFFFFFFFFu);
  }
}

TEST_F(T6Configure, MaxContactsLimitLowersTheVariantsCopyOnly) {
  auto cfg = DefaultConfig();
  // Zero means no limit, and 12 shows that the setting cannot raise the count above the handle's
  // 10.
  for (uint8_t limit : {uint8_t(0), uint8_t(10), uint8_t(12)}) {
    cfg->MaxContactsLimit = limit;
    EXPECT_EQ(rig.Configure(*cfg), 0u);
    EXPECT_EQ(c->maxTouches, 10) << int(limit);
  }
  cfg->MaxContactsLimit = 4;
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  EXPECT_EQ(c->maxTouches, 4);
  // The handle must keep its 10: the limit of 0 further down gets the full count back from there,
  // which would be lost if the 4 had been written to the handle.
  EXPECT_EQ(rig.handle.maxTouches, 10);
  cfg->MaxContactsLimit = 0;
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  EXPECT_EQ(c->maxTouches, 10);
  // The setting is multiplied by 1000: 3 becomes 3000.
  cfg->DeadContactsKillTime = 3;
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  EXPECT_EQ(c->t.deadContactTime, 3000u);
}

TEST_F(T6Configure, HistoryBufferTakesItsRoom) {
  auto cfg = DefaultConfig();
  cfg->FunSettings = 1u << 7;  // Comm0, maximum touches 10: 43 x 8
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  EXPECT_EQ(c->historySize, 344);
  ASSERT_NE(c->history, nullptr);
  // Bit 15 on top of bit 7 raises the count from 43 to 67 records of 8 bytes, so 344 bytes become
  // 536.
  cfg->FunSettings = (1u << 7) | (1u << 15);
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  EXPECT_EQ(c->historySize, 67 * 8);
  cfg->FunSettings = 1u << 23;
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  EXPECT_EQ(c->historySize, 132 * 8);
  cfg->FunSettings = 0;
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  EXPECT_EQ(c->history, nullptr);
  // With nothing configured the two marks meet again, so the 1056 bytes of the previous buffer
  // went back to the arena and repeated configuring does not eat it up.
  EXPECT_EQ(c->arena->configTop, c->arena->keptTop);
}

// P/U = 64/50 and 96/75; the zone widening taken as 16 bits turns negative from P = 82.
TEST_F(T6Configure, ThresholdsFromPitchAndUnit) {
  struct Row {
    uint8_t P, U;
    int16_t cover;
    int32_t widening;
    int64_t match2, gate2;
  } rows[] = {{64, 50, 128, 512, 384 * 384, 1024 * 1024}, {96, 75, 128, 512, 384 * 384, 1024 * 1024}};
  // Both rows have P / U = 1.28, so the distances scaled by P / U agree (100, 300, 400 and 800
  // times 1.28 are 128, 384, 512 and 1024) while those built on P alone differ. For P = 96 the
  // product 400 * 96 = 38400 no longer fits a signed 16-bit value.
  for (const Row& r : rows) {
    c->header.beamPitch = r.P;
    c->header.pitchTenthsMm = r.U;
    // Reset works the thresholds out again from the header just written. As no block is read here,
    // the blocking threshold and dead contact time below are the defaults.
    c->Reset();
    const T6Thresholds& t = c->t;
    // The division comes first and loses its remainder: for P = 64, 64 / 3 is 21 and the width is
    // 192 - 42 = 150, not 149.
    EXPECT_EQ(t.openShadowMinWidth, 3 * r.P - 2 * (r.P / 3));
    EXPECT_EQ(t.openShadowWidening, r.P / 3);
    EXPECT_EQ(t.shadowPairGap, 5 * r.P);
    EXPECT_EQ(t.nearDistance, r.P / 2);
    EXPECT_EQ(t.searchDistance, 20 * r.P);
    // 16 * 64 * 64 is already 65536, one more than 16 bits can hold.
    EXPECT_EQ(t.largeRegionArea, uint32_t(16 * r.P * r.P));
    EXPECT_EQ(t.coverDistance, r.cover);
    EXPECT_EQ(t.zoneWidening, r.widening);
    EXPECT_EQ(t.matchRadius2, r.match2);
    EXPECT_EQ(t.gateRadius2, r.gate2);
    EXPECT_EQ(t.clusterReach, 1000 * r.P / r.U);
    EXPECT_EQ(t.blendWeight, (r.P / 2) * (r.P / 2));
    EXPECT_EQ(t.speedScale, (2 * r.P / 3) * 4 * r.P * r.P);
    EXPECT_EQ(t.zoneCentre, 3 * r.P);
    EXPECT_EQ(t.blockingThreshold, 64);
    EXPECT_EQ(t.deadContactTime, 0xFFFFFFFFu);
  }
}

TEST_F(T6Configure, CalRectsBuildZonesOnlyWithCalCoord) {
  auto cfg = DefaultConfig();
  cfg->FunSettings = 1u << 11;
  cfg->CalRectCount = 2;
  cfg->CalRects[0] = GoodCalRect();
  cfg->CalRects[1] = GoodCalRect();
  cfg->CalRects[1].VirtualCoordinateWidth = 16000;
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  ASSERT_EQ(Count(c->touchZones), 2);
  // Newest first: the second entry's centre is its half width (the coefficient scale is 1).
  EXPECT_EQ(c->touchZones->centreU, 8000);
  // The margin is half of what the zone's full width leaves after three beam pitches.
  EXPECT_EQ(c->touchZones->hMargin, (c->touchZones->hHalf * 2 - 3 * c->header.beamPitch) / 2);

  struct Bad {
    const char* what;
    void (*spoil)(CalRect&);
  } bad[] = {
      {"rotation 4", [](CalRect& r) { r.MonitorRotate = 4; }},
      {"monitor width 49", [](CalRect& r) { r.MonitorVirtualWidth = 49; }},
      {"virtual height 49", [](CalRect& r) { r.VirtualCoordinateHeight = 49; }},
      {"no horizontal axis", [](CalRect& r) { r.TouchHorCoordinateDx = 0; }},
      {"no vertical axis", [](CalRect& r) { r.TouchVerCoordinateDy = 0; }},
      {"an axis whose half scales to 0", [](CalRect& r) { r.TouchVerCoordinateDy = 1; }},
  };
  for (const Bad& b : bad) {
    cfg->CalRects[1] = GoodCalRect();
    b.spoil(cfg->CalRects[1]);
    EXPECT_EQ(rig.Configure(*cfg), 102u) << b.what;
    // The good entry in front keeps its zone although the call reports 102, so an error does not
    // undo what was built before it.
    EXPECT_EQ(Count(c->touchZones), 1) << b.what;
  }

  cfg->FunSettings = 0;  // CalCoord clear: entries and pages ignored
  cfg->ButtonRectCount = 1;
  cfg->ButtonRects[0] = GoodPage();
  // The entry spoiled by the last row is still in cfg, so a result of 0 shows that the entries are
  // not even checked.
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  EXPECT_EQ(c->touchZones, nullptr);
  EXPECT_EQ(c->shortcutPages, nullptr);
}

TEST_F(T6Configure, ShortcutPagesReadEveryCellAsTwelveBytes) {
  auto cfg = DefaultConfig();
  cfg->FunSettings = 1u << 11;
  cfg->ButtonRectCount = 2;
  cfg->ButtonRects[0] = GoodPage();
  cfg->ButtonRects[1] = GoodPage();
  cfg->DeadContactsKillTime = 2;
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  ASSERT_EQ(Count(c->shortcutPages), 2);
  for (const ShortcutPage* p = c->shortcutPages; p; p = p->next) {
    // Both key cells behind the message cell are found, with their own bounds.
    ASSERT_EQ(Count(p->buttons), 2);
    // Offset 8 of a cell holds its right bound. Buttons are listed newest first, so 300 is the
    // third cell and 200 the second; the message cell is not in the list.
    EXPECT_EQ(LoadI16(p->buttons->cell + 8), 300);
    EXPECT_EQ(LoadI16(p->buttons->next->cell + 8), 200);
    // Half of the page's own 300 x 100 rectangle: the centre lies at 150 and the reach is 50.
    EXPECT_EQ(p->zone.centreU, 150);
    EXPECT_EQ(p->zone.topReach, 50);
  }
  EXPECT_EQ(c->t.deadContactTime, 2000u);  // items behind the pages are still read

  // As with calibration entries, a refused second page gives 102 and leaves the first one in the
  // list.
  cfg->ButtonRects[1].ButtonWidth = 40;
  EXPECT_EQ(rig.Configure(*cfg), 102u);
  EXPECT_EQ(Count(c->shortcutPages), 1);
  cfg->ButtonRects[1] = GoodPage();
  cfg->ButtonRects[1].TouchVerCoordinateDy = 1;  // an axis that scales to nothing
  EXPECT_EQ(rig.Configure(*cfg), 102u);
}

TEST_F(T6Configure, TouchRectanglesScaleAndOpenAtTheFrameEdges) {
  auto cfg = DefaultConfig();
  cfg->TouchRectCount = 3;
  cfg->TouchRects[0] = TouchRect{0, 16384, 100, 32767, 3};
  cfg->TouchRects[1] = TouchRect{500, 400, 0, 100, 1};  // left not below right: skipped
  cfg->TouchRects[2] = TouchRect{16384, 20000, 1000, 2000, 2};
  // The skipped rectangle is no error, unlike a bad calibration entry, and the one after it is
  // still read.
  EXPECT_EQ(rig.Configure(*cfg), 0u);
  ASSERT_EQ(Count(c->touchRects), 2);
  const TouchRectArea* first = c->touchRects->next;  // newest first
  // A left of 0 does not stay at the frame's edge but moves half a width outside it, and a bottom
  // of 32767 moves half a height below. The right side, 16384, is simply scaled.
  EXPECT_EQ(first->left, -c->header.width / 2 + c->header.originX);
  EXPECT_EQ(first->right, int16_t(c->header.width * 16384 / 32767 + c->header.originX));
  EXPECT_EQ(first->bottom, int16_t(c->header.height + c->header.height / 2 + c->header.originY));
  EXPECT_EQ(first->maxContacts, 3);
  EXPECT_EQ(c->touchRects->maxContacts, 2);
}

TEST_F(T6Configure, CountsAndSizesOfTheBlock) {
  auto cfg = DefaultConfig();
  rig.Configure(*cfg);
  std::vector<uint8_t> b = coretest::Block(*cfg);
  rig.block = b;
  rig.block[25] = 33;
  // Assigning the vector may move its bytes, so the handle's pointer is set again after each
  // change to the block.
  rig.handle.configBlock = rig.block.data();
  EXPECT_EQ(CTouchCoreT6::Configure(&rig.handle), 103u);
  rig.block = b;
  StoreU16(&rig.block[0], 27);
  rig.handle.configBlock = rig.block.data();
  EXPECT_EQ(CTouchCoreT6::Configure(&rig.handle), 103u);
  rig.block = b;
  // Byte 2 is the block's tag; a wrong tag has its own result, 101, apart from the 103 for a bad
  // count or size.
  rig.block[2] = 0;
  rig.handle.configBlock = rig.block.data();
  EXPECT_EQ(CTouchCoreT6::Configure(&rig.handle), 101u);
}

}  // namespace
}  // namespace nuvix
