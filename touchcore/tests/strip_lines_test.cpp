// Wide arithmetic, line crossings and the context-line helpers.
#include <gtest/gtest.h>

#include <random>

#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/tests/strip_test_support.h"

namespace nuvix {
namespace {

using I128 = __int128;

// The value is high * 65536 + low with the sign applied, so high 3 and low 5 read as 196613. 128
// bits hold it without overflow, which makes this the yardstick for the wide routines.
I128 Value(const WideValue& w) {
  I128 m = (I128(w.high) << 16) + w.low;
  return w.sign == kWideMinus ? -m : m;
}

WideValue Wide(uint32_t high, uint32_t low, uint32_t sign) { return WideValue{low, high, sign}; }

TEST(WideValue, EdgeCases) {
  WideValue w;
  // A zero product still carries the minus of its factor, so zero has two forms; compare wide
  // values through Value, not field by field.
  WideMul(0, -7, &w);
  EXPECT_EQ(w.low, 0u);
  EXPECT_EQ(w.high, 0u);
  EXPECT_EQ(w.sign, kWideMinus);

  WideValue a = Wide(0, 1234, kWidePlus), b = Wide(0, 1234, kWideMinus);
  // The sum lands in the second operand, b.
  WideAdd(&a, &b);
  EXPECT_EQ(Value(b), 0);

  // 65536 - 1 has to borrow from the high part: the result is high 0, low 65535, with the sign of
  // the larger magnitude.
  a = Wide(1, 0, kWidePlus);
  b = Wide(0, 1, kWideMinus);
  WideAdd(&a, &b);
  EXPECT_EQ(b.sign, kWidePlus);
  EXPECT_EQ(b.high, 0u);
  EXPECT_EQ(b.low, 65535u);

  struct Div {
    int32_t d;
    int32_t q;
  };
  // 196613 / 65537 is 3.00003: truncation gives 3.
  for (Div c : {Div{65536, 3}, Div{0x10001, 3}, Div{0x30000, 1}, Div{-2, -98306}, Div{-196614, 0}}) {
    // The dividend is 196613. Divided by -2 it gives -98306.5, which truncates toward zero to
    // -98306; divided by -196614 it gives a fraction just above -1, which becomes 0.
    WideValue v = Wide(3, 5, kWidePlus);
    int32_t q = 0;
    WideDiv(&v, c.d, &q);
    EXPECT_EQ(q, c.q) << c.d;
  }
  WideValue v = Wide(3, 5, kWidePlus);
  int32_t q = 99;
  WideDiv(&v, 0, &q);  // defined, no trap
  EXPECT_EQ(q, 0);
}

TEST(WideValue, MatchesInt128) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int32_t> coord(-0xFFFF, 0xFFFF);
  for (int i = 0; i < 20000; ++i) {
    // One factor spans 32 bits and the other stays within 65535 either way, so each product is
    // below 2^47 in size and the sum below 2^48.
    int32_t a = any(rng), b = coord(rng), c = any(rng), d = coord(rng);
    WideValue x, y;
    WideMul(a, b, &x);
    WideMul(c, d, &y);
    ASSERT_EQ(Value(x), I128(a) * b) << a << " " << b;
    WideAdd(&x, &y);
    I128 sum = I128(a) * b + I128(c) * d;
    ASSERT_EQ(Value(y), sum);
    int32_t div = any(rng);
    if (div == 0) continue;
    I128 quotient = sum / div;  // truncates toward zero
    // A quotient that does not fit int32_t is skipped, as the output could not hold it.
    if (quotient > INT32_MAX || quotient < INT32_MIN) continue;
    int32_t q;
    WideDiv(&y, div, &q);
    ASSERT_EQ(q, int32_t(quotient)) << int64_t(sum) << " / " << div;
  }
}

TEST(IntersectLines, Cases) {
  struct Case {
    int x1, y1, x2, y2, x3, y3, x4, y4;
    bool crosses;
    int x, y;
  };
  const Case cases[] = {
      {0, 0, 10, 0, 5, -5, 5, 5, true, 5, 0},      {0, 0, 4, 4, 0, 3, 3, 0, true, 1, 1},  // 1.5 truncated
      {0, 0, 10, 0, 0, 5, 10, 5, false, 0, 0},                                            // parallel
      {0, 0, 10, 10, 20, 20, 30, 30, false, 0, 0},                                        // the same line
      {3, 3, 3, 3, 0, 0, 10, 1, false, 0, 0},      // a line that is a point
      {0, 0, -4, -4, 0, -3, -3, 0, true, -1, -1},  // -1.5 truncated toward zero
      {0, 0, 1, 0, 0, 100, 1, 99, true, 100, 0},   // crossing far outside both segments
  };
  for (const Case& c : cases) {
    // A marker value: a call that finds no crossing must leave the output as it was.
    PackedPoint out = PackPoint(77, 77);
    bool r = IntersectLines(&out, PackPoint(c.x1, c.y1), PackPoint(c.x2, c.y2), PackPoint(c.x3, c.y3),
                            PackPoint(c.x4, c.y4));
    EXPECT_EQ(r, c.crosses) << c.x1 << "," << c.y1;
    if (c.crosses) {
      EXPECT_EQ(PointX(out), c.x);
      EXPECT_EQ(PointY(out), c.y);
    } else {
      EXPECT_EQ(out, PackPoint(77, 77));
    }
  }
}

// The crossing equals the exact quotient truncated toward zero, formed here another way
// (p1 + t d1 with t as a fraction), and does not depend on the order of points or lines.
TEST(IntersectLines, TruncatedExactAndSymmetric) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> c(-16000, 16000);
  int checked = 0;
  for (int i = 0; i < 20000; ++i) {
    int x1 = c(rng), y1 = c(rng), x2 = c(rng), y2 = c(rng), x3 = c(rng), y3 = c(rng), x4 = c(rng),
        y4 = c(rng);
    I128 dx1 = x2 - x1, dy1 = y2 - y1, dx2 = x4 - x3, dy2 = y4 - y3;
    I128 den = dx1 * dy2 - dy1 * dx2;
    PackedPoint p1 = PackPoint(x1, y1), p2 = PackPoint(x2, y2), p3 = PackPoint(x3, y3),
                p4 = PackPoint(x4, y4);
    PackedPoint out;
    if (den == 0) {
      EXPECT_FALSE(IntersectLines(&out, p1, p2, p3, p4));
      continue;
    }
    // Taking the cross product of p1 + t d1 = p3 + s d2 with d2 removes s and leaves t = tn / den.
    I128 tn = (I128(x3 - x1) * dy2 - I128(y3 - y1) * dx2);
    // The start goes over the same denominator so that one division truncates the whole
    // coordinate. Truncating the offset alone would differ: -1 plus 0.5 must give 0, not -1.
    I128 xs = (I128(x1) * den + tn * dx1) / den;
    I128 ys = (I128(y1) * den + tn * dy1) / den;
    ASSERT_TRUE(IntersectLines(&out, p1, p2, p3, p4));
    // The call still has to return true for a crossing outside the 16-bit range, but its
    // coordinates are not compared.
    if (xs < INT16_MIN || xs > INT16_MAX || ys < INT16_MIN || ys > INT16_MAX) continue;
    ++checked;
    ASSERT_EQ(PointX(out), int(xs));
    ASSERT_EQ(PointY(out), int(ys));
    for (auto [a, b, cc, d] : {std::tuple{p2, p1, p3, p4}, std::tuple{p1, p2, p4, p3},
                               std::tuple{p3, p4, p1, p2}, std::tuple{p4, p3, p2, p1}}) {
      PackedPoint o2;
      ASSERT_TRUE(IntersectLines(&o2, a, b, cc, d));
      ASSERT_EQ(o2, out);
    }
  }
  EXPECT_GT(checked, 1000);
}

