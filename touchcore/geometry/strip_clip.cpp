// Cutting polygons by the context line and by strip edges; polygons of strips and of two
// crossing strips.
#include <initializer_list>

#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/geometry/strip_internal.h"

namespace nuvix {

namespace {

using strip::Ahead;
using strip::Near;

// Keeps at most two crossings in order along the line (rear first), merging near ones.
void InsertClipCrossing(StripContext* ctx, const LineCrossing& c) {
  LineCrossing* list = ctx->crossings;
  switch (ctx->crossingCount) {
    case 0:
      list[0] = c;
      ctx->crossingCount = 1;
      return;
    case 1:
      if (Near(c.x, c.y, list[0].x, list[0].y)) return;
      if (Ahead(ctx, list[0].x, list[0].y, c.x, c.y)) {
        list[1] = list[0];
        list[0] = c;
      } else {
        list[1] = c;
      }
      ctx->crossingCount = 2;
      return;
    default: {
      LineCrossing& h = list[0];
      LineCrossing& t = list[1];
      if (!Ahead(ctx, t.x, t.y, c.x, c.y)) {
        if (!Near(c.x, c.y, t.x, t.y)) t = c;
      } else if (Ahead(ctx, h.x, h.y, c.x, c.y)) {
        if (!Near(c.x, c.y, h.x, h.y)) h = c;
      }
      return;
    }
  }
}

void OfferVertex(StripContext* ctx, VertexNode* v) {
  LineCrossing c{};
  c.x = v->x;
  c.y = v->y;
  c.vertex = v;
  InsertClipCrossing(ctx, c);
}

void OfferEdge(StripContext* ctx, VertexNode* from, VertexNode* to) {
  if (LineCrossing* c = EdgeLineCrossing(from, to, ctx)) InsertClipCrossing(ctx, *c);
}

bool InRegionLow(const CoreArena* a, const void* p) { return a->InLow(p); }

// Triangle appended counter-clockwise whichever order its corners come in.
void AppendTriangle(StripPolygon* p, CoreArena* a, int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2,
                    int16_t y2) {
  int64_t c = int64_t(x1 - x0) * (y2 - y0) - int64_t(y1 - y0) * (x2 - x0);
  AppendVertex(x0, y0, p, a);
  if (c >= 0) {
    AppendVertex(x1, y1, p, a);
    AppendVertex(x2, y2, p, a);
  } else {
    AppendVertex(x2, y2, p, a);
    AppendVertex(x1, y1, p, a);
  }
}

// A built polygon is kept only with three or more vertices and a counter-clockwise outline.
StripPolygon* KeepIfProper(StripPolygon* p, CoreArena* a) {
  if (PolygonVertexCount(p) >= 3 && strip::DoubleArea(p) > 0) return p;
  ReleasePolygon(p, a);
  return nullptr;
}

// A strip edge line read from the strip's words; Inner: strictly on its inner side.
struct EdgeLine {
  int32_t sx, sy, dx, dy;
  EdgeLine(const BeamStrip* s, int first)
      : sx(s->w[first]), sy(s->w[first + 1]), dx(s->w[first + 2] - sx), dy(s->w[first + 3] - sy) {}
  bool Inner(int32_t x, int32_t y) const { return SideValue(x, y, sx, sy, dx, dy) > kOnLineTolerance; }
  void Set(StripContext* ctx) const {
    strip::SetLine(ctx, int16_t(sx), int16_t(sy), int16_t(sx + dx), int16_t(sy + dy));
  }
};

// Which edge lines of a strip have every vertex of a polygon strictly inside.
struct EdgeWalk {
  bool innerA = true, innerB = true;
  EdgeWalk(const EdgeLine& a, const EdgeLine& b, const VertexNode* r) {
    const VertexNode* v = r;
    do {
      innerA = innerA && a.Inner(v->x, v->y);
      innerB = innerB && b.Inner(v->x, v->y);
      if (!innerA && !innerB) return;
      v = v->next;
    } while (v != r);
  }
};

// ClipPolygonByLine, also telling how the polygon was classified.
StripPolygon* ClipByLine(const StripPolygon* p, StripContext* ctx, uint8_t* cls) {
  CoreArena* a = ctx->arena;
  const uint8_t r = ClassifyAgainstLine(p, ctx);
  *cls = r;
  if (r == kClassOutside) return nullptr;
  if (r == kClassInside) return CopyPolygon(p, a);
  const LineCrossing h = ctx->crossings[0];
  const LineCrossing t = ctx->crossings[1];
  StripPolygon* out = strip::TakeHeader(a, false);
  if (!out) return nullptr;
  AppendVertex(h.x, h.y, out, a);
  AppendVertex(t.x, t.y, out, a);
  for (VertexNode* v = t.vertex->next;; v = v->next) {
    AppendVertex(v->x, v->y, out, a);
    if (v == h.vertex) break;
  }
  if (PolygonVertexCount(out) >= 3) return out;
  ReleasePolygon(out, a);
  return nullptr;
}

}  // namespace

uint8_t ClassifyAgainstLine(const StripPolygon* p, StripContext* ctx) {
  ctx->crossingCount = 0;
  VertexNode* r = p ? p->ring : nullptr;
  if (!r) return kClassOutside;
  const int32_t sx = ctx->sx, sy = ctx->sy, dx = ctx->dx, dy = ctx->dy;
  // The side of each vertex: 1 inside, -1 outside, 0 on the line. An edge between vertices of
  // opposite sides crosses the line.
  int pos = 0, neg = 0;
  int firstSide = 0, prevSide = 0;
  VertexNode* prev = nullptr;
  VertexNode* v = r;
  do {
    const int64_t value = SideValue(v->x, v->y, sx, sy, dx, dy);
    const int side = value > kOnLineTolerance ? 1 : value < -kOnLineTolerance ? -1 : 0;
    if (side == 0) {
      OfferVertex(ctx, v);
    } else {
      if (prevSide * side < 0) OfferEdge(ctx, prev, v);
      if (side > 0)
        ++pos;
      else
        ++neg;
    }
    if (!prev) firstSide = side;
    prev = v;
    prevSide = side;
    v = v->next;
  } while (v != r);
  if (prev != r && prevSide * firstSide < 0) OfferEdge(ctx, prev, r);
  if (ctx->crossingCount == 2 && pos && neg) return kClassCut;
  return neg > pos ? kClassOutside : kClassInside;
}

StripPolygon* ClipPolygonByLine(const StripPolygon* p, StripContext* ctx) {
  uint8_t cls;
  return ClipByLine(p, ctx, &cls);
}

void ClipPolygonByLineInPlace(StripPolygon** pp, int recomputeBox, StripContext* ctx) {
  StripPolygon* p = *pp;
  if (!p) return;
  CoreArena* a = ctx->arena;
  uint8_t r = ClassifyAgainstLine(p, ctx);
  if (r == kClassOutside) {
    ReleasePolygon(p, a);
    *pp = nullptr;
    return;
  }
  if (r == kClassCut) {
    const LineCrossing h = ctx->crossings[0];
    const LineCrossing t = ctx->crossings[1];
    VertexNode* vh = h.vertex;
    VertexNode* vt = t.vertex;
    if (vh == vt) {
      // Both crossings on one vertex's edge: cut by copy instead of relinking.
      StripPolygon* c = ClipPolygonByLine(p, ctx);
      ReleasePolygon(p, a);
      *pp = p = c;
      if (!p) return;
    } else {
      VertexNode* oldNext = vh->next;
      VertexNode* n = vh;
      if (!Near(h.x, h.y, vh->x, vh->y)) {
        n = strip::TakeNode(a, InRegionLow(a, p));
        if (!n) {
          ReleasePolygon(p, a);
          *pp = nullptr;
          return;
        }
        n->x = h.x;
        n->y = h.y;
        n->next = oldNext;
        vh->next = n;
      }
      for (VertexNode* v = oldNext; v != vt;) {
        VertexNode* next = v->next;
        a->GiveBack(ArenaKind::Node, v);
        v = next;
      }
      VertexNode* m;
      if (!Near(t.x, t.y, vt->next->x, vt->next->y)) {
        vt->x = t.x;
        vt->y = t.y;
        m = vt;
      } else {
        m = vt->next;
        a->GiveBack(ArenaKind::Node, vt);
      }
      n->next = m;
      p->ring = n;
    }
  }
  // A cut can leave a sliver of fewer than three vertices: such a polygon is dropped whatever
  // the flag (the box stays as it was with flag 0; it still encloses the polygon).
  bool proper = recomputeBox ? RecomputePolygonBox(p) : PolygonVertexCount(p) >= 3;
  if (!proper) {
    ReleasePolygon(p, a);
    *pp = nullptr;
  }
}

// The cut by an edge line that has every vertex strictly inside finds no crossing and keeps
// the polygon whole: that cut is left out, its outcome known from one walk over the vertices.
StripPolygon* ClipPolygonToStrip(const BeamStrip* s, const StripPolygon* p, StripContext* ctx) {
  const VertexNode* ring = p ? p->ring : nullptr;
  const EdgeLine lineA(s, BeamStrip::kA0x), lineB(s, BeamStrip::kB0x);
  if (!ring) {
    lineA.Set(ctx);
    ctx->crossingCount = 0;
    return nullptr;
  }
  const EdgeWalk walk(lineA, lineB, ring);
  StripPolygon* r;
  bool innerB = walk.innerB;
  if (walk.innerA && innerB) {
    // Neither cut changes the polygon: its copy, with the box of its vertices.
    int count;
    r = strip::CopyWithOwnBox(p, ctx->arena, &count);
    ctx->crossingCount = 0;
    if (!r) {
      lineA.Set(ctx);
      return nullptr;
    }
    lineB.Set(ctx);
    if (count >= 3) return r;
    ReleasePolygon(r, ctx->arena);
    return nullptr;
  }
  if (walk.innerA) {
    r = CopyPolygon(p, ctx->arena);
    ctx->crossingCount = 0;
    if (!r) {
      lineA.Set(ctx);
      return nullptr;
    }
  } else {
    lineA.Set(ctx);
    uint8_t cls;
    r = ClipByLine(p, ctx, &cls);
    if (!r) return nullptr;
    // A cut's polygon holds the two crossings and vertices of p; its box is that of its
    // vertices and it has three or more.
    if (innerB && cls == kClassCut) {
      innerB = lineB.Inner(ctx->crossings[0].x, ctx->crossings[0].y) &&
               lineB.Inner(ctx->crossings[1].x, ctx->crossings[1].y);
      if (innerB) {
        lineB.Set(ctx);
        ctx->crossingCount = 0;
        return r;
      }
    }
  }
  lineB.Set(ctx);
  if (innerB) {
    ctx->crossingCount = 0;
    if (RecomputePolygonBox(r)) return r;
    ReleasePolygon(r, ctx->arena);
    return nullptr;
  }
  ClipPolygonByLineInPlace(&r, 1, ctx);
  return r;
}

StripPolygon* ClipPolygonByEdgeA(const BeamStrip* s, const StripPolygon* p, StripContext* ctx) {
  SetContextLine(ctx, s->A0(), s->A1());
  return ClipPolygonByLine(p, ctx);
}

StripPolygon* ClipPolygonByEdgeB(const BeamStrip* s, const StripPolygon* p, StripContext* ctx) {
  SetContextLine(ctx, s->B0(), s->B1());
  return ClipPolygonByLine(p, ctx);
}

StripPolygon* BuildStripPolygon(const BeamStrip* s, StripContext* ctx) {
  CoreArena* ar = ctx->arena;
  StripPolygon* p = strip::TakeHeader(ar, false);
  if (!p) return nullptr;
  const strip::StripCorners k(s);
  const int32_t a0x = k.a0x, a0y = k.a0y, a1x = k.a1x, a1y = k.a1y, b0x = k.b0x, b0y = k.b0y, b1x = k.b1x,
                b1y = k.b1y;
  const int16_t A0x = k.A0x, A0y = k.A0y, A1x = k.A1x, A1y = k.A1y, B0x = k.B0x, B0y = k.B0y, B1x = k.B1x,
                B1y = k.B1y;
  strip::SetLine(ctx, A0x, A0y, A1x, A1y);
  int64_t o = strip::LineSide(ctx, B0x, B0y);
  if (OnLine(o)) {
    if (strip::LineSide(ctx, B1x, B1y) < 10) return KeepIfProper(p, ar);
    AppendTriangle(p, ar, A0x, A0y, B0x, B0y, B1x, B1y);
    return KeepIfProper(p, ar);
  }
  int64_t t = strip::LineSide(ctx, b1x, b1y);
  if (OnLine(t)) {
    if (o < 0) return KeepIfProper(p, ar);
    AppendTriangle(p, ar, A1x, A1y, B0x, B0y, B1x, B1y);
    return KeepIfProper(p, ar);
  }
  if ((o > 0) != (t > 0)) {
    switch (CrossSegmentWithLine(B0x, B0y, PackPoint(B1x, B1y), ctx)) {
      case 2: {
        int16_t x = ctx->crossX, y = ctx->crossY;
        if (Manhattan(x, y, a1x, a1y) + Manhattan(x, y, b0x, b0y) >=
            Manhattan(x, y, a0x, a0y) + Manhattan(x, y, b1x, b1y))
          AppendTriangle(p, ar, A1x, A1y, B0x, B0y, x, y);
        else
          AppendTriangle(p, ar, A0x, A0y, x, y, B1x, B1y);
        break;
      }
      case 3:
        AppendTriangle(p, ar, A1x, A1y, A0x, A0y, B1x, B1y);
        break;
      case 1:
        AppendTriangle(p, ar, A1x, A1y, A0x, A0y, B0x, B0y);
        break;
      default:
        break;
    }
    return KeepIfProper(p, ar);
  }
  AppendVertex(A0x, A0y, p, ar);
  AppendVertex(A1x, A1y, p, ar);
  AppendVertex(B0x, B0y, p, ar);
  AppendVertex(B1x, B1y, p, ar);
  return KeepIfProper(p, ar);
}

StripPolygon* ClipStripByStrip(const BeamStrip* s, const BeamStrip* t, StripContext* ctx) {
  StripPolygon* p = BuildStripPolygon(t, ctx);
  if (!p) return nullptr;
  SetContextLine(ctx, s->A0(), s->A1());
  ClipPolygonByLineInPlace(&p, 0, ctx);
  if (!p) return nullptr;
  SetContextLine(ctx, s->B0(), s->B1());
  ClipPolygonByLineInPlace(&p, 1, ctx);
  return p;
}

StripPolygon* StripCrossing(const BeamStrip* s, const BeamStrip* t, StripContext* ctx) {
  CoreArena* a = ctx->arena;
  StripPolygon* p = strip::TakeHeader(a, false);
  if (!p) return nullptr;
  const int16_t* tw = t->w;
  // T's edges: index 0 = edge A (A0, A1), 1 = edge B (B0, B1).
  const int16_t ex[2][4] = {{tw[0], tw[1], tw[2], tw[3]}, {tw[4], tw[5], tw[6], tw[7]}};
  SetContextLine(ctx, s->A0(), s->A1());
  int16_t x[2], y[2];
  for (int i = 0; i < 2; ++i) {
    if (!IntersectWithContextLine(ex[i][0], ex[i][1], PackPoint(ex[i][2], ex[i][3]), ctx)) {
      ReleasePolygon(p, a);
      return nullptr;
    }
    x[i] = ctx->crossX;
    y[i] = ctx->crossY;
  }
  int second = 1;
  if (strip::Ahead(ctx, x[0], y[0], x[1], y[1])) second = 0;
  AppendVertex(x[1 - second], y[1 - second], p, a);
  AppendVertex(x[second], y[second], p, a);
  SetContextLine(ctx, s->B0(), s->B1());
  for (int i : {second, 1 - second}) {
    if (!IntersectWithContextLine(ex[i][0], ex[i][1], PackPoint(ex[i][2], ex[i][3]), ctx)) {
      ReleasePolygon(p, a);
      return nullptr;
    }
    AppendVertex(ctx->crossX, ctx->crossY, p, a);
  }
  return KeepIfProper(p, a);
}

}  // namespace nuvix
