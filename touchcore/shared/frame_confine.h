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

// A candidate's polygon and area confined to the frame; false when nothing of it is left.
// No beam runs beyond the frame's edges and sides, so no touch lies there; crossings of
// strips at a small angle, and strips lengthened past the edges, reach far out.
template <class Candidate>
bool ConfineCandidateToFrame(Candidate& c, const FrameBars& bars, StripContext* ctx, CoreArena* arena) {
  StripPolygon* p = c.polygon;
  StripPolygon* q = ConfinePolygonToFrame(p, bars, ctx);
  if (q == p) return true;
  ReleasePolygon(p, arena);
  c.polygon = q;
  if (!q) return false;
  c.area = PolygonArea(q);
  return true;
}

}  // namespace nuvix
