// The coordinate mapper: area assignment, the four output spaces, the edge stretch, the
// set-up guards against configurations it cannot divide by, and no allocation per frame.
#include "service/outputs/output_mapper.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "service/outputs/output_chain.h"
#include "service/tests/mapper/point_frame.h"
#include "tools/testsupport/heap_counter.h"

namespace nuvix {
namespace {

// A frame of 3200 x 1800 device units, 1600 x 900 physical: edge margin 30, area margin 354.
constexpr MapperFrameRecord kFrame{1600, 900, 3200, 1800, 'A'};

using Frame = test::PointFrame;

TouchPoint Pt(uint8_t id, int16_t x, int16_t y, uint8_t state = kTouchMove, int16_t w = 0, int16_t h = 0) {
  TouchPoint p;
  p.touchId = id;
  p.rawX = x;
  p.rawY = y;
  p.state = state;
  p.rawWidth = w;
  p.rawHeight = h;
  return p;
}

float AsFloat(int32_t bits) { return std::bit_cast<float>(bits); }

// An area whose touch rectangle spans frame fractions [x0, x1] x [y0, y1], shown on the
// monitor at (mx, my) of size mw x mh, with virtual coordinates equal to the monitor's.
CalRect Area(uint8_t id, double x0, double x1, double y0, double y1, int32_t mx = 0, int32_t my = 0,
             int32_t mw = 1920, int32_t mh = 1080) {
  CalRect r;
  r.TouchRectId = id;
  r.MonitorId = uint8_t(id + 100);
  r.MonitorVirtualX = r.VirtualCoordrdinateX = mx;
  r.MonitorVirtualY = r.VirtualCoordrdinateY = my;
  r.MonitorVirtualWidth = r.VirtualCoordinateWidth = mw;
  r.MonitorVirtualHeight = r.VirtualCoordinateHeight = mh;
  r.TouchCoordinateX = int16_t((x0 + x1) / 2 * 32767);
  r.TouchCoordinateY = int16_t((y0 + y1) / 2 * 32767);
  r.TouchHorCoordinateDx = int16_t((x1 - x0) / 2 * 32767);
  r.TouchVerCoordinateDy = int16_t((y1 - y0) / 2 * 32767);
  return r;
}

HardwareDevConfig Config(std::vector<CalRect> areas, uint32_t bits = FunBit::CalCoord | FunBit::CalOutArea) {
  HardwareDevConfig c{};
  c.FunSettings = bits;
  c.CalRectCount = uint8_t(areas.size());
  for (size_t i = 0; i < areas.size(); ++i) c.CalRects[i] = areas[i];
  return c;
}

void MapAll(COutputMapper& m, Frame& f) {
  m.AssignAreas(f.buffer);
  m.MapToShortcutSpace(f.buffer);
  m.MapToSdkSpace(f.buffer);
  m.MapToHidSpace(f.buffer);
  m.MapToUnitSpace(f.buffer);
}

TEST(OutputMapperInit, RefusesSizesItCannotDivideBy) {
  struct Case {
    MapperFrameRecord r;
    bool ok;
  };
  for (const Case& c :
       {Case{{0, 900, 3200, 1800}, false}, Case{{1600, -1, 3200, 1800}, false},
        Case{{1600, 900, 0, 1800}, false}, Case{{1600, 900, 3200, 0}, false},
        Case{{1600, 900, 1, 1800}, false}, Case{{1600, 900, 3200, 1}, false}, Case{{1, 1, 2, 2}, true}}) {
    COutputMapper m;
    EXPECT_EQ(m.Init(nullptr, c.r), c.ok)
        << c.r.physicalWidth << " " << c.r.frameWidth << " " << c.r.frameHeight;
    EXPECT_EQ(m.slots != nullptr, c.ok);
    Frame f({Pt(1, 0, 0, kTouchDown)});
    MapAll(m, f);  // a refused mapper leaves the points alone
    if (!c.ok) {
      EXPECT_EQ(f[0].x, 0);
    }
  }
  COutputMapper m;
  ASSERT_TRUE(m.Init(nullptr, kFrame));
  EXPECT_EQ(m.edgeMargin, 30);
  EXPECT_EQ(m.areaMargin, 354);
  EXPECT_EQ(m.outsideToNearest, 1);
}

TEST(OutputMapperInit, AreasTooSmallRotatedTooFarOrWithAZeroAxisAreLeftOut) {
  struct Case {
    const char* what;
    void (*edit)(CalRect&);
    bool built;
  };
  const Case cases[] = {
      {"as given", [](CalRect&) {}, true},
      {"rotation 3", [](CalRect& r) { r.MonitorRotate = 3; }, true},
      {"rotation 4", [](CalRect& r) { r.MonitorRotate = 4; }, false},
      {"monitor width 49", [](CalRect& r) { r.MonitorVirtualWidth = 49; }, false},
      {"monitor width 50", [](CalRect& r) { r.MonitorVirtualWidth = 50; }, true},
      {"monitor height 49", [](CalRect& r) { r.MonitorVirtualHeight = 49; }, false},
      {"virtual width 49", [](CalRect& r) { r.VirtualCoordinateWidth = 49; }, false},
      {"virtual height 49", [](CalRect& r) { r.VirtualCoordinateHeight = 49; }, false},
      // Axis vectors that pass every size check but give a half length of 0.
      {"no horizontal axis", [](CalRect& r) { r.TouchHorCoordinateDx = 0; }, false},
      {"horizontal vector 0 units", [](CalRect& r) { r.TouchHorCoordinateDx = 5; }, false},
      {"horizontal length 1", [](CalRect& r) { r.TouchHorCoordinateDx = 6; }, false},
      {"horizontal length 2", [](CalRect& r) { r.TouchHorCoordinateDx = 11; }, true},
      {"no vertical axis", [](CalRect& r) { r.TouchVerCoordinateDy = 0; }, false},
  };
  for (const Case& c : cases) {
    CalRect r = Area(1, 0, 1, 0, 1);
    c.edit(r);
    COutputMapper m;
    ASSERT_TRUE(m.Init(Config({r}), kFrame));
    EXPECT_EQ(m.calibrationList.size(), c.built ? 1u : 0u) << c.what;
    // Whatever was left out, every mapping runs without dividing by zero.
    Frame f({Pt(1, 1600, 900, kTouchDown, 40, 40), Pt(2, 0, 0, kTouchDown), Pt(3, 3199, 1799, kTouchDown)});
    MapAll(m, f);
    m.MapToHidSpace(f.buffer);
    if (!c.built) {
      EXPECT_EQ(f[0].touchRectId, 0) << c.what;
      EXPECT_EQ(f[2].x, 1) << c.what;  // the edge stretch, mirrored
    }
  }
}

TEST(OutputMapperInit, ListsHoldTheirEntriesInReverseOrderAndNeedTheirBits) {
  HardwareDevConfig c = Config({Area(1, 0, 0.5, 0, 1), Area(2, 0.5, 1, 0, 1)});
  c.ButtonRectCount = 2;
  for (int i = 0; i < 2; ++i) {
    ButtonRect& b = c.ButtonRects[size_t(i)];
    b.AreaId = uint8_t(10 + i);
    b.RectWidth = 400;
    b.RectHeight = i == 0 ? 200 : 49;  // the second is too low
    b.TouchCoordinateX = b.TouchCoordinateY = 16383;
    b.TouchHorCoordinateDx = b.TouchVerCoordinateDy = 16383;
  }
  COutputMapper m;
  ASSERT_TRUE(m.Init(c, kFrame));
  ASSERT_EQ(m.calibrationList.size(), 2u);
  EXPECT_EQ(m.calibrationList[0].TouchRectId, 2);
  EXPECT_EQ(m.calibrationList[1].TouchRectId, 1);
  EXPECT_TRUE(m.shortcutList.empty()) << "strips need CalButton";
  EXPECT_EQ(m.outsideToNearest, 1);

  c.FunSettings = FunBit::CalButton;
  ASSERT_TRUE(m.Init(c, kFrame));
  EXPECT_TRUE(m.calibrationList.empty()) << "areas need CalCoord";
  ASSERT_EQ(m.shortcutList.size(), 1u);
  EXPECT_EQ(m.shortcutList[0].TouchRectId, 10);
  EXPECT_EQ(m.shortcutList[0].MonitorId, 255);
  EXPECT_EQ(m.outsideToNearest, 0);
}

TEST(OutputMapperNoAreas, IdentifiersZeroSdkScaleAndMirroredEdgeStretch) {
  for (bool withConfig : {false, true}) {
    COutputMapper m;
    const HardwareDevConfig c = Config({}, 0);
    ASSERT_TRUE(m.Init(withConfig ? &c : nullptr, kFrame));
    struct Case {
      int16_t rawX, rawY;
      int32_t hidX, hidY;
      float unitX, unitY;
    };
    const Case cases[] = {
        {0, 0, 32766, 1, 1.0f, 0.0f},  // the left edge reports the right end
        {3199, 1799, 1, 32766, 0.0f, 1.0f}, {10, 1790, 32766, 32766, 1.0f, 1.0f},   // within the edge margin
        {3189, 5, 1, 1, 0.0f, 0.0f},        {1600, 900, 16384, 16383, 0.5f, 0.5f},  // the centre
    };
    for (const Case& k : cases) {
      Frame f({Pt(4, k.rawX, k.rawY, kTouchDown, 320, 180)});
      f[0].rawArea = 1000;
      m.AssignAreas(f.buffer);
      EXPECT_EQ(f[0].monitorId, 0);
      EXPECT_EQ(f[0].touchRectId, 0);
      m.MapToShortcutSpace(f.buffer);
      EXPECT_EQ(f[0].x, 1366 - k.rawX * 1366 / 3200);
      EXPECT_EQ(f[0].y, k.rawY * 768 / 1800);
      m.MapToSdkSpace(f.buffer);
      EXPECT_EQ(f[0].x, k.rawX * 1366 / 3200);
      EXPECT_EQ(f[0].y, k.rawY * 768 / 1800);
      EXPECT_EQ(f[0].width, 136);
      EXPECT_EQ(f[0].height, 76);
      EXPECT_EQ(f[0].area, 1000 * 1366 / 3200 * 768 / 1800);
      m.MapToHidSpace(f.buffer);
      EXPECT_EQ(f[0].x, k.hidX) << k.rawX;
      EXPECT_EQ(f[0].y, k.hidY) << k.rawY;
      EXPECT_EQ(f[0].width, 320 * 32767 / 3200);
      EXPECT_EQ(f[0].height, 180 * 32767 / 1800);
      m.MapToUnitSpace(f.buffer);
      EXPECT_FLOAT_EQ(AsFloat(f[0].x), k.unitX) << k.rawX;
      EXPECT_FLOAT_EQ(AsFloat(f[0].y), k.unitY) << k.rawY;
    }
  }
}

TEST(OutputMapperNoAreas, SdkTrailEntriesAreScaledToo) {
  COutputMapper m;
  ASSERT_TRUE(m.Init(nullptr, kFrame));
  TouchTrailPoint t2{3200, 1800};
  TouchTrailPoint t1{1600, 900, 0, 0, &t2};
  Frame f({Pt(1, 100, 100, kTouchDown)});
  f[0].trail = &t1;
  m.AssignAreas(f.buffer);
  m.MapToSdkSpace(f.buffer);
  EXPECT_EQ(t1.x, 683);
  EXPECT_EQ(t1.y, 384);
  EXPECT_EQ(t2.x, 1366);
  EXPECT_EQ(t2.y, 768);
}

// One area over the whole frame on a 1920 x 1080 monitor.
TEST(OutputMapperArea, PositionsRotationsAndClamps) {
  struct Case {
    uint8_t rotate;
    int16_t rawX, rawY;
    int32_t hidX, hidY;
  };
  const Case cases[] = {
      {0, 0, 0, 1, 1},  // top-left corner of the monitor
      {1, 0, 0, 1, 32766},
      {2, 0, 0, 32766, 32766},
      {3, 0, 0, 32766, 1},
      {0, 1600, 900, 16383, 16383},  // the centre
      {1, 1600, 900, 16383, 16384},
      {0, 2400, 1350, 24590, 24603},
      {0, 3199, 1799, 32766, 32766},
      {0, 3300, 1900, 32766, 32766},  // beyond the monitor: held at its far edge
      {0, -100, -100, 1, 1},          // before it: held at 1
      {2, 3300, -100, 1, 32766},
  };
  for (const Case& k : cases) {
    CalRect r = Area(7, 0, 1, 0, 1);
    r.MonitorRotate = k.rotate;
    COutputMapper m;
    ASSERT_TRUE(m.Init(Config({r}), kFrame));
    Frame f({Pt(3, k.rawX, k.rawY, kTouchDown)});
    m.AssignAreas(f.buffer);
    EXPECT_EQ(f[0].monitorId, 107);
    EXPECT_EQ(f[0].touchRectId, 7);
    m.MapToHidSpace(f.buffer);
    EXPECT_NEAR(f[0].x, k.hidX, 20) << int(k.rotate) << " " << k.rawX << "," << k.rawY;
    EXPECT_NEAR(f[0].y, k.hidY, 20) << int(k.rotate) << " " << k.rawX << "," << k.rawY;
    if (k.hidX == 1 || k.hidX == 32766) {
      EXPECT_EQ(f[0].x, k.hidX);
    }
    if (k.hidY == 1 || k.hidY == 32766) {
      EXPECT_EQ(f[0].y, k.hidY);
    }
    m.MapToSdkSpace(f.buffer);
    if (k.rawX == 1600) {
      EXPECT_NEAR(f[0].x, 960, 1);
      EXPECT_NEAR(f[0].y, 540, 1);
    }
  }
}

TEST(OutputMapperArea, BoxExtentsFromCornersOrTrail) {
  COutputMapper m;
  ASSERT_TRUE(m.Init(Config({Area(1, 0, 1, 0, 1)}), kFrame));
  Frame f({Pt(1, 1600, 900, kTouchDown, 320, 180)});
  f[0].rawArea = 1000;
  m.AssignAreas(f.buffer);
  m.MapToSdkSpace(f.buffer);
  EXPECT_NEAR(f[0].width, 192, 2);  // 320 of 3200 units on 1920
  EXPECT_NEAR(f[0].height, 108, 2);
  EXPECT_NEAR(f[0].area, 1000 * 960 / 1599 * 540 / 899, 1);
  m.MapToHidSpace(f.buffer);
  EXPECT_NEAR(f[0].width, 3277, 40);
  EXPECT_NEAR(f[0].height, 3277, 40);

  // With a trail the extent is that of the trail's mapped positions.
  TouchTrailPoint t3{2400, 450};
  TouchTrailPoint t2{800, 1350, 0, 0, &t3};
  TouchTrailPoint t1{1600, 900, 0, 0, &t2};
  f[0].trail = &t1;
  m.MapToSdkSpace(f.buffer);
  EXPECT_NEAR(t2.x, 480, 1);
  EXPECT_NEAR(t2.y, 810, 1);
  EXPECT_NEAR(f[0].width, 960, 2);
  EXPECT_NEAR(f[0].height, 540, 2);
}

TEST(OutputMapperArea, OutsideEveryAreaFollowsTheNearestOrGetsFF) {
  for (bool toNearest : {true, false}) {
    COutputMapper m;
    // One area over the left half of the frame.
    ASSERT_TRUE(m.Init(
        Config({Area(5, 0, 0.5, 0, 1)}, FunBit::CalCoord | (toNearest ? FunBit::CalOutArea : 0)), kFrame));
    Frame f({Pt(1, 3100, 900, kTouchDown), Pt(2, 1700, 900, kTouchDown)});
    MapAll(m, f);
    // Farther than the area margin (354) from the area: identifiers 0xFF unless told to
    // take the nearest; the position follows the area either way, held to its monitor.
    EXPECT_EQ(f[0].touchRectId, toNearest ? 5 : 0xFF);
    EXPECT_EQ(f[0].monitorId, toNearest ? 105 : 0xFF);
    m.MapToHidSpace(f.buffer);
    EXPECT_EQ(f[0].x, 32766);
    EXPECT_NEAR(f[0].y, 16383, 20);
    m.MapToUnitSpace(f.buffer);
    EXPECT_FLOAT_EQ(AsFloat(f[0].x), 1.0f);
    // Within the margin the area is taken in both modes.
    EXPECT_EQ(f[1].touchRectId, 5);
  }
}

TEST(OutputMapperArea, WithinTheMarginOfTwoAreasThePositionIsBlended) {
  // Area 1 on the left half shown on monitor 0, area 2 on the right half on monitor 1.
  const CalRect a = Area(1, 0, 0.5, 0, 1, 0, 0);
  const CalRect b = Area(2, 0.4, 1, 0, 1, 1920, 0);
  COutputMapper m;
  ASSERT_TRUE(m.Init(Config({a, b}), kFrame));
  const int16_t x = 1300;  // inside area 1, within the margin of area 2
  Frame f({Pt(1, x, 900, kTouchDown)});
  m.AssignAreas(f.buffer);
  EXPECT_EQ(f[0].touchRectId, 1) << "the area with the smaller distance names the touch";

  AreaTransform ta = m.calibrationList[1], tb = m.calibrationList[0];
  ProjectPoint(x, 900, ta);
  ProjectPoint(x, 900, tb);
  ASSERT_EQ(ta.distance, 0);
  ASSERT_GT(tb.distance, 0);
  ASSERT_LT(tb.distance, m.areaMargin);
  // Weight m inside, m - distance within the margin.
  const double wa = m.areaMargin, wb = m.areaMargin - tb.distance;
  const double expected = (ta.x * wa + tb.x * wb) / (wa + wb);
  m.MapToSdkSpace(f.buffer);
  EXPECT_NEAR(f[0].x, expected, 1);
  EXPECT_GT(f[0].x, ta.x + 10) << "pulled towards area 2";

  // Two areas at the same distance: the later configuration entry wins.
  ASSERT_TRUE(m.Init(Config({Area(3, 0, 1, 0, 1), Area(4, 0, 1, 0, 1)}), kFrame));
  Frame g({Pt(1, 1600, 900, kTouchDown)});
  m.AssignAreas(g.buffer);
  EXPECT_EQ(g[0].touchRectId, 4);
}

TEST(OutputMapperArea, UnitYAboveTheMonitorIsZeroAndKeepsUnitX) {
  // The monitor starts 100 virtual units below the area's own rectangle.
  CalRect r = Area(1, 0, 1, 0, 1);
  r.MonitorVirtualY = 100;
  COutputMapper m;
  ASSERT_TRUE(m.Init(Config({r}), kFrame));
  Frame f({Pt(1, 800, 50, kTouchDown)});  // virtual y 30
  m.AssignAreas(f.buffer);
  m.MapToUnitSpace(f.buffer);
  EXPECT_FLOAT_EQ(AsFloat(f[0].y), 0.0f);
  EXPECT_NEAR(AsFloat(f[0].x), 0.25f, 0.001f);
}

// A strip over the left quarter of the frame and an area over all of it.
HardwareDevConfig StripAndArea() {
  HardwareDevConfig c =
      Config({Area(1, 0, 1, 0, 1)}, FunBit::CalCoord | FunBit::CalOutArea | FunBit::CalButton);
  c.ButtonRectCount = 1;
  ButtonRect& b = c.ButtonRects[0];
  b.AreaId = 9;
  b.RectWidth = 400;
  b.RectHeight = 200;
  b.TouchCoordinateX = 4096;
  b.TouchCoordinateY = 16383;
  b.TouchHorCoordinateDx = 4096;
  b.TouchVerCoordinateDy = 16383;
  return c;
}

TEST(OutputMapperStrip, TheStripDecisionIsStickyUntilTheTouchLifts) {
  COutputMapper m;
  ASSERT_TRUE(m.Init(StripAndArea(), kFrame));
  Frame down({Pt(2, 400, 900, kTouchDown)});
  m.AssignAreas(down.buffer);
  EXPECT_EQ(down[0].touchRectId, 9);
  EXPECT_EQ(down[0].monitorId, 255);
  m.MapToShortcutSpace(down.buffer);
  EXPECT_NEAR(down[0].x, 200, 1) << "strip coordinates";
  EXPECT_NEAR(down[0].y, 100, 1);

  Frame off({Pt(2, 2400, 900, kTouchMove)});  // well inside the area now
  m.AssignAreas(off.buffer);
  EXPECT_EQ(off[0].touchRectId, 9) << "slid off the strip, still on it";
  m.MapToShortcutSpace(off.buffer);
  EXPECT_GT(off[0].x, 400);

  Frame up({Pt(2, 2400, 900, kTouchUp)});
  m.AssignAreas(up.buffer);
  EXPECT_EQ(up[0].touchRectId, 9);

  // Put down again with the same identifier, elsewhere: decided anew.
  Frame again({Pt(2, 2400, 900, kTouchDown)});
  m.AssignAreas(again.buffer);
  EXPECT_EQ(again[0].touchRectId, 1);
  Frame back({Pt(2, 400, 900, kTouchMove)});
  m.AssignAreas(back.buffer);
  EXPECT_EQ(back[0].touchRectId, 1) << "the area decision does not become a strip";
}

TEST(OutputMapperSlots, ASlotIsReleasedTheFrameAfterItsTouchLastAppeared) {
  COutputMapper m;
  ASSERT_TRUE(m.Init(StripAndArea(), kFrame));
  Frame a({Pt(7, 400, 900, kTouchDown), Pt(8, 2400, 900, kTouchDown)});
  m.AssignAreas(a.buffer);
  Frame b({Pt(8, 2400, 900, kTouchMove)});
  m.AssignAreas(b.buffer);
  EXPECT_EQ((*m.slots)[7].flags, 0) << "touch 7 is gone";
  EXPECT_EQ((*m.slots)[7].transform, nullptr);
  EXPECT_NE((*m.slots)[8].flags & SlotFlag::InUse, 0);
  ASSERT_NE(m.active, nullptr);
  EXPECT_EQ(m.active, &(*m.slots)[8]);
  EXPECT_EQ(m.active->next, nullptr);

  // Touch 7 comes back on the area: a fresh slot decides anew.
  Frame c({Pt(7, 2400, 900, kTouchMove), Pt(8, 2400, 900, kTouchMove)});
  m.AssignAreas(c.buffer);
  EXPECT_EQ(c[0].touchRectId, 1);
  Frame d({});
  m.AssignAreas(d.buffer);
  EXPECT_EQ(m.active, nullptr);
}

TEST(OutputMapperWide, ProductsPastThirtyTwoBitsKeepTheirValue) {
  // A wide virtual rectangle and a strong stretch: stretch x W x half width passes 2^32.
  CalRect r = Area(1, 0, 1, 0, 1, 0, 0, 4000000, 1080);
  r.StretchLeft = 100;
  AreaTransform t;
  const OutputGeometry g = GeometryOf(kFrame);
  ASSERT_TRUE(BuildTransform(r, g, 354, t));
  const int64_t hw = 2000000;
  EXPECT_EQ(t.left, hw + 100LL * 3200 * hw / 1600 / t.hLh);
  EXPECT_EQ(t.right, hw);

  // Raw area x extents passes 2^32 on its way and fits at the end.
  COutputMapper m;
  ASSERT_TRUE(m.Init(Config({Area(1, 0, 1, 0, 1, 0, 0, 40000, 1080)}), kFrame));
  Frame f({Pt(1, 1600, 900, kTouchDown)});
  f[0].rawArea = 1000000;
  m.AssignAreas(f.buffer);
  m.MapToSdkSpace(f.buffer);
  const AreaTransform& a = m.calibrationList[0];
  const int64_t expected = 1000000LL * ((a.left + a.right) / 2) / a.hLh * ((a.bottom + a.top) / 2) / a.hLv;
  ASSERT_LT(expected, int64_t(1) << 32);
  EXPECT_EQ(uint32_t(f[0].area), uint32_t(expected));

  // A frame so large that the projections' cross products pass 32 bits.
  const MapperFrameRecord big{100000, 100000, 200000, 200000};
  ASSERT_TRUE(m.Init(Config({Area(1, 0, 1, 0, 1)}), big));
  Frame p({Pt(1, 20000, 30000, kTouchDown)});
  m.AssignAreas(p.buffer);
  m.MapToSdkSpace(p.buffer);
  EXPECT_NEAR(p[0].x, 1920 * 20000 / 200000, 1);
  EXPECT_NEAR(p[0].y, 1080 * 30000 / 200000, 1);
}

TEST(OutputMapperFrames, NoHeapAllocationPerFrame) {
  COutputMapper m;
  ASSERT_TRUE(m.Init(StripAndArea(), kFrame));
  TouchTrailPoint t2{900, 800};
  TouchTrailPoint t1{1000, 900, 0, 0, &t2};
  test::heap_counter::Start();
  for (int i = 0; i < 200; ++i) {
    const uint8_t state = i % 20 == 0 ? kTouchDown : i % 20 == 19 ? kTouchUp : kTouchMove;
    TouchPoint pts[3] = {Pt(1, int16_t(100 + i * 15), 900, state, 40, 40), Pt(2, 3000, int16_t(i * 9), state),
                         Pt(uint8_t(3 + i % 5), 1600, 900, kTouchDown)};
    pts[0].next = &pts[1];
    pts[1].next = &pts[2];
    pts[1].trail = &t1;
    FramePointBuffer b;
    b.points = pts;
    m.AssignAreas(b);
    m.MapToShortcutSpace(b);
    m.MapToSdkSpace(b);
    m.MapToHidSpace(b);
    m.MapToUnitSpace(b);
  }
  EXPECT_EQ(test::heap_counter::Stop(), 0u);
}

// The output thread's chain with a mapper that refused the geometry passes nothing on.
TEST(OutputChainMapper, ARefusedGeometryKeepsEveryFrameFromTheOutputs) {
  struct Steps {
    int count = 0;
    static void On(void* c, OutputStep, const FramePointBuffer&) { ++static_cast<Steps*>(c)->count; }
  } steps;
  OutputChain chain;
  chain.trace = &Steps::On;
  chain.traceContext = &steps;
  SetUpOutputChain(chain, MakeDefaultHardwareDevConfig(), MapperFrameRecord{1600, 900, 1, 1800});
  EXPECT_FALSE(chain.mapper.ready);
  Frame f({Pt(1, 0, 0, kTouchDown)});
  RunOutputChain(chain, f.buffer);
  EXPECT_EQ(steps.count, 0);
  TearDownOutputChain(chain);

  SetUpOutputChain(chain, MakeDefaultHardwareDevConfig(), kFrame);
  EXPECT_TRUE(chain.mapper.ready);
  RunOutputChain(chain, f.buffer);
  EXPECT_EQ(steps.count, 12);
  TearDownOutputChain(chain);
}

}  // namespace
}  // namespace nuvix
