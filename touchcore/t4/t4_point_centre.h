#pragma once
// The point of a core type 4 touch region: the centre of the part of its polygon's box that lies
// between the frame's element rows. Strips crossing at a small angle reach past the frame on
// frames of two and three edges, where no beam runs and no touch lies.
#include <algorithm>
#include <cstdint>

#include "touchcore/geometry/strip_geometry.h"

namespace nuvix::t4 {

// The middle of [lo, hi] cut to the span between two bars (the whole range when it lies beyond).
inline int16_t MiddleBetweenBars(int32_t lo, int32_t hi, int32_t barA, int32_t barB) {
  const int32_t a = std::max(lo, std::min(barA, barB)), b = std::min(hi, std::max(barA, barB));
  return int16_t(a <= b ? (a + b) / 2 : (lo + hi) / 2);
}

inline int16_t RegionPointX(const StripPolygon& p, int16_t edge1X, int16_t edge2X) {
  return MiddleBetweenBars(p.minX, p.maxX, edge1X, edge2X);
}
inline int16_t RegionPointY(const StripPolygon& p, int16_t edge1Y, int16_t edge2Y) {
  return MiddleBetweenBars(p.minY, p.maxY, edge1Y, edge2Y);
}

}  // namespace nuvix::t4