TEST(ContextLine, AheadTiesAndDominantAxis) {
  striptest::Arena a;
  StripContext* ctx = a.ctx;
  // The coordinate along the longer axis decides, here x, so (5,0) and (5,9) tie in spite of their
  // y.
  SetContextLine(ctx, PackPoint(0, 0), PackPoint(10, 2));           // x dominant, positive
  EXPECT_TRUE(AheadOnLine(ctx, PackPoint(5, 0), PackPoint(5, 9)));  // tie: ahead
  EXPECT_FALSE(AheadOnLine(ctx, PackPoint(4, 0), PackPoint(5, 0)));
  // The same line turned round gives the opposite answer for the same pairs, ties included.
  SetContextLine(ctx, PackPoint(10, 2), PackPoint(0, 0));            // x dominant, negative
  EXPECT_FALSE(AheadOnLine(ctx, PackPoint(5, 0), PackPoint(5, 9)));  // tie: not ahead
  EXPECT_TRUE(AheadOnLine(ctx, PackPoint(4, 0), PackPoint(5, 0)));
  SetContextLine(ctx, PackPoint(0, 0), PackPoint(2, -10));  // y dominant, negative
  EXPECT_TRUE(AheadOnLine(ctx, PackPoint(0, -6), PackPoint(0, -5)));
  EXPECT_FALSE(AheadOnLine(ctx, PackPoint(0, -5), PackPoint(0, -5)));
}

