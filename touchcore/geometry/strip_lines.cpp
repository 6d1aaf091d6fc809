// Line intersections and the helpers that work on the context line.
#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/geometry/strip_internal.h"

namespace nuvix {

// Works on directions taken from each pair of points. For (0,0)-(10,10) and (0,5)-(10,5) the
// divisor is -100 and the two line constants are 0 and -50, so both coordinates come out as -500 /
// -100 = 5.
bool IntersectLines(PackedPoint* out, PackedPoint p1, PackedPoint p2, PackedPoint p3, PackedPoint p4) {
  int32_t x1 = PointX(p1), y1 = PointY(p1), x3 = PointX(p3), y3 = PointY(p3);
  int16_t x, y;
  if (!strip::CrossLines(x1, y1, PointX(p2) - x1, PointY(p2) - y1, x3, y3, PointX(p4) - x3, PointY(p4) - y3,
                         &x, &y))
    return false;
  *out = PackPoint(x, y);
  return true;
}

void SetContextLine(StripContext* ctx, PackedPoint start, PackedPoint end) {
  strip::SetLine(ctx, PointX(start), PointY(start), PointX(end), PointY(end));
}

bool AheadOnLine(const StripContext* ctx, PackedPoint p, PackedPoint q) {
  return strip::Ahead(ctx, PointX(p), PointY(p), PointX(q), PointY(q));
}

bool IntersectWithContextLine(int16_t px, int16_t py, PackedPoint q, StripContext* ctx) {
  int16_t x, y;
  // The result goes through locals, so the context's crossing point is written once on either path
  // and never keeps a value from an earlier call.
  if (!strip::CrossLines(ctx->sx, ctx->sy, ctx->dx, ctx->dy, px, py, PointX(q) - px, PointY(q) - py, &x,
                         &y)) {
    ctx->crossX = ctx->sx;
    ctx->crossY = ctx->sy;
    return false;
  }
  ctx->crossX = x;
  ctx->crossY = y;
  return true;
}

LineCrossing* EdgeLineCrossing(VertexNode* from, VertexNode* to, StripContext* ctx) {
  // There is a single spare record per context, so the next successful call overwrites what this
  // one returned.
  LineCrossing& c = ctx->spare;
  if (!strip::CrossLines(ctx->sx, ctx->sy, ctx->dx, ctx->dy, from->x, from->y, to->x - from->x,
                         to->y - from->y, &c.x, &c.y))
    return nullptr;
  c.kind = kCrossTouch;
  c.vertex = from;
  c.edge = nullptr;
  c.next = nullptr;
  return &c;
}

uint8_t CrossSegmentWithLine(int16_t px, int16_t py, PackedPoint q, StripContext* ctx) {
  int32_t lx = PointX(q) - px, ly = PointY(q) - py;
  int64_t e = SideValue(ctx->sx, ctx->sy, px, py, lx, ly);
  // The start is tested before the end, so a segment with both ends on the line reports 1.
  if (OnLine(e)) {
    ctx->crossX = ctx->sx;
    ctx->crossY = ctx->sy;
    return 1;
  }
  int64_t h = SideValue(ctx->ex, ctx->ey, px, py, lx, ly);
  if (OnLine(h)) {
    ctx->crossX = ctx->ex;
    ctx->crossY = ctx->ey;
    return 3;
  }
  // Neither end is on the line here, so equal signs mean both lie on the same side. Opposite signs
  // place the infinite lines' crossing within the segment.
  if ((e > 0) == (h > 0)) return 0;
  int16_t x, y;
  if (!strip::CrossLines(ctx->sx, ctx->sy, ctx->dx, ctx->dy, px, py, lx, ly, &x, &y)) return 0;
  ctx->crossX = x;
  ctx->crossY = y;
  return 2;
}

}  // namespace nuvix
