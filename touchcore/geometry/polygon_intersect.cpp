// The common part of two convex polygons: walk the edges of A, find where each crosses the
// boundary of B (kept as a cached cycle of edge records), and stitch the result from those
// crossings and the vertices of either polygon between them.
#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/geometry/strip_internal.h"

namespace nuvix {

namespace {

using strip::Ahead;
using strip::Near;

void GiveBackEdges(PolygonEdge* first, CoreArena* a) {
  if (!first) return;
  PolygonEdge* e = first;
  do {
    PolygonEdge* next = e->next;
    a->GiveBack(ArenaKind::Record, e);
    e = next;
  } while (e && e != first);
}

// The cached cycle is used only while the arena has not been rewound since it was built and
// the polygon still holds the vertices it was built from.
bool CacheHolds(const StripContext* ctx, const StripPolygon* b) {
  if (ctx->cachedFor != b || !ctx->cachedEdges || ctx->cacheGeneration != ctx->arena->generation)
    return false;
  const VertexNode* v = b->ring;
  const PolygonEdge* e = ctx->cachedEdges;
  do {
    if (e->sx != v->x || e->sy != v->y || e->ex != v->next->x || e->ey != v->next->y) return false;
    v = v->next;
    e = e->next;
  } while (v != b->ring && e != ctx->cachedEdges);
  return v == b->ring && e == ctx->cachedEdges;
}

bool BuildEdgeRing(const StripPolygon* b, StripContext* ctx) {
  if (CacheHolds(ctx, b)) return true;
  CoreArena* a = ctx->arena;
  if (ctx->cacheGeneration == a->generation) GiveBackEdges(ctx->cachedEdges, a);
  ForgetEdgeCache(ctx);
  PolygonEdge* first = nullptr;
  PolygonEdge* prev = nullptr;
  const VertexNode* v = b->ring;
  do {
    auto* e = static_cast<PolygonEdge*>(a->TakeScratch(ArenaKind::Record, sizeof(PolygonEdge)));
    if (!e) {
      if (prev) prev->next = first;
      GiveBackEdges(first, a);
      return false;
    }
    const VertexNode* w = v->next;
    e->sx = v->x;
    e->sy = v->y;
    e->ex = w->x;
    e->ey = w->y;
    e->dx = int32_t(w->x) - v->x;
    e->dy = int32_t(w->y) - v->y;
    e->minX = v->x < w->x ? v->x : w->x;
    e->maxX = v->x < w->x ? w->x : v->x;
    e->minY = v->y < w->y ? v->y : w->y;
    e->maxY = v->y < w->y ? w->y : v->y;
    e->next = nullptr;
    if (prev)
      prev->next = e;
    else
      first = e;
    prev = e;
    v = w;
  } while (v != b->ring);
  prev->next = first;
  ctx->cachedEdges = first;
  ctx->cachedFor = b;
  ctx->cacheGeneration = a->generation;
  return true;
}

inline int64_t EdgeSide(const PolygonEdge* e, int32_t px, int32_t py) {
  return SideValue(px, py, e->sx, e->sy, e->dx, e->dy);
}

// Crossing list of the current A edge without a merge distance.
void InsertSegmentCrossing(StripContext* ctx, PolygonEdge* e, LineCrossing c) {
  c.edge = e;
  LineCrossing* list = ctx->crossings;
  // A vertex of B on the segment's line is offered by both of its edges: one touching crossing.
  if (c.kind == kCrossTouch)
    for (int i = 0; i < ctx->crossingCount; ++i)
      if (list[i].kind == kCrossTouch && list[i].x == c.x && list[i].y == c.y) return;
  if (ctx->crossingCount == 0) {
    list[0] = c;
    ctx->crossingCount = 1;
  } else if (ctx->crossingCount == 1) {
    if (Ahead(ctx, list[0].x, list[0].y, c.x, c.y)) {
      list[1] = list[0];
      list[0] = c;
    } else {
      list[1] = c;
    }
    ctx->crossingCount = 2;
  } else {
    bool rearAhead = Ahead(ctx, list[0].x, list[0].y, c.x, c.y);
    bool frontAhead = Ahead(ctx, list[1].x, list[1].y, c.x, c.y);
    if (rearAhead && frontAhead)
      list[0] = c;
    else if (!frontAhead)
      list[1] = c;
  }
}

inline LineCrossing Crossing(int16_t x, int16_t y, uint8_t kind) {
  LineCrossing c{};
  c.x = x;
  c.y = y;
  c.kind = kind;
  return c;
}

// Inclusive range of a point on an edge's dominant axis (y when the edge is at least as tall as
// wide).
inline bool InEdgeRange(const PolygonEdge* e, int32_t x, int32_t y) {
  if (e->maxY - e->minY >= e->maxX - e->minX) return y >= e->minY && y <= e->maxY;
  return x >= e->minX && x <= e->maxX;
}

// The segment's line crosses E's line between E's ends.
bool CrossEdgeWithSegment(const StripContext* ctx, const PolygonEdge* e, LineCrossing* out) {
  int64_t g = EdgeSide(e, ctx->ex, ctx->ey);
  if (OnLine(g)) {
    if (!InEdgeRange(e, ctx->ex, ctx->ey)) return false;
    *out = Crossing(ctx->ex, ctx->ey, kCrossTouch);
    return true;
  }
  int64_t o = EdgeSide(e, ctx->sx, ctx->sy);
  if (OnLine(o)) {
    if (!InEdgeRange(e, ctx->sx, ctx->sy)) return false;
    *out = Crossing(ctx->sx, ctx->sy, kCrossTouch);
    return true;
  }
  if ((g > 0) == (o > 0)) return false;
  int16_t x, y;
  if (!strip::CrossLines(ctx->sx, ctx->sy, ctx->dx, ctx->dy, e->sx, e->sy, e->dx, e->dy, &x, &y))
    return false;
  *out = Crossing(x, y, g > 0 ? kCrossEnter : kCrossLeave);
  return true;
}

inline bool InSegmentRange(const StripContext* ctx, int32_t x, int32_t y) {
  if (ctx->segWidth >= ctx->segHeight) return x >= ctx->segMinX && x <= ctx->segMaxX;
  return y >= ctx->segMinY && y <= ctx->segMaxY;
}

// E lies along the segment's line: a touching crossing at the segment's start or end when it
// lies strictly inside E's range, else at E's start. E's start is taken only when it lies on the
// segment (else its end, else none): an edge that merely continues the segment's line beyond it
// does not touch the segment.
bool CollinearEdgeOverlap(const StripContext* ctx, const PolygonEdge* e, LineCrossing* out) {
  if (ctx->segHeight > ctx->segWidth) {
    if (ctx->sy > e->minY && ctx->sy < e->maxY) return *out = Crossing(ctx->sx, ctx->sy, kCrossTouch), true;
    if (ctx->ey > e->minY && ctx->ey < e->maxY) return *out = Crossing(ctx->ex, ctx->ey, kCrossTouch), true;
  } else {
    if (ctx->sx > e->minX && ctx->sx < e->maxX) return *out = Crossing(ctx->sx, ctx->sy, kCrossTouch), true;
    if (ctx->ex > e->minX && ctx->ex < e->maxX) return *out = Crossing(ctx->ex, ctx->ey, kCrossTouch), true;
  }
  if (InSegmentRange(ctx, e->sx, e->sy)) return *out = Crossing(e->sx, e->sy, kCrossTouch), true;
  if (InSegmentRange(ctx, e->ex, e->ey)) return *out = Crossing(e->ex, e->ey, kCrossTouch), true;
  return false;
}

// Crossings of the segment (the current A edge) with B's edges from `first` up to and
// including the stop edge (the whole cycle once when they are the same edge).
void CollectSegmentCrossings(StripContext* ctx, PolygonEdge* first) {
  ctx->crossingCount = 0;
  PolygonEdge* stop = ctx->stopEdge;
  PolygonEdge* e = first;
  bool havePrev = false;
  int64_t prevF = 0;
  for (;;) {
    if (e->maxX >= ctx->segMinX && e->minX <= ctx->segMaxX && e->maxY >= ctx->segMinY &&
        e->minY <= ctx->segMaxY) {
      int64_t f = strip::LineSide(ctx, e->ex, e->ey);
      int64_t s = havePrev ? prevF : strip::LineSide(ctx, e->sx, e->sy);
      bool sOn = OnLine(s), fOn = OnLine(f);
      if (!sOn && !fOn) {
        LineCrossing c;
        if ((s > 0) != (f > 0) && CrossEdgeWithSegment(ctx, e, &c)) InsertSegmentCrossing(ctx, e, c);
      } else if (sOn != fOn) {
        int16_t x = sOn ? e->sx : e->ex, y = sOn ? e->sy : e->ey;
        if (InSegmentRange(ctx, x, y)) InsertSegmentCrossing(ctx, e, Crossing(x, y, kCrossTouch));
      } else {
        LineCrossing c;
        if (CollinearEdgeOverlap(ctx, e, &c)) InsertSegmentCrossing(ctx, e, c);
      }
      prevF = f;
      havePrev = true;
    } else {
      havePrev = false;
    }
    if (first != stop && e == stop) break;
    e = e->next;
    if (e == first) break;
  }
}

inline bool InOverlap(const StripContext* ctx, int32_t x, int32_t y) {
  return x >= ctx->overlapMinX && x <= ctx->overlapMaxX && y >= ctx->overlapMinY && y <= ctx->overlapMaxY;
}

int WalkBetweenCrossings(StripContext* ctx, const LineCrossing& from, const LineCrossing& to,
                         StripPolygon* out) {
  CoreArena* a = ctx->arena;
  int count = AppendVertex(from.x, from.y, out, a) ? 1 : 0;
  const VertexNode* na = from.vertex->next;
  const PolygonEdge* eb = from.edge;
  uint8_t kind = from.kind;
  if (Near(from.x, from.y, na->x, na->y)) {
    na = na->next;
    kind = kCrossTouch;
  }
  if (Near(from.x, from.y, eb->ex, eb->ey)) {
    eb = eb->next;
    kind = kCrossTouch;
  }
  if (kind == kCrossTouch) {
    int64_t t = int64_t(na->x - from.x) * (eb->ey - from.y) - int64_t(eb->ex - from.x) * (na->y - from.y);
    kind = t > 0 ? kCrossLeave : (t < 0 ? kCrossEnter : kCrossTouch);
  }
  if (kind == kCrossEnter) {
    if (from.vertex != to.vertex) {
      for (const VertexNode* v = from.vertex->next;; v = v->next) {
        if (InOverlap(ctx, v->x, v->y) && AppendVertex(v->x, v->y, out, a)) ++count;
        if (v == to.vertex) break;
      }
    }
  } else if (kind == kCrossLeave) {
    for (const PolygonEdge* e = from.edge; e != to.edge; e = e->next)
      if (InOverlap(ctx, e->ex, e->ey) && AppendVertex(e->ex, e->ey, out, a)) ++count;
  }
  return count;
}

inline bool BoxWithin(const StripPolygon* in, const StripPolygon* out) {
  return out->minX <= in->minX && in->maxX <= out->maxX && out->minY <= in->minY && in->maxY <= out->maxY;
}

StripPolygon* Containment(const StripPolygon* a, const StripPolygon* b, StripContext* ctx) {
  if (BoxWithin(a, b)) {
    int16_t cx = int16_t((a->minX + a->maxX) / 2), cy = int16_t((a->minY + a->maxY) / 2);
    return PointInPolygon(cx, cy, b) == 1 ? CopyPolygon(a, ctx->arena) : nullptr;
  }
  if (BoxWithin(b, a)) {
    int16_t cx = int16_t((b->minX + b->maxX) / 2), cy = int16_t((b->minY + b->maxY) / 2);
    return PointInPolygon(cx, cy, a) == 1 ? CopyPolygon(b, ctx->arena) : nullptr;
  }
  return nullptr;
}

// A stitched result is kept when it is a counter-clockwise convex outline (up to the truncation
// of crossing points) within the overlap box.
bool ProperResult(const StripPolygon* p, const StripContext* ctx) {
  if (strip::DoubleArea(p) <= 0) return false;
  const VertexNode* u = p->ring;
  int n = 0;
  do {
    const VertexNode* v = u->next;
    const VertexNode* w = v->next;
    if (v->x < ctx->overlapMinX - 1 || v->x > ctx->overlapMaxX + 1 || v->y < ctx->overlapMinY - 1 ||
        v->y > ctx->overlapMaxY + 1)
      return false;
    int32_t ex = v->x - u->x, ey = v->y - u->y, fx = w->x - v->x, fy = w->y - v->y;
    int64_t cross = int64_t(ex) * fy - int64_t(ey) * fx;
    int64_t tol =
        2 * (int64_t(ex < 0 ? -ex : ex) + (ey < 0 ? -ey : ey) + (fx < 0 ? -fx : fx) + (fy < 0 ? -fy : fy)) +
        4;
    if (cross < -tol) return false;
    ++n;
    u = v;
  } while (u != p->ring);
  return n >= 3;
}

// A cut by each edge line of B in turn (B convex): the common part of A and B.
StripPolygon* ClipByEveryEdge(const StripPolygon* a, const StripPolygon* b, StripContext* ctx) {
  CoreArena* ar = ctx->arena;
  StripPolygon* cur = CopyPolygon(a, ar);
  const VertexNode* v = b->ring;
  while (cur) {
    strip::SetLine(ctx, v->x, v->y, v->next->x, v->next->y);
    StripPolygon* next = ClipPolygonByLine(cur, ctx);
    ReleasePolygon(cur, ar);
    cur = next;
    v = v->next;
    if (v == b->ring) break;
  }
  return cur;
}

inline void SetSegment(StripContext* ctx, const VertexNode* v) {
  strip::SetLine(ctx, v->x, v->y, v->next->x, v->next->y);
}

}  // namespace

StripPolygon* IntersectPolygons(const StripPolygon* a, const StripPolygon* b, StripContext* ctx) {
  if (!a || !b || !a->ring || !b->ring) return nullptr;
  if (a->minX > b->maxX || a->maxX < b->minX || a->minY > b->maxY || a->maxY < b->minY) return nullptr;
  if (!BuildEdgeRing(b, ctx)) return nullptr;
  PolygonEdge* cycle = ctx->cachedEdges;
  ctx->stopEdge = cycle;

  VertexNode* edgeStart = a->ring;
  bool found = false;
  do {
    SetSegment(ctx, edgeStart);
    CollectSegmentCrossings(ctx, cycle);
    if (ctx->crossingCount) {
      found = true;
      break;
    }
    edgeStart = edgeStart->next;
  } while (edgeStart != a->ring);
  if (!found) return Containment(a, b, ctx);

  CoreArena* ar = ctx->arena;
  StripPolygon* out = strip::TakeHeader(ar, false);
  if (!out) return nullptr;
  ctx->overlapMinX = a->minX > b->minX ? a->minX : b->minX;
  ctx->overlapMinY = a->minY > b->minY ? a->minY : b->minY;
  ctx->overlapMaxX = a->maxX < b->maxX ? a->maxX : b->maxX;
  ctx->overlapMaxY = a->maxY < b->maxY ? a->maxY : b->maxY;

  LineCrossing& first = ctx->first;
  LineCrossing& last = ctx->last;
  first = ctx->crossings[0];
  first.vertex = edgeStart;
  ctx->stopEdge = first.edge;
  int count = 0;
  if (ctx->crossingCount == 2) {
    LineCrossing second = ctx->crossings[1];
    second.vertex = edgeStart;
    count = WalkBetweenCrossings(ctx, first, second, out);
    last = second;
  } else {
    last = first;
  }
  for (VertexNode* v = edgeStart->next; v != a->ring; v = v->next) {
    SetSegment(ctx, v);
    CollectSegmentCrossings(ctx, last.edge);
    if (!ctx->crossingCount) continue;
    LineCrossing c1 = ctx->crossings[0];
    c1.vertex = v;
    count += WalkBetweenCrossings(ctx, last, c1, out);
    if (ctx->crossingCount == 2) {
      LineCrossing c2 = ctx->crossings[1];
      c2.vertex = v;
      count += WalkBetweenCrossings(ctx, c1, c2, out);
      last = c2;
    } else {
      last = c1;
    }
  }
  count += WalkBetweenCrossings(ctx, last, first, out);
  if (count >= 3 && ProperResult(out, ctx)) return out;
  ReleasePolygon(out, ar);
  if (StripPolygon* inner = Containment(a, b, ctx)) return inner;
  // The boundaries cross, yet the walk stitched no convex outline: touching or near-tangent
  // boundaries whose truncated crossings send the walk the wrong way. The common part is then
  // cut the plain way, by every edge line of B.
  return ClipByEveryEdge(a, b, ctx);
}

}  // namespace nuvix