TEST(ContextLine, CrossSegmentWithLine) {
  striptest::Arena a;
  StripContext* ctx = a.ctx;
  struct Case {
    int sx, sy, ex, ey;  // context segment
    int px, py, qx, qy;  // line
    int result, x, y;
  };
  // Result 0 is no crossing, 1 the start taken as on the line, 3 the end on the line, 2 a crossing
  // in between. For 1 the point reported is the start itself, (0,9), not moved onto the line. The
  // line's two points are at x -5 and -4, yet it is crossed at x 4, so it counts as unbounded.
  const Case cases[] = {
      // start within 9 of the line: 1, even though the end lies on it too
      // (the line's direction has length 1, so side values are distances)
      {0, 9, 10, 0, -5, 0, -4, 0, 1, 0, 9},    {0, -50, 10, 0, -5, 0, -4, 0, 3, 10, 0},  // end on the line
      {0, 50, 10, 150, -5, 0, -4, 0, 0, 0, 0},  // both on the positive side
      {4, -10, 4, 10, -5, 0, -4, 0, 2, 4, 0},   // a real crossing
      {0, 10, 10, -10, -5, 0, -4, 0, 2, 5, 0},
  };
  for (const Case& c : cases) {
    SetContextLine(ctx, PackPoint(c.sx, c.sy), PackPoint(c.ex, c.ey));
    uint8_t r = CrossSegmentWithLine(int16_t(c.px), int16_t(c.py), PackPoint(c.qx, c.qy), ctx);
    EXPECT_EQ(r, c.result) << c.sx << "," << c.sy;
    if (r) {
      EXPECT_EQ(ctx->crossX, c.x);
      EXPECT_EQ(ctx->crossY, c.y);
    }
  }
}

TEST(ContextLine, ParallelLinesGiveNoCrossing) {
  striptest::Arena a;
  StripContext* ctx = a.ctx;
  SetContextLine(ctx, PackPoint(3, 4), PackPoint(13, 4));
  EXPECT_FALSE(IntersectWithContextLine(0, 9, PackPoint(50, 9), ctx));
  // Without a crossing the point reads as the context line's start.
  EXPECT_EQ(ctx->crossX, 3);
  EXPECT_EQ(ctx->crossY, 4);
  EXPECT_TRUE(IntersectWithContextLine(6, -10, PackPoint(6, 10), ctx));
  EXPECT_EQ(ctx->crossX, 6);
  EXPECT_EQ(ctx->crossY, 4);
  // Level at y 20, so parallel to the context line at y 4: no record comes back.
  VertexNode from{0, 20, nullptr}, to{40, 20, nullptr};
  EXPECT_EQ(EdgeLineCrossing(&from, &to, ctx), nullptr);
  to = VertexNode{8, -20, nullptr};
  from = VertexNode{8, 20, nullptr};
  LineCrossing* c = EdgeLineCrossing(&from, &to, ctx);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->x, 8);
  EXPECT_EQ(c->y, 4);
  // The record names the vertex the edge starts from.
  EXPECT_EQ(c->vertex, &from);
}

}  // namespace
}  // namespace nuvix
