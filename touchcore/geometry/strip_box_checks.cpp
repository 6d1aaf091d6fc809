// Cheap questions about a polygon's box (or a point) and a strip, asked before clipping.
#include "touchcore/geometry/strip_geometry.h"

namespace nuvix {

namespace {

// Edge positions along the stored vectors; an edge parallel to the axis it is evaluated along
// (zero divisor) is taken at its corner.
inline int32_t Along(int32_t base, int32_t d, int32_t num, int32_t den) {
  // The product is formed in 64 bits because two coordinate differences can each need 17 bits.
  // Division truncates toward zero: base 10, d 3, den 2 gives 17 for num 5 and 3 for num -5. The
  // sum is then narrowed to 16 bits, so a steep edge evaluated far from its corner can wrap.
  return den == 0 ? int16_t(base) : int16_t(base + int32_t(int64_t(d) * num / den));
}

// Widens the strip's 16-bit words to 32 bits so corner differences cannot overflow. The
// initialisers depend on the word order in BeamStrip: corners, then the lo/hi range, then the two
// edge vectors.
struct StripView {
  int32_t a0x, a0y, a1x, a1y, b0x, b0y, b1x, b1y, lo, hi, dxA, dyA, dxB, dyB;
  explicit StripView(const BeamStrip* s)
      : a0x(s->w[0]),
        a0y(s->w[1]),
        a1x(s->w[2]),
        a1y(s->w[3]),
        b0x(s->w[4]),
        b0y(s->w[5]),
        b1x(s->w[6]),
        b1y(s->w[7]),
        lo(s->w[8]),
        hi(s->w[9]),
        dxA(s->w[10]),
        dyA(s->w[11]),
        dxB(s->w[12]),
        dyB(s->w[13]) {}
  // Edge A is anchored at a1 and edge B at b0, each paired with its stored vector; the side values
  // below use the same anchors.
  int32_t XA(int32_t y) const { return Along(a1x, y - a1y, dxA, dyA); }
  int32_t XB(int32_t y) const { return Along(b0x, y - b0y, dxB, dyB); }
  int32_t YA(int32_t x) const { return Along(a1y, x - a1x, dyA, dxA); }
  int32_t YB(int32_t x) const { return Along(b0y, x - b0x, dyB, dxB); }
  // Cross products without division, so unlike XA and YA they lose nothing to rounding. The corner
  // tests read SA below zero and SB above zero as the strip's inside.
  int64_t SA(int32_t x, int32_t y) const { return int64_t(y - a1y) * dxA - int64_t(x - a1x) * dyA; }
  int64_t SB(int32_t x, int32_t y) const { return int64_t(y - b0y) * dxB - int64_t(x - b0x) * dyB; }
};

// Holds the true value only from -32768 to 32767; the difference of two 16-bit coordinates can
// exceed that.
inline int16_t R16(int32_t v) { return int16_t(v); }

}  // namespace

int16_t BoxStripGapXEdgeB(const StripPolygon* box, const BeamStrip* strip) {
  StripView s(strip);
  // With b1y above b0y, this row is where edge B has its largest x over the box, so a gap is
  // reported only if the box clears the edge even there.
  int32_t row = s.b0x < s.b1x ? box->maxY : box->minY;
  int32_t b = Along(s.b1x, row - s.b1y, s.b0x - s.b1x, s.b0y - s.b1y);
  return b < box->minX ? R16(box->minX - b) : 0;
}

int16_t BoxStripGapX(const StripPolygon* box, const BeamStrip* strip) {
  StripView s(strip);
  int32_t row = s.a1x < s.a0x ? box->minY : box->maxY;
  int32_t a = Along(s.a0x, row - s.a0y, s.a1x - s.a0x, s.a1y - s.a0y);
  // Edge A is decided first and edge B is consulted only without a gap there. With edge A at 50
  // and maxX 30 the gap is 20.
  if (a > box->maxX) return R16(a - box->maxX);
  return BoxStripGapXEdgeB(box, strip);
}

int16_t BoxStripGapYEdgeB(const StripPolygon* box, const BeamStrip* strip) {
  int32_t b0y = strip->w[BeamStrip::kB0y];
  return b0y < box->minY ? R16(box->minY - b0y) : 0;
}

int16_t BoxStripGapY(const StripPolygon* box, const BeamStrip* strip) {
  StripView s(strip);
  int32_t col = s.a1y < s.a0y ? box->maxX : box->minX;
  int32_t a = Along(s.a0y, col - s.a0x, s.a1y - s.a0y, s.a1x - s.a0x);
  if (a > box->maxY) return R16(a - box->maxY);
  return BoxStripGapYEdgeB(box, strip);
}

int16_t PointStripDistanceX(int16_t x, int16_t y, const BeamStrip* strip) {
  StripView s(strip);
  int32_t a = s.XA(y);
  if (a > x) return R16(a - x);
  int32_t b = s.XB(y);
  if (b < x) return R16(x - b);
  // Here both differences are zero or negative, and the smaller is returned: edges at 10 and 30
  // with x 15 give -5 and -15, so -15. A positive result therefore means the point is outside.
  return R16(a - x < x - b ? a - x : x - b);
}

int16_t PointStripDistanceY(int16_t x, int16_t y, const BeamStrip* strip) {
  StripView s(strip);
  int32_t a = s.YA(x);
  if (a > y) return R16(a - y);
  int32_t b = s.YB(x);
  if (b < y) return R16(y - b);
  return R16(a - y < y - b ? a - y : y - b);
}

namespace {
// The row is picked to make the dxA term of SA smallest, so if this corner fails, the other corner
// at maxX fails too. A corner exactly on the edge gives 0 and counts as not inside.
inline bool CornerInsideAX(const StripView& s, const StripPolygon* box) {
  return s.SA(box->maxX, s.dxA > 0 ? box->minY : box->maxY) < 0;
}
inline bool CornerInsideBX(const StripView& s, const StripPolygon* box) {
  return s.SB(box->minX, s.dxB > 0 ? box->maxY : box->minY) > 0;
}
inline bool CornerInsideAY(const StripView& s, const StripPolygon* box) {
  // For Y the roles swap: maxY is fixed and the column is picked to make the dyA term smallest.
  return s.SA(s.dyA > 0 ? box->maxX : box->minX, box->maxY) < 0;
}
inline bool CornerInsideBY(const StripView& s, const StripPolygon* box) {
  return s.SB(s.dyB > 0 ? box->minX : box->maxX, box->minY) > 0;
}
}  // namespace

uint8_t BoxSideXEdgeA(const StripPolygon* box, const BeamStrip* strip) {
  StripView s(strip);
  // Cheap range test before the cross product; a box that just touches lo is already beyond. The X
  // checks compare lo and hi with x and the Y checks with y, so the strip's range must lie on the
  // matching axis.
  if (box->maxX <= s.lo) return kSideBeyondA;
  return CornerInsideAX(s, box) ? kSideInStrip : kSideBeyondA;
}

uint8_t BoxSideXEdgeB(const StripPolygon* box, const BeamStrip* strip) {
  StripView s(strip);
  if (box->minX >= s.hi) return kSideBeyondB;
  return CornerInsideBX(s, box) ? kSideInStrip : kSideBeyondB;
}

uint8_t BoxSideX(const StripPolygon* box, const BeamStrip* strip) {
  StripView s(strip);
  if (box->maxX <= s.lo) return kSideBeyondA;
  if (box->minX >= s.hi) return kSideBeyondB;
  // Edge A has priority: a box that fails both corner tests is reported as beyond A.
  if (!CornerInsideAX(s, box)) return kSideBeyondA;
  return CornerInsideBX(s, box) ? kSideInStrip : kSideBeyondB;
}

uint8_t BoxSideYEdgeA(const StripPolygon* box, const BeamStrip* strip) {
  StripView s(strip);
  if (box->maxY <= s.lo) return kSideBeyondA;
  return CornerInsideAY(s, box) ? kSideInStrip : kSideBeyondA;
}

uint8_t BoxSideYEdgeB(const StripPolygon* box, const BeamStrip* strip) {
  StripView s(strip);
  if (box->minY >= s.hi) return kSideBeyondB;
  return CornerInsideBY(s, box) ? kSideInStrip : kSideBeyondB;
}

uint8_t BoxSideY(const StripPolygon* box, const BeamStrip* strip) {
  StripView s(strip);
  if (box->maxY <= s.lo) return kSideBeyondA;
  if (box->minY >= s.hi) return kSideBeyondB;
  if (!CornerInsideAY(s, box)) return kSideBeyondA;
  return CornerInsideBY(s, box) ? kSideInStrip : kSideBeyondB;
}

// Near rows: for edge A the minimum y when dxA < 0, else the maximum y; for edge B the maximum y
// when dxB < 0, else the minimum y. The far row is the other one.
int16_t BoxStripOverlapX(const StripPolygon* box, const BeamStrip* strip, int16_t* depth) {
  StripView s(strip);
  int32_t nearA = s.dxA < 0 ? box->minY : box->maxY, farA = s.dxA < 0 ? box->maxY : box->minY;
  int32_t nearB = s.dxB < 0 ? box->maxY : box->minY, farB = s.dxB < 0 ? box->minY : box->maxY;
  int32_t a = box->minX - s.XA(nearA);
  int32_t b = box->maxX - s.XB(nearB);
  // The box sticks out past edge A but not past B. For x 10 to 40 and vertical edges at 25 and 60,
  // a is -15 and b is -20; depth gets -15, the smaller shift, which would bring edge A to 10. The
  // return is 25 - 40 = -15, negative while the box still reaches over the edge.
  if (a <= 0 && b < 0) {
    *depth = R16(a > b ? a : b);
    return R16(s.XA(farA) - box->maxX);
  }
  // The mirror case past edge B: a box from 50 to 80 with the same edges gives a 25 and b 20, so
  // depth is 20 and the return 50 - 60 = -10. A box inside both edges, or past both, falls through
  // to 0.
  if (a > 0 && b > 0) {
    *depth = R16(a < b ? a : b);
    return R16(box->minX - s.XB(farB));
  }
  *depth = 0;
  return 0;
}

int16_t BoxStripOverlapXEdgeA(const StripPolygon* box, const BeamStrip* strip, int16_t* depth) {
  StripView s(strip);
  int32_t nearA = s.dxA < 0 ? box->minY : box->maxY, farA = s.dxA < 0 ? box->maxY : box->minY;
  int32_t a = box->minX - s.XA(nearA);
  // Strict, unlike the two-edge form: a box side exactly on edge A returns 0 here, not the far-row
  // distance.
  if (a < 0) {
    *depth = R16(a);
    return R16(s.XA(farA) - box->maxX);
  }
  *depth = 0;
  return 0;
}

int16_t BoxStripOverlapXEdgeB(const StripPolygon* box, const BeamStrip* strip, int16_t* depth) {
  StripView s(strip);
  int32_t nearB = s.dxB < 0 ? box->maxY : box->minY, farB = s.dxB < 0 ? box->minY : box->maxY;
  int32_t b = box->maxX - s.XB(nearB);
  if (b > 0) {
    *depth = R16(b);
    return R16(box->minX - s.XB(farB));
  }
  *depth = 0;
  return 0;
}

// Near columns: for edge A the maximum x when dyA < 0, else the minimum x; for edge B the
// minimum x when dyB < 0, else the maximum x.
int16_t BoxStripOverlapY(const StripPolygon* box, const BeamStrip* strip, int16_t* depth) {
  StripView s(strip);
  int32_t nearA = s.dyA < 0 ? box->maxX : box->minX, farA = s.dyA < 0 ? box->minX : box->maxX;
  int32_t nearB = s.dyB < 0 ? box->minX : box->maxX, farB = s.dyB < 0 ? box->maxX : box->minX;
  // With a1 at (0, 10), dxA -100, dyA -20 and a box of x 0 to 50, y 5 to 30, the near column 50
  // puts edge A at 20, so a is -15. If edge B also lies below the box's maxY side, the far column
  // 0 gives 10 - 30 = -20 as the return.
  int32_t a = box->minY - s.YA(nearA);
  int32_t b = box->maxY - s.YB(nearB);
  if (a <= 0 && b < 0) {
    *depth = R16(a > b ? a : b);
    return R16(s.YA(farA) - box->maxY);
  }
  if (a > 0 && b > 0) {
    *depth = R16(a < b ? a : b);
    return R16(box->minY - s.YB(farB));
  }
  *depth = 0;
  return 0;
}

int16_t BoxStripOverlapYEdgeA(const StripPolygon* box, const BeamStrip* strip, int16_t* depth) {
  StripView s(strip);
  int32_t nearA = s.dyA < 0 ? box->maxX : box->minX, farA = s.dyA < 0 ? box->minX : box->maxX;
  int32_t a = box->minY - s.YA(nearA);
  if (a < 0) {
    *depth = R16(a);
    return R16(s.YA(farA) - box->maxY);
  }
  *depth = 0;
  return 0;
}

int16_t BoxStripOverlapYEdgeB(const StripPolygon* box, const BeamStrip* strip, int16_t* depth) {
  StripView s(strip);
  int32_t c = s.dyB < 0 ? box->maxX : box->minX;
  int32_t b = box->maxY - s.YB(c);
  if (b > 0) {
    *depth = R16(b);
    return R16(box->minY - s.YB(c));
  }
  *depth = 0;
  return 0;
}

}  // namespace nuvix
