#pragma once
// Boxes of Tracks and candidates that core types 9 and 7 both move and compare: a box on both
// axes, the shift that brings one box onto another, and the move of a polygon.
#include <cstdint>

#include "touchcore/geometry/strip_geometry.h"

namespace nuvix::polygon_track {

// A box on both axes.
struct Box16 {
  int16_t minX, minY, maxX, maxY;
};
Box16 PolygonBox(const StripPolygon* p);
// The displacement from box f to box t on one axis: 0 when one range holds the other, else
// the one of t0 - f0 and t1 - f1 nearer to 0.
int32_t BoxShiftAxis(int32_t f0, int32_t f1, int32_t t0, int32_t t1);
void BoxShift(const Box16& from, const Box16& to, int32_t* sx, int32_t* sy);
// Shifts a polygon's vertices and box.
void MovePolygon(StripPolygon* p, int32_t dx, int32_t dy);

}  // namespace nuvix::polygon_track
