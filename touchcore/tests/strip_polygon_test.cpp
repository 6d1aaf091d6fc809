// Polygons: construction, area, point tests, and cutting by lines and strip edges.
#include <gtest/gtest.h>

#include <random>

#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/tests/strip_test_support.h"

namespace nuvix {
namespace {

using namespace striptest;

TEST(StripPolygon, AppendMergesWithinManhattanFour) {
  Arena t;
  StripPolygon* p = NewPolygon(1, t.arena);
  ASSERT_NE(p, nullptr);
  p->ring->x = 0;
  p->ring->y = 0;
  RecomputePolygonBox(p);
  EXPECT_EQ(AppendVertex(2, 2, p, t.arena), nullptr);   // distance 4 from the last
  EXPECT_NE(AppendVertex(3, 2, p, t.arena), nullptr);   // distance 5
  EXPECT_EQ(AppendVertex(1, -3, p, t.arena), nullptr);  // 4 from the first vertex
  EXPECT_NE(AppendVertex(20, -8, p, t.arena), nullptr);
  EXPECT_EQ(Vertices(p), (Ring{{0, 0}, {3, 2}, {20, -8}}));
  EXPECT_EQ(p->minX, 0);
  EXPECT_EQ(p->maxX, 20);
  EXPECT_EQ(p->minY, -8);
  EXPECT_EQ(p->maxY, 2);
}

TEST(StripPolygon, CopiesKeepShapeBoxAndStartAtTheRingVertex) {
  Arena t;
  StripPolygon* p = MakePolygon(t.arena, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  const int16_t rx = p->ring->x, ry = p->ring->y;
  for (bool low : {false, true}) {
    StripPolygon* c = low ? CopyPolygonLow(p, t.arena) : CopyPolygon(p, t.arena);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(low, t.arena->InLow(c));
    EXPECT_EQ(low, t.arena->InLow(c->ring));
    EXPECT_TRUE(SameRing(Vertices(c), Vertices(p)));
    EXPECT_EQ(c->ring->next->x, rx);
    EXPECT_EQ(c->ring->next->y, ry);
    EXPECT_EQ(c->maxX, 10);
    EXPECT_EQ(c->maxY, 10);
  }
}

TEST(StripPolygon, AreaHalvesEachTriangleBeforeSumming) {
  Arena t;
  struct Case {
    Ring r;
    uint32_t area;
  };
  const Case cases[] = {
      {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0},
      {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 100},
      {{{0, 0}, {3, 0}, {0, 3}}, 4},  // 9 / 2 truncated
      {{{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}, 100},
  };
  for (const Case& c : cases) EXPECT_EQ(PolygonArea(MakePolygon(t.arena, c.r)), c.area);
}

TEST(StripPolygon, PointInPolygon) {
  Arena t;
  StripPolygon* diamond = MakePolygon(t.arena, {{0, -10}, {10, 0}, {0, 10}, {-10, 0}});
  StripPolygon* square = MakePolygon(t.arena, {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}});
  struct Case {
    StripPolygon* p;
    int x, y;
    uint8_t result;
  };
  const Case cases[] = {
      {diamond, 0, 0, 1},  // vertices at the point's height on both sides
      {diamond, -3, 0, 1}, {diamond, 9, 0, 1},   {diamond, 10, 0, 2},  // a vertex
      {diamond, 5, 5, 2},                                              // on an edge
      {diamond, 0, 10, 2},                                             // top vertex
      {diamond, 0, 11, 0}, {diamond, -11, 0, 0}, {square, 0, 5, 2},    // on a horizontal edge
      {square, -5, -5, 2},                                             // a vertex
      {square, 0, 0, 1},   {square, -9, 5, 0},  // left of a horizontal edge at its height
      {square, -9, 0, 0},  {square, 6, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PointInPolygon(int16_t(c.x), int16_t(c.y), c.p), c.result) << c.x << "," << c.y;
  EXPECT_EQ(PointBoxDistance(8, -9, square), 3 + 4);
  EXPECT_EQ(PointBoxDistance(0, 0, square), 0);
}

TEST(StripClip, SquareCutByHorizontalLine) {
  Arena t;
  StripPolygon* sq = MakePolygon(t.arena, {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}});
  SetContextLine(t.ctx, PackPoint(0, 0), PackPoint(10, 0));
  EXPECT_EQ(ClassifyAgainstLine(sq, t.ctx), kClassCut);
  StripPolygon* c = ClipPolygonByLine(sq, t.ctx);
  ASSERT_TRUE(Valid(c));
  EXPECT_TRUE(SameRing(Vertices(c), Ring{{-5, 0}, {5, 0}, {5, 5}, {-5, 5}}));
  EXPECT_EQ(c->minY, 0);
  EXPECT_TRUE(SameRing(Vertices(sq), Ring{{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}));  // input kept

  StripPolygon* in = CopyPolygon(sq, t.arena);
  ClipPolygonByLineInPlace(&in, 1, t.ctx);
  ASSERT_TRUE(Valid(in));
  EXPECT_TRUE(SameRing(Vertices(in), Ring{{-5, 0}, {5, 0}, {5, 5}, {-5, 5}}));
}

TEST(StripClip, ClassifyTouchingAndBand) {
  Arena t;
  // Touches the line at one vertex, otherwise below it.
  StripPolygon* tri = MakePolygon(t.arena, {{-10, -20}, {10, -20}, {0, 0}});
  SetContextLine(t.ctx, PackPoint(-50, 0), PackPoint(50, 0));
  EXPECT_EQ(ClassifyAgainstLine(tri, t.ctx), kClassOutside);
  EXPECT_EQ(ClipPolygonByLine(tri, t.ctx), nullptr);
  // Reversed line: wholly inside, a copy.
  SetContextLine(t.ctx, PackPoint(50, 0), PackPoint(-50, 0));
  EXPECT_EQ(ClassifyAgainstLine(tri, t.ctx), kClassInside);
  StripPolygon* c = ClipPolygonByLine(tri, t.ctx);
  ASSERT_TRUE(Valid(c));
  EXPECT_TRUE(SameRing(Vertices(c), Vertices(tri)));
  // In place, outside: the polygon is given back and the pointer cleared.
  std::size_t before = Available(t.arena);
  StripPolygon* gone = CopyPolygon(tri, t.arena);
  SetContextLine(t.ctx, PackPoint(-50, 0), PackPoint(50, 0));
  ClipPolygonByLineInPlace(&gone, 0, t.ctx);
  EXPECT_EQ(gone, nullptr);
  EXPECT_EQ(Available(t.arena), before);
}

// Random convex polygons cut by random lines: every result is a proper polygon, no larger than
// the input, the same by copy and in place, and the cuts by a line and by its reverse partition
// the input's area.
TEST(StripClip, CutsAreProperAndPartitionTheArea) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> c(-300, 300), rad(40, 400), n(3, 9);
  Arena t(1 << 20);
  int cuts = 0;
  for (int i = 0; i < 3000; ++i) {
    t.arena->FrameReset(false);
    Ring r = RandomConvex(rng, c(rng), c(rng), rad(rng), rad(rng), n(rng));
    StripPolygon* p = MakePolygon(t.arena, r);
    ASSERT_TRUE(Valid(p)) << i;
    PackedPoint s = PackPoint(int16_t(c(rng)), int16_t(c(rng)));
    PackedPoint e = PackPoint(int16_t(c(rng)), int16_t(c(rng)));
    if (s == e) continue;
    SetContextLine(t.ctx, s, e);
    StripPolygon* pos = ClipPolygonByLine(p, t.ctx);
    bool cut = ClassifyAgainstLine(p, t.ctx) == kClassCut;
    StripPolygon* inPlace = CopyPolygon(p, t.arena);
    ClipPolygonByLineInPlace(&inPlace, 1, t.ctx);
    SetContextLine(t.ctx, e, s);
    StripPolygon* neg = ClipPolygonByLine(p, t.ctx);
    double total = PolygonArea(p);
    // Crossings are truncated toward zero (up to a unit off the true line) and near points
    // merge (up to 4 units): the area moves by at most about the perimeter.
    double slack = Perimeter(r) + 8;
    double a1 = pos ? PolygonArea(pos) : 0, a2 = neg ? PolygonArea(neg) : 0;
    if (pos) {
      ASSERT_TRUE(Valid(pos)) << i;
      EXPECT_LE(a1, total + slack);
    }
    if (neg) {
      ASSERT_TRUE(Valid(neg)) << i;
      EXPECT_LE(a2, total + slack);
    }
    EXPECT_NEAR(a1 + a2, total, slack) << i;
    EXPECT_EQ(pos == nullptr, inPlace == nullptr) << i;
    if (pos && inPlace) {
      ASSERT_TRUE(Valid(inPlace)) << i;
      // The two cuts merge a near crossing into different points (the crossing or the vertex),
      // and each fan truncates from its own first vertex.
      EXPECT_NEAR(double(PolygonArea(pos)), double(PolygonArea(inPlace)), slack) << i;
    }
    cuts += cut;
  }
  EXPECT_GT(cuts, 500);
}

TEST(StripBuild, StripPolygons) {
  Arena t;
  // An x-ordered strip from y 0 to 100, 20 wide: lengthened by a fifth at both ends.
  BeamStrip s = XStrip(0, 100, 40, 40, 60, 60);
  StripPolygon* p = BuildStripPolygon(&s, t.ctx);
  ASSERT_TRUE(Valid(p));
  EXPECT_TRUE(SameRing(Vertices(p), Ring{{40, 120}, {40, -20}, {60, -20}, {60, 120}}));

  // Edges A and B on the same beam in opposite directions: nothing.
  BeamStrip same = MakeStrip({0, 0}, {100, 0}, {100, 0}, {0, 0});
  EXPECT_EQ(BuildStripPolygon(&same, t.ctx), nullptr);

  // Edges that cross inside the strip: a triangle on the side where the strip is open.
  BeamStrip crossed = MakeStrip({0, 0}, {100, 0}, {100, 10}, {0, -10});
  StripPolygon* tri = BuildStripPolygon(&crossed, t.ctx);
  ASSERT_TRUE(Valid(tri));
  EXPECT_EQ(Vertices(tri).size(), 3u);
  EXPECT_GE(tri->minX, 50);

  // An inverted strip (B wholly outside A) is empty rather than a clockwise outline.
  BeamStrip inverted = MakeStrip({0, 0}, {100, 0}, {100, -10}, {0, -10});
  EXPECT_EQ(BuildStripPolygon(&inverted, t.ctx), nullptr);

  // Edge B meets edge A's lengthened start A0' = (-20, 0) with its end past it: the triangle
  // A1', A0', B0' comes out counter-clockwise, not in the order the corners are named.
  BeamStrip skew = MakeStrip({0, 0}, {100, 0}, {100, 12}, {-50, -3});
  StripPolygon* sk = BuildStripPolygon(&skew, t.ctx);
  ASSERT_TRUE(Valid(sk));
  EXPECT_TRUE(SameRing(Vertices(sk), Ring{{-20, 0}, {120, 0}, {130, 15}}));
}

TEST(StripBuild, ClipStripByStripAndStripCrossing) {
  Arena t;
  BeamStrip v = XStrip(0, 100, 40, 40, 60, 60);  // vertical band 40..60
  BeamStrip h = YStrip(0, 100, 30, 30, 50, 50);  // horizontal band 30..50
  StripPolygon* c = ClipStripByStrip(&h, &v, t.ctx);
  ASSERT_TRUE(Valid(c));
  EXPECT_TRUE(SameRing(Vertices(c), Ring{{40, 30}, {60, 30}, {60, 50}, {40, 50}}));
  EXPECT_EQ(c->minX, 40);
  EXPECT_EQ(c->maxY, 50);

  // StripCrossing: the four crossings of the edge lines, those on S's edge A first.
  StripPolygon* x = StripCrossing(&h, &v, t.ctx);
  ASSERT_TRUE(Valid(x));
  Ring r = Vertices(x);
  EXPECT_EQ(r, (Ring{{40, 30}, {60, 30}, {60, 50}, {40, 50}}));
  StripPolygon* y = StripCrossing(&v, &h, t.ctx);
  ASSERT_TRUE(Valid(y));
  EXPECT_TRUE(SameRing(Vertices(y), r));
  EXPECT_EQ(Vertices(y)[0].first, 40);  // v's edge A is x = 40

  // Slanted strips cross in a parallelogram of the same area as the exact one.
  BeamStrip sl = XStrip(0, 100, 20, 60, 40, 80);
  StripPolygon* q = StripCrossing(&h, &sl, t.ctx);
  ASSERT_TRUE(Valid(q));
  EXPECT_EQ(PolygonArea(q), 400u);

  // Strips of the same direction have parallel edges: no crossing, no division by zero.
  BeamStrip v2 = XStrip(0, 100, 50, 50, 70, 70);
  EXPECT_EQ(StripCrossing(&v, &v2, t.ctx), nullptr);
  // Disjoint parallel strips clip to nothing.
  BeamStrip far = XStrip(0, 100, 200, 200, 220, 220);
  EXPECT_EQ(ClipStripByStrip(&v, &far, t.ctx), nullptr);
  // The same strip clips its own lengthened polygon back to itself.
  StripPolygon* self = ClipStripByStrip(&h, &h, t.ctx);
  ASSERT_TRUE(Valid(self));
  EXPECT_EQ(self->minY, 30);
  EXPECT_EQ(self->maxY, 50);
}

using DRing = std::vector<std::pair<double, double>>;

// The part of r on the positive side of the line from (sx, sy) toward (ex, ey), in doubles.
DRing KeepLeft(const DRing& r, double sx, double sy, double ex, double ey) {
  DRing out;
  double dx = ex - sx, dy = ey - sy;
  auto side = [&](const std::pair<double, double>& p) { return (p.second - sy) * dx - (p.first - sx) * dy; };
  for (std::size_t j = 0; j < r.size(); ++j) {
    auto u = r[j], v = r[(j + 1) % r.size()];
    double su = side(u), sv = side(v);
    if (su >= 0) out.push_back(u);
    if ((su >= 0) != (sv >= 0)) {
      double t = su / (su - sv);
      out.emplace_back(u.first + t * (v.first - u.first), u.second + t * (v.second - u.second));
    }
  }
  return out;
}

// Shadow strips of random widths and slopes: the strip polygon, the cut of one strip by
// another and the crossing of their edge lines agree with the same shapes in doubles.
TEST(StripBuild, RandomStripPairsMatchReference) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> slope(-0.8, 0.8), width(12, 300), pos(500, 3500);
  Arena t(1 << 20);
  for (int i = 0; i < 3000; ++i) {
    t.arena->FrameReset(false);
    const int H = 4000;
    double kx = slope(rng), wx = width(rng), cx = pos(rng);
    auto xat = [&](double off, double y) { return int(std::lround(cx + off + kx * (y - H / 2))); };
    BeamStrip T = XStrip(0, H, xat(-wx / 2, 0), xat(-wx / 2, H), xat(wx / 2, 0), xat(wx / 2, H));
    double ky = slope(rng), wy = width(rng), cy = pos(rng);
    auto yat = [&](double off, double x) { return int(std::lround(cy + off + ky * (x - H / 2))); };
    BeamStrip S = YStrip(0, H, yat(-wy / 2, 0), yat(-wy / 2, H), yat(wy / 2, 0), yat(wy / 2, H));

    // T lengthened by a fifth at both ends, as the library does.
    auto corner = [&](int i) { return std::pair<double, double>(T.w[2 * i], T.w[2 * i + 1]); };
    auto a0 = corner(0), a1 = corner(1), b0 = corner(2), b1 = corner(3);
    auto lengthen = [](std::pair<double, double> p, std::pair<double, double> q, double sign) {
      return std::pair<double, double>(p.first + sign * std::trunc((q.first - p.first) / 5),
                                       p.second + sign * std::trunc((q.second - p.second) / 5));
    };
    DRing tq = {lengthen(a0, a1, -1), lengthen(a1, a0, -1), lengthen(b0, b1, -1), lengthen(b1, b0, -1)};
    double tArea = AreaOf(tq);

    StripPolygon* bp = BuildStripPolygon(&T, t.ctx);
    ASSERT_TRUE(Valid(bp)) << i;
    EXPECT_NEAR(double(PolygonArea(bp)), tArea, 4) << i;

    DRing cut = KeepLeft(tq, S.w[0], S.w[1], S.w[2], S.w[3]);
    cut = KeepLeft(cut, S.w[4], S.w[5], S.w[6], S.w[7]);
    double ref = AreaOf(cut);
    double slack = 2 * (2 * (wx + wy)) + 16;
    StripPolygon* c = ClipStripByStrip(&S, &T, t.ctx);
    if (c) {
      ASSERT_TRUE(Valid(c)) << i;
    }
    EXPECT_NEAR(c ? double(PolygonArea(c)) : 0.0, ref, slack) << i;

    // The edge lines of the two strips bound a parallelogram, wherever the lines meet.
    auto meet = [](const int16_t* p, const int16_t* q) {
      double dx1 = p[2] - p[0], dy1 = p[3] - p[1], dx2 = q[2] - q[0], dy2 = q[3] - q[1];
      double d = dx1 * dy2 - dy1 * dx2;
      double tt = ((q[0] - p[0]) * dy2 - (q[1] - p[1]) * dx2) / d;
      return std::pair<double, double>(p[0] + tt * dx1, p[1] + tt * dy1);
    };
    DRing para = {meet(&S.w[0], &T.w[0]), meet(&S.w[0], &T.w[4]), meet(&S.w[4], &T.w[4]),
                  meet(&S.w[4], &T.w[0])};
    StripPolygon* x = StripCrossing(&S, &T, t.ctx);
    ASSERT_TRUE(Valid(x)) << i;
    EXPECT_NEAR(double(PolygonArea(x)), std::fabs(AreaOf(para)), slack) << i;
    // Where the crossing lies within T's span, cutting T by S gives the same area.
    if (x->minY >= 0 && x->maxY <= H) {
      ASSERT_NE(c, nullptr) << i;
      EXPECT_NEAR(double(PolygonArea(x)), double(PolygonArea(c)), 2 * slack) << i;
    }
  }
}

TEST(StripClip, ToStripAndSingleEdges) {
  Arena t;
  StripPolygon* sq = MakePolygon(t.arena, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
  BeamStrip v = XStrip(-10, 110, 40, 40, 60, 60);
  StripPolygon* in = ClipPolygonToStrip(&v, sq, t.ctx);
  ASSERT_TRUE(Valid(in));
  EXPECT_TRUE(SameRing(Vertices(in), Ring{{40, 0}, {60, 0}, {60, 100}, {40, 100}}));
  StripPolygon* a = ClipPolygonByEdgeA(&v, sq, t.ctx);
  ASSERT_TRUE(Valid(a));
  EXPECT_EQ(a->minX, 40);
  EXPECT_EQ(a->maxX, 100);
  StripPolygon* b = ClipPolygonByEdgeB(&v, sq, t.ctx);
  ASSERT_TRUE(Valid(b));
  EXPECT_EQ(b->minX, 0);
  EXPECT_EQ(b->maxX, 60);
  BeamStrip out = XStrip(-10, 110, 140, 140, 160, 160);
  EXPECT_EQ(ClipPolygonToStrip(&out, sq, t.ctx), nullptr);
}

}  // namespace
}  // namespace nuvix
