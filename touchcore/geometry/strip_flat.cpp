// The flat forms of the clip and crossing routines: step for step those of strip_clip.cpp and
// strip_polygon.cpp, on arrays.
#include "touchcore/geometry/strip_flat.h"

#include <initializer_list>

#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/geometry/strip_internal.h"

namespace nuvix {

namespace {

using strip::Near;

struct Crossing {
  int16_t x, y;
  int vertex;  // the vertex itself, or the start of the edge the crossing lies on
};

// The crossing list of a classification: at most two, in order along the line (rear first).
struct Cut {
  int count = 0;
  Crossing at[2];
};

// A cutting line as a classification reads it, from its two points; its own term of every
// crossing is formed once.
struct LineView {
  int32_t sx, sy, dx, dy;
  int64_t c;  // sx * dy - sy * dx
  bool byY;   // Ahead compares y
  LineView(int16_t x0, int16_t y0, int16_t x1, int16_t y1)
      : sx(x0),
        sy(y0),
        dx(int32_t(x1) - x0),
        dy(int32_t(y1) - y0),
        c(int64_t(sx) * dy - int64_t(sy) * dx),
        byY((dy < 0 ? -dy : dy) > (dx < 0 ? -dx : dx)) {}
  static LineView EdgeA(const BeamStrip* s) { return LineView(s->w[0], s->w[1], s->w[2], s->w[3]); }
  static LineView EdgeB(const BeamStrip* s) { return LineView(s->w[4], s->w[5], s->w[6], s->w[7]); }
  // SideValue, its own term taken from c.
  int64_t Side(int32_t px, int32_t py) const { return int64_t(py) * dx - int64_t(px) * dy + c; }
  // BoxSideOfLine of the polygon's box.
  int BoxSide(const FlatPolygon& p) const {
    return BoxSideOfLine(p.minX, p.minY, p.maxX, p.maxY, sx, sy, dx, dy);
  }
  // strip::Ahead.
  bool IsAhead(int32_t px, int32_t py, int32_t qx, int32_t qy) const {
    if (byY) return (py >= qy && dy > 0) || (py < qy && dy < 0);
    return (px >= qx && dx > 0) || (px < qx && dx < 0);
  }
  // strip::CrossLines of this line with the line through (x3, y3) of direction (dx2, dy2).
  bool Cross(int32_t x3, int32_t y3, int32_t dx2, int32_t dy2, int16_t* ox, int16_t* oy) const {
    const int64_t d = int64_t(dx) * dy2 - int64_t(dy) * dx2;
    if (d == 0) return false;
    const int64_t c2 = int64_t(x3) * dy2 - int64_t(y3) * dx2;
    *ox = int16_t(uint16_t(uint64_t((c2 * dx - c * dx2) / d)));
    *oy = int16_t(uint16_t(uint64_t((c2 * dy - c * dy2) / d)));
    return true;
  }
};

inline void Insert(const LineView& l, Cut& k, const Crossing& c) {
  switch (k.count) {
    case 0:
      k.at[0] = c;
      k.count = 1;
      return;
    case 1:
      if (Near(c.x, c.y, k.at[0].x, k.at[0].y)) return;
      if (l.IsAhead(k.at[0].x, k.at[0].y, c.x, c.y)) {
        k.at[1] = k.at[0];
        k.at[0] = c;
      } else {
        k.at[1] = c;
      }
      k.count = 2;
      return;
    default: {
      Crossing& h = k.at[0];
      Crossing& t = k.at[1];
      if (!l.IsAhead(t.x, t.y, c.x, c.y)) {
        if (!Near(c.x, c.y, t.x, t.y)) t = c;
      } else if (l.IsAhead(h.x, h.y, c.x, c.y)) {
        if (!Near(c.x, c.y, h.x, h.y)) h = c;
      }
      return;
    }
  }
}

inline int Next(const FlatPolygon& p, int v) { return v + 1 == p.n ? 0 : v + 1; }

inline void OfferEdge(const LineView& l, const FlatPolygon& p, int from, int to, Cut& k) {
  Crossing c;
  if (l.Cross(p.x[from], p.y[from], p.x[to] - p.x[from], p.y[to] - p.y[from], &c.x, &c.y)) {
    c.vertex = from;
    Insert(l, k, c);
  }
}

// The walk starts at the ring's named vertex, the last, then goes from the first on.
// The box decides first when it lies wholly to one side: no vertex is then on the line. A
// caller whose lines cross the polygon's box about always skips that look (kByBox false).
template <bool kByBox = true>
uint8_t Classify(const FlatPolygon& p, const LineView& l, Cut& k) {
  k.count = 0;
  if (p.n == 0) return kClassOutside;
  if (const int side = kByBox ? l.BoxSide(p) : 0) return side > 0 ? kClassInside : kClassOutside;
  const int r = p.n - 1;
  int pos = 0, neg = 0;
  auto count = [&](int64_t s) {
    if (s > 0)
      ++pos;
    else
      ++neg;
  };
  const int64_t firstSide = l.Side(p.x[r], p.y[r]);
  if (OnLine(firstSide))
    Insert(l, k, Crossing{p.x[r], p.y[r], r});
  else
    count(firstSide);
  int64_t prevSide = firstSide;
  int prev = r;
  for (int v = 0; v < r; ++v) {
    const int64_t s = l.Side(p.x[v], p.y[v]);
    if (OnLine(s)) {
      Insert(l, k, Crossing{p.x[v], p.y[v], v});
    } else {
      if (!OnLine(prevSide) && (prevSide > 0) != (s > 0)) OfferEdge(l, p, prev, v, k);
      count(s);
    }
    prev = v;
    prevSide = s;
  }
  if (prev != r && !OnLine(prevSide) && !OnLine(firstSide) && (prevSide > 0) != (firstSide > 0))
    OfferEdge(l, p, prev, r, k);
  if (k.count == 2 && pos && neg) return kClassCut;
  return neg > pos ? kClassOutside : kClassInside;
}

// AppendVertex: a point near the last or the first vertex is left out. False when the array
// is full.
inline bool Append(FlatPolygon& p, int16_t x, int16_t y) {
  if (p.n == 0) {
    p.x[0] = x;
    p.y[0] = y;
    p.minX = p.maxX = x;
    p.minY = p.maxY = y;
    p.n = 1;
    return true;
  }
  if (Near(x, y, p.x[p.n - 1], p.y[p.n - 1]) || Near(x, y, p.x[0], p.y[0])) return true;
  if (p.n == kFlatVertices) return false;
  p.x[p.n] = x;
  p.y[p.n] = y;
  ++p.n;
  if (x < p.minX)
    p.minX = x;
  else if (x > p.maxX)
    p.maxX = x;
  if (y < p.minY)
    p.minY = y;
  else if (y > p.maxY)
    p.maxY = y;
  return true;
}

// CopyPolygon: the copy starts at the source's named vertex and keeps the source's box.
void CopyOf(const FlatPolygon& p, FlatPolygon* out) {
  out->n = p.n;
  out->minX = p.minX;
  out->minY = p.minY;
  out->maxX = p.maxX;
  out->maxY = p.maxY;
  if (!p.n) return;
  out->x[0] = p.x[p.n - 1];
  out->y[0] = p.y[p.n - 1];
  for (int i = 0; i + 1 < p.n; ++i) {
    out->x[i + 1] = p.x[i];
    out->y[i + 1] = p.y[i];
  }
}

bool RecomputeBox(FlatPolygon& p) {
  if (!p.n) return false;
  const int r = p.n - 1;
  int16_t minX = p.x[r], maxX = p.x[r], minY = p.y[r], maxY = p.y[r];
  for (int i = 0; i < r; ++i) {
    if (p.x[i] < minX) minX = p.x[i];
    if (p.x[i] > maxX) maxX = p.x[i];
    if (p.y[i] < minY) minY = p.y[i];
    if (p.y[i] > maxY) maxY = p.y[i];
  }
  p.minX = minX;
  p.minY = minY;
  p.maxX = maxX;
  p.maxY = maxY;
  return p.n >= 3;
}

int64_t DoubleArea(const FlatPolygon& p) {
  int64_t a = 0;
  for (int v = 0; v < p.n; ++v) {
    const int w = Next(p, v);
    a += int64_t(p.x[v]) * p.y[w] - int64_t(p.x[w]) * p.y[v];
  }
  return a;
}

FlatResult KeepIfProper(const FlatPolygon& p) {
  return p.n >= 3 && DoubleArea(p) > 0 ? FlatResult::kPolygon : FlatResult::kNone;
}

FlatResult ClipByLine(const FlatPolygon& p, const LineView& l, FlatPolygon* out) {
  Cut k;
  const uint8_t r = Classify(p, l, k);
  if (r == kClassOutside) return FlatResult::kNone;
  if (r == kClassInside) {
    CopyOf(p, out);
    return FlatResult::kPolygon;
  }
  const Crossing h = k.at[0], t = k.at[1];
  out->n = 0;
  bool room = Append(*out, h.x, h.y) && Append(*out, t.x, t.y);
  for (int v = Next(p, t.vertex); room; v = Next(p, v)) {
    room = Append(*out, p.x[v], p.y[v]);
    if (v == h.vertex) break;
  }
  if (!room) return FlatResult::kTooMany;
  return out->n >= 3 ? FlatResult::kPolygon : FlatResult::kNone;
}

// ClipPolygonByLineInPlace: the crossings are linked in behind the rear crossing's vertex and
// in place of the front one's, and the vertices between them go.
template <bool kByBox = true>
FlatResult ClipInPlace(FlatPolygon& p, bool recomputeBox, const LineView& l) {
  Cut k;
  const uint8_t r = Classify<kByBox>(p, l, k);
  if (r == kClassOutside) return FlatResult::kNone;
  if (r == kClassCut) {
    const Crossing h = k.at[0], t = k.at[1];
    const int vh = h.vertex, vt = t.vertex;
    if (vh == vt) {
      FlatPolygon c;
      const FlatResult got = ClipByLine(p, l, &c);
      if (got != FlatResult::kPolygon) return got;
      p = c;
    } else {
      // The ring from the front crossing on: vt moved onto it (or vt's successor when that
      // lies near it), on to vh, then the rear crossing unless it lies near vh.
      const int after = Next(p, vt);
      const bool keepT = !Near(t.x, t.y, p.x[after], p.y[after]);
      const bool addH = !Near(h.x, h.y, p.x[vh], p.y[vh]);
      FlatPolygon c;
      c.minX = p.minX;
      c.minY = p.minY;
      c.maxX = p.maxX;
      c.maxY = p.maxY;
      c.n = 0;
      int v = after;
      if (keepT) {
        c.x[c.n] = t.x;
        c.y[c.n] = t.y;
        ++c.n;
      }
      for (;;) {
        if (c.n == kFlatVertices) return FlatResult::kTooMany;
        c.x[c.n] = p.x[v];
        c.y[c.n] = p.y[v];
        ++c.n;
        if (v == vh) break;
        v = Next(p, v);
      }
      if (addH) {
        if (c.n == kFlatVertices) return FlatResult::kTooMany;
        c.x[c.n] = h.x;
        c.y[c.n] = h.y;
        ++c.n;
      }
      p = c;
    }
  }
  const bool proper = recomputeBox ? RecomputeBox(p) : p.n >= 3;
  return proper ? FlatResult::kPolygon : FlatResult::kNone;
}

// AppendTriangle, into an empty polygon (three vertices always fit).
void Triangle(FlatPolygon& p, int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  const int64_t c = int64_t(x1 - x0) * (y2 - y0) - int64_t(y1 - y0) * (x2 - x0);
  Append(p, x0, y0);
  if (c >= 0) {
    Append(p, x1, y1);
    Append(p, x2, y2);
  } else {
    Append(p, x2, y2);
    Append(p, x1, y1);
  }
}

// CrossSegmentWithLine: how the segment of l from its start to its end meets the line through
// (px, py) and (qx, qy): 0 not at all, 1 at its start, 3 at its end, 2 in between at (*x, *y).
uint8_t CrossSegment(const LineView& l, int16_t px, int16_t py, int16_t qx, int16_t qy, int16_t* x,
                     int16_t* y) {
  const int32_t lx = int32_t(qx) - px, ly = int32_t(qy) - py;
  const int64_t e = SideValue(l.sx, l.sy, px, py, lx, ly);
  if (OnLine(e)) return 1;
  const int64_t h = SideValue(l.sx + l.dx, l.sy + l.dy, px, py, lx, ly);
  if (OnLine(h)) return 3;
  if ((e > 0) == (h > 0)) return 0;
  return l.Cross(px, py, lx, ly, x, y) ? 2 : 0;
}

FlatResult BuildStrip(const BeamStrip* s, FlatPolygon* p) {
  p->n = 0;
  const strip::StripCorners k(s);
  const int32_t a0x = k.a0x, a0y = k.a0y, a1x = k.a1x, a1y = k.a1y, b0x = k.b0x, b0y = k.b0y, b1x = k.b1x,
                b1y = k.b1y;
  const int16_t A0x = k.A0x, A0y = k.A0y, A1x = k.A1x, A1y = k.A1y, B0x = k.B0x, B0y = k.B0y, B1x = k.B1x,
                B1y = k.B1y;
  const LineView l(A0x, A0y, A1x, A1y);
  const int64_t o = l.Side(B0x, B0y);
  if (OnLine(o)) {
    if (l.Side(B1x, B1y) >= 10) Triangle(*p, A0x, A0y, B0x, B0y, B1x, B1y);
    return KeepIfProper(*p);
  }
  const int64_t t = l.Side(b1x, b1y);
  if (OnLine(t)) {
    if (o >= 0) Triangle(*p, A1x, A1y, B0x, B0y, B1x, B1y);
    return KeepIfProper(*p);
  }
  if ((o > 0) != (t > 0)) {
    int16_t x = 0, y = 0;
    switch (CrossSegment(l, B0x, B0y, B1x, B1y, &x, &y)) {
      case 2:
        if (Manhattan(x, y, a1x, a1y) + Manhattan(x, y, b0x, b0y) >=
            Manhattan(x, y, a0x, a0y) + Manhattan(x, y, b1x, b1y))
          Triangle(*p, A1x, A1y, B0x, B0y, x, y);
        else
          Triangle(*p, A0x, A0y, x, y, B1x, B1y);
        break;
      case 3:
        Triangle(*p, A1x, A1y, A0x, A0y, B1x, B1y);
        break;
      case 1:
        Triangle(*p, A1x, A1y, A0x, A0y, B0x, B0y);
        break;
      default:
        break;
    }
    return KeepIfProper(*p);
  }
  Append(*p, A0x, A0y);
  Append(*p, A1x, A1y);
  Append(*p, B0x, B0y);
  Append(*p, B1x, B1y);
  return KeepIfProper(*p);
}

}  // namespace

bool FlatFrom(const StripPolygon* p, FlatPolygon* out) {
  out->n = 0;
  out->minX = p->minX;
  out->minY = p->minY;
  out->maxX = p->maxX;
  out->maxY = p->maxY;
  const VertexNode* r = p->ring;
  if (!r) return true;
  for (const VertexNode* v = r->next;; v = v->next) {
    if (out->n == kFlatVertices) return false;
    out->x[out->n] = v->x;
    out->y[out->n] = v->y;
    ++out->n;
    if (v == r) break;
  }
  return true;
}

StripPolygon FlatBox(const FlatPolygon& p) { return StripPolygon{p.minX, p.minY, p.maxX, p.maxY, nullptr}; }

FlatResult FlatClipPolygonToStrip(const BeamStrip* s, const FlatPolygon& p, FlatPolygon* out) {
  const FlatResult r = ClipByLine(p, LineView::EdgeA(s), out);
  if (r != FlatResult::kPolygon) return r;
  return ClipInPlace(*out, true, LineView::EdgeB(s));
}

FlatResult FlatClipPolygonByEdgeA(const BeamStrip* s, const FlatPolygon& p, FlatPolygon* out) {
  return ClipByLine(p, LineView::EdgeA(s), out);
}

FlatResult FlatClipPolygonByEdgeB(const BeamStrip* s, const FlatPolygon& p, FlatPolygon* out) {
  return ClipByLine(p, LineView::EdgeB(s), out);
}

FlatResult FlatStripPolygon(const BeamStrip* t, FlatPolygon* out) { return BuildStrip(t, out); }

// A strip's polygon reaches past the frame along its strip, so the other strip's edge lines
// cross its box: the clips walk the vertices without asking the box first.
FlatResult FlatClipStripPolygon(const BeamStrip* s, const FlatPolygon& strip, FlatPolygon* out) {
  *out = strip;
  const FlatResult a = ClipInPlace<false>(*out, false, LineView::EdgeA(s));
  if (a != FlatResult::kPolygon) return a;
  return ClipInPlace<false>(*out, true, LineView::EdgeB(s));
}

FlatResult FlatClipStripByStrip(const BeamStrip* s, const BeamStrip* t, FlatPolygon* out) {
  const FlatResult r = BuildStrip(t, out);
  if (r != FlatResult::kPolygon) return r;
  const FlatResult a = ClipInPlace(*out, false, LineView::EdgeA(s));
  if (a != FlatResult::kPolygon) return a;
  return ClipInPlace(*out, true, LineView::EdgeB(s));
}

StripPolygon* PolygonFromFlat(const FlatPolygon& p, CoreArena* arena) {
  StripPolygon* out = strip::TakeHeader(arena, false);
  if (!out) return nullptr;
  *out = FlatBox(p);
  VertexNode* first = nullptr;
  VertexNode* last = nullptr;
  for (int i = 0; i < p.n; ++i) {
    VertexNode* v = strip::TakeNode(arena, false);
    if (!v) {
      if (last) last->next = first;
      out->ring = last;
      ReleasePolygon(out, arena);
      return nullptr;
    }
    v->x = p.x[i];
    v->y = p.y[i];
    (last ? last->next : first) = v;
    last = v;
  }
  if (last) last->next = first;
  out->ring = last;
  return out;
}

FlatResult FlatStripCrossing(const BeamStrip* s, const BeamStrip* t, FlatPolygon* out) {
  out->n = 0;
  const int16_t* tw = t->w;
  // t's edges A and B, each from its first point along its direction.
  const int32_t ex[2][4] = {{tw[0], tw[1], int32_t(tw[2]) - tw[0], int32_t(tw[3]) - tw[1]},
                            {tw[4], tw[5], int32_t(tw[6]) - tw[4], int32_t(tw[7]) - tw[5]}};
  const LineView a = LineView::EdgeA(s);
  int16_t x[2], y[2];
  for (int i = 0; i < 2; ++i)
    if (!a.Cross(ex[i][0], ex[i][1], ex[i][2], ex[i][3], &x[i], &y[i])) return FlatResult::kNone;
  const int second = a.IsAhead(x[0], y[0], x[1], y[1]) ? 0 : 1;
  Append(*out, x[1 - second], y[1 - second]);
  Append(*out, x[second], y[second]);
  const LineView b = LineView::EdgeB(s);
  for (int i : {second, 1 - second}) {
    int16_t cx, cy;
    if (!b.Cross(ex[i][0], ex[i][1], ex[i][2], ex[i][3], &cx, &cy)) return FlatResult::kNone;
    Append(*out, cx, cy);
  }
  return KeepIfProper(*out);
}

uint32_t FlatPolygonArea(const FlatPolygon& p) {
  if (!p.n) return 0;
  const int r = p.n - 1;
  uint64_t sum = 0;
  for (int v = 0; v + 1 < r; ++v) {
    const int w = v + 1;
    const int64_t c =
        int64_t(p.y[w] - p.y[r]) * (p.x[v] - p.x[r]) - int64_t(p.y[v] - p.y[r]) * (p.x[w] - p.x[r]);
    sum += uint64_t(c < 0 ? -c : c) / 2;
  }
  return sum > UINT32_MAX ? UINT32_MAX : uint32_t(sum);
}

}  // namespace nuvix
