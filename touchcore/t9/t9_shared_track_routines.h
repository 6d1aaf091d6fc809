#pragma once
// Track routines of core type 9 that core type 7 runs on its own records: they read a Track's
// matched pairs ({candidate, nextInTrack}) and the candidates' polygons, and hand what differs
// (a candidate's count of Shadows of its own, how a Track takes a move) to the caller.
#include <algorithm>
#include <cstdint>

#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/t9/t9_core.h"

namespace nuvix::t9 {

// A Track taking its matched candidates together: a copy of its polygon moves by the shift from
// its box onto the union of the candidates' boxes (only those with Shadows of their own, when
// any has one), and `move(copy, sx, sy)` applies it. Nothing happens when no candidate has a
// polygon or the arena has no room for the copy.
template <class Pair, class ExclusiveOf, class Move>
void MergeTrackIn(const Pair* matched, const StripPolygon* polygon, CoreArena* arena, ExclusiveOf exclusiveOf,
                  Move move) {
  if (!matched || !polygon) return;
  const Pair* from = matched;
  while (from && exclusiveOf(*from->candidate) == 0) from = from->nextInTrack;
  const bool ownOnly = from != nullptr;
  if (!from) from = matched;
  bool any = false;
  Box16 u{};
  for (const Pair* p = from; p; p = p->nextInTrack) {
    const auto& c = *p->candidate;
    if ((ownOnly && exclusiveOf(c) == 0) || !c.polygon) continue;
    const Box16 b = PolygonBox(c.polygon);
    if (!any) u = b;
    u = Box16{std::min(u.minX, b.minX), std::min(u.minY, b.minY), std::max(u.maxX, b.maxX),
              std::max(u.maxY, b.maxY)};
    any = true;
  }
  if (!any) return;
  int32_t sx, sy;
  BoxShift(PolygonBox(polygon), u, &sx, &sy);
  StripPolygon* copy = CopyPolygon(polygon, arena);
  if (!copy) return;
  MovePolygon(copy, sx, sy);
  move(copy, sx, sy);
  ReleasePolygon(copy, arena);
}

}  // namespace nuvix::t9
