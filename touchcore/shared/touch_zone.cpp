/*
 * Turns configuration entries into zones and maps device points through them. An entry is first
 * checked for usable sizes and axes, then BuildTouchZone scales its axes and derives the centre
 * and reaches from the virtual rectangle. MapPointToZone relies on those stored values and writes
 * its results into the same zone, so each call overwrites the previous point's result.
 */
#include "touchcore/shared/touch_zone.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "common/le_bytes.h"
#include "touchcore/int_sqrt.h"

namespace nuvix {

AxisInput ReadAxes(const uint8_t* six) {
  return AxisInput{LoadI16(six),     LoadI16(six + 2), LoadI16(six + 4),
                   LoadI16(six + 6), LoadI16(six + 8), LoadI16(six + 10)};
}

void ScaleZoneAxes(TouchZone& z, const ZoneFrame& f, AxisInput in) {
  const int64_t W = f.width, H = f.height;
  const int64_t x0 = f.originX, y0 = f.originY;
  const int64_t x = in.x, y = in.y;
  // The input vectors are half axes around a common centre, so an axis starts one half vector
  // before it and spans two. With x = 16384, hdx = 8192, W = 1000 and origin 0, the start is 250
  // and the vector 500.
  z.hStartX = int16_t((x - in.hdx) * W / 32767 + x0);
  z.hStartY = int16_t((y - in.hdy) * H / 32767 + y0);
  z.hVecX = int16_t(2 * in.hdx * W / 32767);
  z.hVecY = int16_t(2 * in.hdy * H / 32767);
  z.vStartX = int16_t((x - in.vdx) * W / 32767 + x0);
  z.vStartY = int16_t((y - in.vdy) * H / 32767 + y0);
  z.vVecX = int16_t(2 * in.vdx * W / 32767);
  z.vVecY = int16_t(2 * in.vdy * H / 32767);
  const int margin = f.marginDistance;
  const int64_t hh = int64_t(z.hVecX) * z.hVecX + int64_t(z.hVecY) * z.hVecY;
  const int64_t vv = int64_t(z.vVecX) * z.vVecX + int64_t(z.vVecY) * z.vVecY;
  // The squared length is capped because it is narrowed to 32 bits for the root.
  int hLen = int(IntSqrt(uint32_t(std::min<int64_t>(hh, 0xFFFFFFFFll))));
  int vLen = int(IntSqrt(uint32_t(std::min<int64_t>(vv, 0xFFFFFFFFll))));
  z.hHalf = int16_t(hLen / 2);
  z.vHalf = int16_t(vLen / 2);
  z.hMargin = int16_t((hLen - margin) / 2);
  z.vMargin = int16_t((vLen - margin) / 2);
  const int64_t ax = z.hStartX, ay = z.hStartY, bx = z.vStartX, by = z.vStartY;
  // The signs fix the sides whatever way the axes run: after them the vertical axis's start has dv
  // <= 0 (top) and the horizontal axis's start has du >= 0 (left).
  if (int64_t(z.hVecX) * (by - ay) - int64_t(z.hVecY) * (bx - ax) > 0) hLen = -hLen;
  if (int64_t(z.vVecX) * (ay - by) - int64_t(z.vVecY) * (ax - bx) < 0) vLen = -vLen;
  z.hLength = int16_t(hLen);
  z.vLength = int16_t(vLen);
}

bool AxesUsable(const ZoneFrame& f, AxisInput in) {
  // The zone mapping divides by both axis lengths and by their halves: an axis that scales
  // to less than two device units cannot be mapped.
  TouchZone z{};
  ScaleZoneAxes(z, f, in);
  return z.hHalf != 0 && z.vHalf != 0;
}

bool CalRectSizesValid(const uint8_t* e) {
  if (e[calrect::kRotate] > 3) return false;
  using namespace calrect;
  for (int off : {kMonitorWidth, kMonitorHeight, kVirtualWidth, kVirtualHeight})
    if (LoadI32(e + off) < 50) return false;
  return true;
}

bool ButtonPageSizesValid(const uint8_t* page) {
  using namespace buttonrect;
  const uint16_t w = LoadU16(page + kButtonWidth), h = LoadU16(page + kButtonHeight);
  return w > 49 && h > 49 && LoadU16(page + kRectWidth) >= w && LoadU16(page + kRectHeight) >= h;
}

bool CalRectUsable(const uint8_t* e, const ZoneFrame& frame) {
  // Sizes come first: BuildTouchZone halves the virtual width and height, and these must not be
  // tiny.
  if (!CalRectSizesValid(e)) return false;
  const AxisInput axes = ReadAxes(e + calrect::kTouchX);
  if ((axes.hdx == 0 && axes.hdy == 0) || (axes.vdx == 0 && axes.vdy == 0)) return false;
  return AxesUsable(frame, axes);
}

uint16_t CoefficientScale(const uint8_t* e) {
  using namespace calrect;
  static constexpr int kWords[8] = {kMonitorX, kMonitorY, kMonitorWidth, kMonitorHeight,
                                    kVirtualX, kVirtualY, kVirtualWidth, kVirtualHeight};
  int64_t w[8];
  for (int i = 0; i < 8; ++i) w[i] = LoadI32(e + kWords[i]);
  int64_t m = 0;
  auto take = [&](int64_t v) { m = std::max(m, v < 0 ? -v : v); };
  // The sums are taken in 64 bits, so extreme 32-bit words cannot overflow.
  take(w[0] + w[2]);
  take(w[1] + w[3]);
  take(w[4] + w[6]);
  take(w[5] + w[7]);
  for (int64_t v : w) take(v);
  // A largest magnitude of 1920 gives 8191 / 1920 = 4; above 8191 the quotient is 0 and is raised
  // to 1.
  int64_t scale = m ? 8191 / m : 1;
  if (scale == 0) scale = 1;
  return uint16_t(scale);
}

void BuildTouchZone(TouchZone& z, const uint8_t* e, const ZoneFrame& f) {
  using namespace calrect;
  ScaleZoneAxes(z, f, ReadAxes(e + kTouchX));
  const int64_t P = f.beamPitch, U = f.pitchTenthsMm;
  const int64_t vw = LoadI32(e + kVirtualWidth), vh = LoadI32(e + kVirtualHeight);
  const int64_t N = vw / 2, M = vh / 2;
  const int64_t k = f.coefficientMin;
  auto reach = [&](int8_t stretch, int64_t half, int64_t base) {
    // Half the virtual size, lengthened by the stretch (shortened when negative) and multiplied by
    // k. Neither half nor U may be 0. P = 50, stretch 2, base 960, half 250, U = 10 and k = 4 give
    // (38 + 960) * 4 = 3992.
    return int32_t((P * stretch * base / (half * U) + base) * k);
  };
  z.centreU = int32_t((LoadI32(e + kVirtualX) + N) * k);
  z.centreV = int32_t((LoadI32(e + kVirtualY) + M) * k);
  z.leftReach = reach(int8_t(e[kStretchLeft]), z.hHalf, N);
  z.rightReach = reach(int8_t(e[kStretchRight]), z.hHalf, N);
  z.topReach = reach(int8_t(e[kStretchTop]), z.vHalf, M);
  z.bottomReach = reach(int8_t(e[kStretchBottom]), z.vHalf, M);
  z.monitorX = int32_t(int64_t(LoadI32(e + kMonitorX)) * k);
  z.monitorY = int32_t(int64_t(LoadI32(e + kMonitorY)) * k);
  z.monitorWidth = int32_t(int64_t(LoadI32(e + kMonitorWidth)) * k);
  z.monitorHeight = int32_t(int64_t(LoadI32(e + kMonitorHeight)) * k);
  z.rotate = e[kRotate];
}

void MapPointToZone(int32_t x, int32_t y, TouchZone& z) {
  if (z.vLength == 0 || z.hLength == 0 || z.hHalf == 0 || z.vHalf == 0) {
    // Axes without length (a zone that could not be scaled to this frame): never near.
    z.mappedU = z.centreU;
    z.mappedV = z.centreV;
    z.beyond = INT32_MAX;
    return;
  }
  // Cross product over axis length: the point's signed distance from the vertical axis, positive
  // on the left. The two reaches let each side stretch by its own amount.
  const int64_t du = (int64_t(y - z.vStartY) * z.vVecX - int64_t(x - z.vStartX) * z.vVecY) / z.vLength;
  const int64_t u = z.centreU - du * (du >= 0 ? z.leftReach : z.rightReach) / z.hHalf;
  // Only the part past the margin counts; with hLength 500 and a margin distance of 20, hMargin is
  // 240 and du = 250 contributes 10.
  int64_t e = std::llabs(du) - z.hMargin;
  if (e < 0) e = 0;
  const int64_t dv = (int64_t(y - z.hStartY) * z.hVecX - int64_t(x - z.hStartX) * z.hVecY) / z.hLength;
  const int64_t v = z.centreV + dv * (dv < 0 ? z.topReach : z.bottomReach) / z.vHalf;
  const int64_t ev = std::llabs(dv) - z.vMargin;
  // The two excesses are added, not combined as a diagonal: 30 and 40 give 70.
  if (ev > 0) e += ev;
  z.mappedU = int32_t(u);
  z.mappedV = int32_t(v);
  z.beyond = e > INT32_MAX ? INT32_MAX : int32_t(e);
}

}  // namespace nuvix
