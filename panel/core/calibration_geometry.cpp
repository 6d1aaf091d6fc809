/*
 * Turns touches measured in device units into a linear mapping: a centre plus a horizontal and a
 * vertical half-axis vector, scaled so that the device range becomes 32767. Both entry points
 * first work out where the four corners of the area lie on the device, then hand them to
 * QuadToMapping. MakeCalEntry extends four quarter-point targets outward to the corners.
 * ButtonStripMapping has only two touched icons, so it derives one scale and one rotation from
 * them and carries the strip's corners over. No state is kept between calls.
 */
#include "panel/core/calibration_geometry.h"

#include <cmath>

#include "common/public_record_fields.h"

namespace nuvix {
namespace {

constexpr double kPi = 3.14159265358979;

// value * 32767 / range, truncated toward zero, kept to 16 bits.
int16_t ToFrameScale(int64_t value, int32_t range) { return int16_t(value * 32767 / range); }

double Radians(double degrees) { return degrees * kPi / 180.0; }

// Adds or takes off one turn at most, so the input must lie above -360 and below 720. Both uses
// keep to that: a difference of two angles from VectorAngle, and the sum of such an angle and a
// wrapped rotation.
double WrapDegrees(double t) {
  if (t >= 360.0) return t - 360.0;
  if (t < 0.0) return t + 360.0;
  return t;
}

// The squares are summed in 64 bits because they can exceed 32 bits; the root is truncated to
// whole units.
int32_t Length(int64_t dx, int64_t dy) { return int32_t(std::sqrt(double(dx * dx + dy * dy))); }

}  // namespace

// Corners run clockwise from the top left. For (0,0), (1000,0), (1000,500), (0,500) with ranges
// 1000 and 500 the centre is (500,250), the horizontal half axis (500,0) and the vertical one
// (0,250); each nonzero value scales to 16383.
TouchMapping QuadToMapping(int32_t xRange, int32_t yRange, DevicePoint p0, DevicePoint p1, DevicePoint p2,
                           DevicePoint p3) {
  if (xRange == 0 || yRange == 0) return {};
  const int64_t cx = (int64_t(p0.x) + p1.x + p2.x + p3.x) / 4;
  const int64_t cy = (int64_t(p0.y) + p1.y + p2.y + p3.y) / 4;
  // Right edge middle minus left edge middle, bottom middle minus top middle, halved.
  const int64_t hx = ((int64_t(p1.x) + p2.x) / 2 - (int64_t(p0.x) + p3.x) / 2) / 2;
  const int64_t hy = ((int64_t(p1.y) + p2.y) / 2 - (int64_t(p0.y) + p3.y) / 2) / 2;
  const int64_t vx = ((int64_t(p2.x) + p3.x) / 2 - (int64_t(p0.x) + p1.x) / 2) / 2;
  const int64_t vy = ((int64_t(p2.y) + p3.y) / 2 - (int64_t(p0.y) + p1.y) / 2) / 2;
  TouchMapping m;
  m.TouchCoordinateX = ToFrameScale(cx, xRange);
  m.TouchCoordinateY = ToFrameScale(cy, yRange);
  m.TouchHorCoordinateDx = ToFrameScale(hx, xRange);
  m.TouchHorCoordinateDy = ToFrameScale(hy, yRange);
  m.TouchVerCoordinateDx = ToFrameScale(vx, xRange);
  m.TouchVerCoordinateDy = ToFrameScale(vy, yRange);
  return m;
}

// Targets are numbered row by row, whereas QuadToMapping wants the corners clockwise, so target 3
// leads to p2 and target 2 to p3.
CalibrationEntry MakeCalEntry(const CalMeasurement& m) {
  CalibrationEntry e = ToCalibrationEntry<CalibrationEntry>(m);
  TouchMapping map;  // 0 unless both ranges are above 0
  if (m.xRange > 0 && m.yRange > 0) {
    // The targets sit at the quarter points: each corner lies half a diagonal beyond its
    // target. The corners are kept in 32 bits: a tile near the edge of a large range reaches
    // past the 16-bit range.
    auto target = [&](int k) { return DevicePoint{m.rawX[size_t(k)], m.rawY[size_t(k)]}; };
    const DevicePoint t0 = target(0), t1 = target(1), t2 = target(2), t3 = target(3);
    // Targets at 250 and 750 give a half diagonal of 250, which puts the corners at 0 and 1000.
    const DevicePoint e03{(t3.x - t0.x) / 2, (t3.y - t0.y) / 2};
    const DevicePoint f12{(t2.x - t1.x) / 2, (t2.y - t1.y) / 2};
    const DevicePoint p0{t0.x - e03.x, t0.y - e03.y};
    const DevicePoint p2{t3.x + e03.x, t3.y + e03.y};
    const DevicePoint p1{t1.x - f12.x, t1.y - f12.y};
    const DevicePoint p3{t2.x + f12.x, t2.y + f12.y};
    map = QuadToMapping(m.xRange, m.yRange, p0, p1, p2, p3);
  }
  // Assigned outside the condition so that the entry gets zeros, and not leftovers from the
  // measurement, when a range is not above 0.
  e.touchCoordinateX = map.TouchCoordinateX;
  e.touchCoordinateY = map.TouchCoordinateY;
  e.touchHorCoordinateDx = map.TouchHorCoordinateDx;
  e.touchHorCoordinateDy = map.TouchHorCoordinateDy;
  e.touchVerCoordinateDx = map.TouchVerCoordinateDx;
  e.touchVerCoordinateDy = map.TouchVerCoordinateDy;
  return e;
}

// The axes are settled first, which also keeps dx = 0 out of the division; a zero vector gives 0.
// Otherwise the arctangent of the absolute values gives an acute angle that the signs place in its
// quadrant: (3, 4) points down and right, so 53.13 becomes 306.87.
double VectorAngle(int32_t dx, int32_t dy) {
  if (dy == 0) return dx >= 0 ? 0.0 : 180.0;
  if (dx == 0) return dy > 0 ? 270.0 : 90.0;
  const double a = std::atan(std::fabs(double(dy)) / std::fabs(double(dx))) * 180.0 / kPi;
  if (dx > 0 && dy < 0) return a;
  if (dx < 0 && dy < 0) return 180.0 - a;
  if (dx < 0) return 180.0 + a;
  return 360.0 - a;
}

// Expects an angle already wrapped to one turn. Each quadrant is reduced to an acute angle and the
// signs are set by hand; y is negative for angles between 0 and 180 because those point up the
// screen.
DevicePoint RotateVector(int32_t length, double angle) {
  const double l = length;
  if (angle == 0.0) return {length, 0};
  if (angle == 90.0) return {0, -length};
  if (angle == 180.0) return {-length, 0};
  double x = 0, y = 0;
  if (angle < 90.0) {
    const double r = Radians(angle);
    x = l * std::cos(r);
    y = -l * std::sin(r);
  } else if (angle < 180.0) {
    const double r = Radians(180.0 - angle);
    x = -l * std::cos(r);
    y = -l * std::sin(r);
  } else if (angle < 270.0) {
    const double r = Radians(angle - 180.0);
    x = -l * std::cos(r);
    y = l * std::sin(r);
  } else {
    const double r = Radians(360.0 - angle);
    x = l * std::cos(r);
    y = l * std::sin(r);
  }
  return {int32_t(x), int32_t(y)};
}

void ButtonStripMapping(const StripMeasurement& m, ButtonRect& header) {
  header.AreaId = m.AreaId;
  header.ButtonPos = m.ButtonPos;
  header.ButtonRow = m.ButtonRow;
  header.ButtonCol = m.ButtonCol;
  header.RectWidth = m.width;
  header.RectHeight = m.height;
  // Cleared before the checks, so every early return leaves a header with its identity filled in
  // and a zero mapping.
  header.TouchCoordinateX = header.TouchCoordinateY = 0;
  header.TouchHorCoordinateDx = header.TouchHorCoordinateDy = 0;
  header.TouchVerCoordinateDx = header.TouchVerCoordinateDy = 0;

  // Refused: an empty strip, no range, an icon centre outside the strip.
  if (m.ButtonCol == 0 || m.ButtonRow == 0 || m.width == 0 || m.height == 0) return;
  if (m.xRange <= 0 || m.yRange <= 0 || m.iconAx <= 0 || m.iconBx <= 0 || m.iconAy <= 0 || m.iconBy <= 0)
    return;
  if (m.ButtonPos > 3 || int(m.ButtonRow) * int(m.ButtonCol) > kMaxButtonCells) return;
  if (m.iconAx > m.width || m.iconBx > m.width || m.iconAy > m.height || m.iconBy > m.height) return;

  // Icons and touches less than 10 units apart give no usable direction.
  const int32_t d1x = m.iconBx - m.iconAx, d1y = m.iconBy - m.iconAy;
  const int32_t len1 = Length(d1x, d1y);
  // This also keeps the later division by len1 away from zero.
  if (len1 < 10) return;
  const double a1 = VectorAngle(d1x, d1y);
  const int32_t d2x = m.touchBx - m.touchAx, d2y = m.touchBy - m.touchAy;
  const int32_t len2 = Length(d2x, d2y);
  if (len2 < 10) return;
  const double a2 = VectorAngle(d2x, d2y);
  const double rot = WrapDegrees(a2 - a1);

  const DevicePoint stripMiddle{(m.iconAx + m.iconBx) / 2, (m.iconAy + m.iconBy) / 2};
  const DevicePoint touchMiddle{(m.touchAx + m.touchBx) / 2, (m.touchAy + m.touchBy) / 2};
  const DevicePoint stripCorners[4] = {{0, 0}, {m.width, 0}, {m.width, m.height}, {0, m.height}};
  DevicePoint corners[4];
  // Example: icons at (100,50) and (300,50) on a 400 by 100 strip, touched at (1000,500) and
  // (1400,500), give scale 2 and rotation 0 about the middles (200,50) and (1200,500). The
  // top-left corner is (-200,-50) from the middle, length 206, scaled to 412, and lands at
  // (801,401) after truncation.
  for (int k = 0; k < 4; ++k) {
    const int32_t vx = stripCorners[k].x - stripMiddle.x, vy = stripCorners[k].y - stripMiddle.y;
    const int32_t l = int32_t(int64_t(len2) * Length(vx, vy) / len1);
    const DevicePoint r = RotateVector(l, WrapDegrees(VectorAngle(vx, vy) + rot));
    corners[k] = {int16_t(touchMiddle.x + r.x), int16_t(touchMiddle.y + r.y)};
  }
  const TouchMapping map = QuadToMapping(m.xRange, m.yRange, corners[0], corners[1], corners[2], corners[3]);
  header.TouchCoordinateX = map.TouchCoordinateX;
  header.TouchCoordinateY = map.TouchCoordinateY;
  header.TouchHorCoordinateDx = map.TouchHorCoordinateDx;
  header.TouchHorCoordinateDy = map.TouchHorCoordinateDy;
  header.TouchVerCoordinateDx = map.TouchVerCoordinateDx;
  header.TouchVerCoordinateDy = map.TouchVerCoordinateDy;
}

}  // namespace nuvix
