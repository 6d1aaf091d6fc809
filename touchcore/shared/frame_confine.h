#pragma once
// Candidates of core types 7 and 9 kept where beams run: between the frame's two edges (the
// y of the element rows that the lines across x join) and its two sides (the x of the rows
// that the lines across y join).
#include <cstdint>

#include "touchcore/geometry/strip_geometry.h"

namespace nuvix {

struct FrameBars {
  int16_t edgeAY, edgeBY, sideAX, sideBX;
};

// The part of the polygon between the bars: the polygon itself when it lies there, else a
// new scratch polygon (the caller gives the old one back), or null when nothing is left or
// the arena is exhausted.
StripPolygon* ConfinePolygonToFrame(StripPolygon* p, const FrameBars& bars, StripContext* ctx);

}  // namespace nuvix
