#pragma once
// Tests and clips of a box or a polygon against one strip of its group's lines, for the region
// stages that cut regions by further lines (the crossings of three lines, the refinement).
#include <cstdint>

#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/shared/id_ring/id_ring_regions.h"

namespace nuvix::id_ring {

inline int64_t Cross(int ox, int oy, int dx, int dy, int px, int py) {
  return int64_t(dx) * (py - oy) - int64_t(dy) * (px - ox);
}

// (x, y) lies strictly on the side of the edge from corner `from` to corner `to` where the
// strip's other two corners lie (one of them may lie on the edge: a strip of no width there).
inline bool InsideEdge(const BeamStrip& w, int from, int to, int other0, int other1, int x, int y) {
  const int ox = w[from], oy = w[from + 1];
  const int dx = w[to] - ox, dy = w[to + 1] - oy;
  const int64_t p = Cross(ox, oy, dx, dy, x, y);
  const int64_t ref =
      Cross(ox, oy, dx, dy, w[other0], w[other0 + 1]) + Cross(ox, oy, dx, dy, w[other1], w[other1 + 1]);
  return p != 0 && ref != 0 && (p > 0) == (ref > 0);
}

// Edge B, on the side of edge A, and edge A, on the side of edge B.
inline bool InsideEdgeB(const BeamStrip& w, int x, int y) {
  return InsideEdge(w, BeamStrip::kB0x, BeamStrip::kB1x, BeamStrip::kA0x, BeamStrip::kA1x, x, y);
}
inline bool InsideEdgeA(const BeamStrip& w, int x, int y) {
  return InsideEdge(w, BeamStrip::kA1x, BeamStrip::kA0x, BeamStrip::kB0x, BeamStrip::kB1x, x, y);
}

// Whether the edge from corner `from` to corner `to` lies farther along at the bar with the
// larger across coordinate. The bars of the two groups lie mirrored (edge 1 of an x-ordered line
// is the bar of smaller y, of a y-ordered line the bar of larger x), so the box corner that can
// lie inside an edge is picked from the strip's own corners.
inline bool FartherEnd(const BeamStrip& w, int from, int to, int base) {
  const int across = 1 - base;
  const int dAlong = w[to + base] - w[from + base];
  const int dAcross = w[to + across] - w[from + across];
  return dAlong == 0 ? false : (dAlong > 0) == (dAcross > 0);
}

// The box tests of a region's box and a strip of its group, with their first answers, by the
// box's extent against the strip's, taken here: most pairs lie apart and need no call.
inline uint8_t SideOf(int g, const StripPolygon* p, const BeamStrip& w) {
  if (Hi(g, p) <= w[BeamStrip::kExtentLow]) return kSideBeyondA;
  if (Lo(g, p) >= w[BeamStrip::kExtentHigh]) return kSideBeyondB;
  return g ? BoxSideY(p, &w) : BoxSideX(p, &w);
}
inline uint8_t SideOfEdgeA(int g, const StripPolygon* p, const BeamStrip& w) {
  if (Hi(g, p) <= w[BeamStrip::kExtentLow]) return kSideBeyondA;
  return g ? BoxSideYEdgeA(p, &w) : BoxSideXEdgeA(p, &w);
}
inline uint8_t SideOfEdgeB(int g, const StripPolygon* p, const BeamStrip& w) {
  if (Lo(g, p) >= w[BeamStrip::kExtentHigh]) return kSideBeyondB;
  return g ? BoxSideYEdgeB(p, &w) : BoxSideXEdgeB(p, &w);
}

// A clip by one edge line of a strip (edge A from corner A0, edge B from B0), answered from the
// polygon's box when the box lies wholly on one side of the line beyond the on-line band: every
// vertex then lies there too, and the clip keeps a copy of the polygon or nothing.
inline StripPolygon* ClipByEdge(const BeamStrip& w, int from, const StripPolygon* p, StripContext* ctx) {
  const int32_t sx = w[from], sy = w[from + 1];
  const int side =
      BoxSideOfLine(p->minX, p->minY, p->maxX, p->maxY, sx, sy, w[from + 2] - sx, w[from + 3] - sy);
  if (side > 0) return CopyPolygon(p, ctx->arena);
  if (side < 0) return nullptr;
  return from == BeamStrip::kA0x ? ClipPolygonByEdgeA(&w, p, ctx) : ClipPolygonByEdgeB(&w, p, ctx);
}
inline StripPolygon* ClipByEdgeA(const BeamStrip& w, const StripPolygon* p, StripContext* ctx) {
  return ClipByEdge(w, BeamStrip::kA0x, p, ctx);
}
inline StripPolygon* ClipByEdgeB(const BeamStrip& w, const StripPolygon* p, StripContext* ctx) {
  return ClipByEdge(w, BeamStrip::kB0x, p, ctx);
}

}  // namespace nuvix::id_ring
