/*
 * Checks the calibration arithmetic with plain numbers: four touched points become a centre and
 * two half axes, scaled so that a frame's full range is 32767. Hand-worked cases fix the exact
 * results and their truncation, and a randomized test maps the result back onto the touched
 * points. Further tests cover angles, vector rotation and the mapping of a button strip from two
 * touched icons. Input that can't be mapped must give an all-zero mapping while the descriptive
 * fields are still filled in.
 */
#include "panel/core/calibration_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace nuvix {
namespace {

// Corners go round the square from its first corner. The centre 2000 of 4000 gives 2000 * 32767 /
// 4000 = 16383.5, cut to 16383; the axes are half the side, 1000 units, giving 8191.75, cut to
// 8191.
TEST(CalibrationGeometry, QuadOfAnAxisAlignedSquare) {
  const TouchMapping m = QuadToMapping(4000, 4000, {1000, 1000}, {3000, 1000}, {3000, 3000}, {1000, 3000});
  EXPECT_EQ(m, (TouchMapping{16383, 16383, 8191, 0, 0, 8191}));
}

// The touches lie at a quarter and three quarters of the tile, row by row. Points 2000 and 6000
// therefore mean a tile from 0 to 8000: its centre and its half width are both 4000 of 8000, which
// gives 16383.
TEST(CalibrationGeometry, CalEntryFromQuarterPointTargets) {
  CalMeasurement m;
  m.TouchRectId = 2;
  m.MonitorId = 1;
  m.MonitorRotate = 3;
  m.MonitorVirtualX = -1920;
  m.VirtualCoordinateHeight = 1080;
  m.StretchBottom = -5;
  m.xRange = m.yRange = 8000;
  m.rawX = {2000, 6000, 2000, 6000};
  m.rawY = {2000, 2000, 6000, 6000};
  CalibrationEntry e = MakeCalEntry(m);
  EXPECT_EQ(e.touchCoordinateX, 16383);
  EXPECT_EQ(e.touchCoordinateY, 16383);
  EXPECT_EQ(e.touchHorCoordinateDx, 16383);
  EXPECT_EQ(e.touchHorCoordinateDy, 0);
  EXPECT_EQ(e.touchVerCoordinateDx, 0);
  EXPECT_EQ(e.touchVerCoordinateDy, 16383);
  EXPECT_EQ(e.touchRectId, 2);
  EXPECT_EQ(e.monitorRotate, 3);
  EXPECT_EQ(e.monitorVirtualX, -1920);
  EXPECT_EQ(e.virtualCoordinateHeight, 1080);
  EXPECT_EQ(e.stretchBottom, -5);

  // A zero or negative range on either axis can't be scaled by. The OR is 0 just when all six
  // mapping numbers are 0, while the monitor fields must still be copied.
  for (auto [rx, ry] : {std::pair<int16_t, int16_t>{0, 8000}, {8000, -1}, {-32768, 8000}}) {
    m.xRange = rx;
    m.yRange = ry;
    e = MakeCalEntry(m);
    EXPECT_EQ(e.touchCoordinateX | e.touchCoordinateY | e.touchHorCoordinateDx | e.touchHorCoordinateDy |
                  e.touchVerCoordinateDx | e.touchVerCoordinateDy,
              0);
    EXPECT_EQ(e.monitorId, 1);
    EXPECT_EQ(e.monitorVirtualX, -1920);
  }
}

// Targets placed by any affine map of a tile: the entry maps the tile's quarter points back
// onto them. Large tiles on large ranges have corners past the 16-bit range.
TEST(CalibrationGeometry, EntryMapsQuarterPointsBackOntoTheTargets) {
  // The fixed seed repeats the same cases on each run, so a failing case number can be found
  // again.
  std::mt19937 rng(925);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int cornersPastI16 = 0;
  int done = 0;
  while (done < 2000) {
    // The remainder is 0 to 32667, so ranges run from 100 to 32767 and fit int16_t.
    const int32_t rx = 100 + int32_t(rng() % 32668), ry = 100 + int32_t(rng() % 32668);
    // Tile axes: scale, rotation and shear; the tile centre anywhere on the frame.
    const double scale = 0.2 + 1.8 * unit(rng);
    const double angle = unit(rng) * 2 * M_PI, shear = unit(rng) - 0.5;
    const double ax = scale * rx * std::cos(angle), ay = scale * ry * std::sin(angle);
    const double bx = scale * rx * (-std::sin(angle) + shear * std::cos(angle)) * (0.5 + unit(rng));
    const double by = scale * ry * (std::cos(angle) + shear * std::sin(angle)) * (0.5 + unit(rng));
    const double cx = unit(rng) * rx, cy = unit(rng) * ry;
    // Offsets from the tile centre as parts of its full axes, in the row-by-row order that rawX
    // and rawY use.
    const double qs[4][2] = {{-0.25, -0.25}, {0.25, -0.25}, {-0.25, 0.25}, {0.25, 0.25}};
    CalMeasurement m;
    m.xRange = int16_t(rx);
    m.yRange = int16_t(ry);
    bool inside = true;
    for (int k = 0; k < 4; ++k) {
      const double x = cx + qs[k][0] * ax + qs[k][1] * bx, y = cy + qs[k][0] * ay + qs[k][1] * by;
      inside = inside && x >= 0 && x <= rx && y >= 0 && y <= ry;
      // Points off the frame are stored too, but their whole case is dropped below.
      m.rawX[size_t(k)] = int16_t(std::lround(x));
      m.rawY[size_t(k)] = int16_t(std::lround(y));
    }
    if (!inside) continue;  // the frame reports positions inside its ranges only
    // Counts accepted cases, so the loop goes on until 2000 usable tiles were tested, however many
    // draws were dropped.
    ++done;
    // The corners lie half an axis from the centre, twice as far as the touched points, so they
    // can leave the 16-bit range while the touches stay inside.
    for (double u : {-0.5, 0.5}) {
      for (double v : {-0.5, 0.5}) {
        const double x = cx + u * ax + v * bx, y = cy + u * ay + v * by;
        if (std::fabs(x) > 32767 || std::fabs(y) > 32767) ++cornersPastI16;
      }
    }
    const CalibrationEntry e = MakeCalEntry(m);
    for (int k = 0; k < 4; ++k) {
      // The entry holds half axes, so half of one is a quarter of the tile. For k = 1, s = 0.5 and
      // t = -0.5 give the right-hand target of the upper row.
      const double s = k % 2 == 0 ? -0.5 : 0.5, t = k < 2 ? -0.5 : 0.5;
      const double px =
          (e.touchCoordinateX + s * e.touchHorCoordinateDx + t * e.touchVerCoordinateDx) * rx / 32767.0;
      const double py =
          (e.touchCoordinateY + s * e.touchHorCoordinateDy + t * e.touchVerCoordinateDy) * ry / 32767.0;
      // Four raw units leave room for touches rounded to whole units and for the entry's
      // whole-number fields.
      ASSERT_NEAR(px, m.rawX[size_t(k)], 4.0) << "case " << done << " target " << k << " range " << rx;
      ASSERT_NEAR(py, m.rawY[size_t(k)], 4.0) << "case " << done << " target " << k << " range " << ry;
    }
  }
  // Makes sure the draw really produced tiles with such far corners; without them the test would
  // pass without covering that case.
  EXPECT_GT(cornersPastI16, 50);
}

TEST(CalibrationGeometry, AnglesAndRotations) {
  // The y axis points down, so (1, -1) is up and to the right and reads 45 degrees. Angles run
  // from 0 up to 360, and the zero vector reads 0.
  const std::tuple<int32_t, int32_t, double> angles[] = {
      {1, -1, 45}, {-1, -1, 135}, {-1, 1, 225}, {1, 1, 315}, {0, 5, 270},
      {0, -5, 90}, {-3, 0, 180},  {0, 0, 0},    {7, 0, 0},   {2, -1, 26.56505117707799},
  };
  for (const auto& [dx, dy, want] : angles) EXPECT_NEAR(VectorAngle(dx, dy), want, 1e-9) << dx << "," << dy;
  // The y part is negated to match: length 100 at 45 degrees is (70.7, -70.7), cut toward zero to
  // (70, -70).
  const std::tuple<int32_t, double, int32_t, int32_t> rotations[] =
      {
          {100, 45, 70, -70},  {100, 135, -70, -70}, {100, 225, -70, 70}, {100, 315, 70, 70},
          {100, 0, 100, 0},    {100, 90, 0, -100},   {100, 180, -100, 0}, {100, 270, 0, 100},
          {200, 30, 173, -99},  // -200 sin 30 is a hair above -100: truncated toward zero
      };
  for (const auto& [len, angle, x, y] : rotations) {
    const DevicePoint p = RotateVector(len, angle);
    EXPECT_EQ(p.x, x) << len << "@" << angle;
    EXPECT_EQ(p.y, y) << len << "@" << angle;
  }
}

// A valid measurement that the refusal cases spoil. Both icons lie on one row, so the scale comes
// from their horizontal distance: (2800 - 1200) / (900 - 100) = 2, used for the height as well.
StripMeasurement HorizontalStrip() {
  StripMeasurement m;
  m.AreaId = 4;
  m.ButtonPos = 2;
  m.ButtonRow = 1;
  m.ButtonCol = 5;
  m.width = 1000;
  m.height = 200;
  m.xRange = m.yRange = 4000;
  // Icons 100 and 900 across, 100 down; touched at twice the scale from (1000, 1000).
  m.iconAx = 100;
  m.iconBx = 900;
  m.iconAy = m.iconBy = 100;
  m.touchAx = 1200;
  m.touchBx = 2800;
  m.touchAy = m.touchBy = 1200;
  return m;
}

TEST(CalibrationGeometry, StripMappingFromTwoTouchedIcons) {
  // The button size is set beforehand and must survive the call; the area, grid and strip size are
  // copied from the measurement.
  ButtonRect r;
  r.ButtonWidth = 40;
  r.ButtonHeight = 30;
  ButtonStripMapping(HorizontalStrip(), r);
  EXPECT_EQ(r.AreaId, 4);
  EXPECT_EQ(r.ButtonCol, 5);
  EXPECT_EQ(r.RectWidth, 1000);
  EXPECT_EQ(r.RectHeight, 200);
  EXPECT_EQ(r.ButtonWidth, 40);
  EXPECT_EQ(r.ButtonHeight, 30);
  // Strip corners land at (1000, 1000) .. (3000, 1400): centre (2000, 1200), half axes 1000 and
  // 200, within the whole-unit lengths the corners are scaled by (4 device units, 33 here).
  const int tolerance = 4 * 32767 / 4000;
  EXPECT_NEAR(r.TouchCoordinateX, 2000 * 32767 / 4000, tolerance);
  EXPECT_NEAR(r.TouchCoordinateY, 1200 * 32767 / 4000, tolerance);
  EXPECT_NEAR(r.TouchHorCoordinateDx, 1000 * 32767 / 4000, tolerance);
  EXPECT_NEAR(r.TouchHorCoordinateDy, 0, tolerance);
  EXPECT_NEAR(r.TouchVerCoordinateDx, 0, tolerance);
  EXPECT_NEAR(r.TouchVerCoordinateDy, 200 * 32767 / 4000, tolerance);
}

TEST(CalibrationGeometry, StripMappingRefusals) {
  // Each case makes one change to the valid strip, so a refusal can be traced to that change.
  const std::pair<const char*, void (*)(StripMeasurement&)> refusals[] = {
      {"touches 9 units apart", [](StripMeasurement& m) { m.touchBx = int16_t(m.touchAx + 9); }},
      {"icons 9 units apart", [](StripMeasurement& m) { m.iconBx = int16_t(m.iconAx + 9); }},
      {"icon past the width", [](StripMeasurement& m) { m.iconBx = 1001; }},
      {"icon past the height", [](StripMeasurement& m) { m.iconAy = 201; }},
      {"icon at 0", [](StripMeasurement& m) { m.iconAx = 0; }},
      {"no columns", [](StripMeasurement& m) { m.ButtonCol = 0; }},
      {"more than 32 cells",
       [](StripMeasurement& m) {
         // 3 * 11 = 33 cells, one more than allowed.
         m.ButtonRow = 3;
         m.ButtonCol = 11;
       }},
      {"position 4", [](StripMeasurement& m) { m.ButtonPos = 4; }},
      {"no height", [](StripMeasurement& m) { m.height = 0; }},
      {"negative range", [](StripMeasurement& m) { m.yRange = -4000; }},
  };
  for (const auto& [name, change] : refusals) {
    SCOPED_TRACE(name);
    StripMeasurement m = HorizontalStrip();
    change(m);
    ButtonRect r;
    // Old values are planted so that the test fails if a refusal merely returns without clearing
    // the mapping.
    r.TouchCoordinateX = r.TouchVerCoordinateDy = 77;
    ButtonStripMapping(m, r);
    EXPECT_EQ(r.TouchCoordinateX | r.TouchCoordinateY | r.TouchHorCoordinateDx | r.TouchHorCoordinateDy |
                  r.TouchVerCoordinateDx | r.TouchVerCoordinateDy,
              0);
    EXPECT_EQ(r.ButtonRow, m.ButtonRow);
    EXPECT_EQ(r.RectHeight, m.height);
  }
}

}  // namespace
}  // namespace nuvix
