#pragma once
// Inline helpers shared by the StripGeometry sources (not part of the library's interface).
#include "touchcore/geometry/strip_geometry.h"

namespace nuvix::strip {

// The crossing of the line through (x1, y1) with direction (dx1, dy1) and the line through
// (x3, y3) with direction (dx2, dy2), exact and truncated toward zero, kept to 16 bits. With
// 16-bit coordinates every intermediate fits 64 bits, so the result equals the 48-bit wide
// arithmetic wherever that is exact. False for parallel lines (zero divisor).
inline bool CrossLines(int32_t x1, int32_t y1, int32_t dx1, int32_t dy1, int32_t x3, int32_t y3, int32_t dx2,
                       int32_t dy2, int16_t* ox, int16_t* oy) {
  int64_t d = int64_t(dx1) * dy2 - int64_t(dy1) * dx2;
  if (d == 0) return false;
  int64_t c1 = int64_t(x1) * dy1 - int64_t(y1) * dx1;
  int64_t c2 = int64_t(x3) * dy2 - int64_t(y3) * dx2;
  *ox = int16_t(uint16_t(uint64_t((c2 * dx1 - c1 * dx2) / d)));
  *oy = int16_t(uint16_t(uint64_t((c2 * dy1 - c1 * dy2) / d)));
  return true;
}

inline void SetLine(StripContext* ctx, int16_t sx, int16_t sy, int16_t ex, int16_t ey) {
  ctx->sx = sx;
  ctx->sy = sy;
  ctx->ex = ex;
  ctx->ey = ey;
  ctx->dx = int32_t(ex) - sx;
  ctx->dy = int32_t(ey) - sy;
  ctx->segMinX = sx < ex ? sx : ex;
  ctx->segMaxX = sx < ex ? ex : sx;
  ctx->segMinY = sy < ey ? sy : ey;
  ctx->segMaxY = sy < ey ? ey : sy;
  ctx->segWidth = int32_t(ctx->segMaxX) - ctx->segMinX;
  ctx->segHeight = int32_t(ctx->segMaxY) - ctx->segMinY;
}

inline int64_t LineSide(const StripContext* ctx, int32_t px, int32_t py) {
  return SideValue(px, py, ctx->sx, ctx->sy, ctx->dx, ctx->dy);
}

// p ahead of q along the context line; ties are ahead for a positive direction.
inline bool Ahead(const StripContext* ctx, int32_t px, int32_t py, int32_t qx, int32_t qy) {
  if (ctx->segHeight > ctx->segWidth) return (py >= qy && ctx->dy > 0) || (py < qy && ctx->dy < 0);
  return (px >= qx && ctx->dx > 0) || (px < qx && ctx->dx < 0);
}

inline bool Near(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  return Manhattan(ax, ay, bx, by) <= kMergeDistance;
}

inline VertexNode* TakeNode(CoreArena* a, bool low) {
  return static_cast<VertexNode*>(low ? a->TakeLow(ArenaKind::Node, sizeof(VertexNode))
                                      : a->TakeScratch(ArenaKind::Node, sizeof(VertexNode)));
}
inline StripPolygon* TakeHeader(CoreArena* a, bool low) {
  void* r = low ? a->TakeLow(ArenaKind::Header, sizeof(StripPolygon))
                : a->TakeScratch(ArenaKind::Header, sizeof(StripPolygon));
  if (!r) return nullptr;
  auto* p = static_cast<StripPolygon*>(r);
  p->ring = nullptr;
  return p;
}

// A strip's corners as stored and with both edges lengthened by a fifth beyond each end: the
// outline of the strip's polygon.
struct StripCorners {
  int32_t a0x, a0y, a1x, a1y, b0x, b0y, b1x, b1y;
  int16_t A0x, A0y, A1x, A1y, B0x, B0y, B1x, B1y;
  explicit StripCorners(const BeamStrip* s)
      : a0x(s->w[0]),
        a0y(s->w[1]),
        a1x(s->w[2]),
        a1y(s->w[3]),
        b0x(s->w[4]),
        b0y(s->w[5]),
        b1x(s->w[6]),
        b1y(s->w[7]) {
    const int16_t ax = int16_t((a1x - a0x) / 5), ay = int16_t((a1y - a0y) / 5);
    const int16_t bx = int16_t((b1x - b0x) / 5), by = int16_t((b1y - b0y) / 5);
    A0x = int16_t(a0x - ax), A0y = int16_t(a0y - ay);
    A1x = int16_t(a1x + ax), A1y = int16_t(a1y + ay);
    B0x = int16_t(b0x - bx), B0y = int16_t(b0y - by);
    B1x = int16_t(b1x + bx), B1y = int16_t(b1y + by);
  }
};

// CopyPolygon of a polygon with a ring, the copy's box made from its vertices; count: how many.
StripPolygon* CopyWithOwnBox(const StripPolygon* src, CoreArena* arena, int* count);

// Signed double area (shoelace) of a ring: positive for counter-clockwise.
int64_t DoubleArea(const StripPolygon* p);

}  // namespace nuvix::strip
