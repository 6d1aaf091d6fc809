// The intersection of two convex polygons.
#include <gtest/gtest.h>

#include <random>

#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/tests/strip_test_support.h"

namespace nuvix {
namespace {

using namespace striptest;

Ring Square(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

TEST(IntersectPolygons, Cases) {
  Arena t;
  CoreArena* a = t.arena;
  struct Case {
    const char* what;
    Ring a, b;
    bool some;
    Ring expect;  // empty: any valid result
  };
  const Case cases[] = {
      {"corner overlap", Square(0, 0, 100, 100), Square(50, 50, 150, 150), true, Square(50, 50, 100, 100)},
      {"boxes one unit apart", Square(0, 0, 100, 100), Square(101, 0, 200, 100), false, {}},
      {"boxes touching along x", Square(0, 0, 100, 100), Square(100, 0, 200, 100), false, {}},
      {"a inside b", Square(40, 40, 60, 60), Square(0, 0, 100, 100), true, Square(40, 40, 60, 60)},
      {"b inside a", Square(0, 0, 100, 100), Square(40, 40, 60, 60), true, Square(40, 40, 60, 60)},
      {"diamond inside square",
       {{50, 20}, {80, 50}, {50, 80}, {20, 50}},
       Square(0, 0, 100, 100),
       true,
       {{50, 20}, {80, 50}, {50, 80}, {20, 50}}},
      {"square inside diamond",
       Square(40, 40, 60, 60),
       {{50, 0}, {100, 50}, {50, 100}, {0, 50}},
       true,
       Square(40, 40, 60, 60)},
      {"disjoint triangles with overlapping boxes",
       {{0, 0}, {100, 0}, {0, 100}},
       {{100, 100}, {30, 100}, {100, 30}},
       false,
       {}},
      {"strip across a square", Square(0, 0, 100, 100), Square(-50, 40, 150, 60), true,
       Square(0, 40, 100, 60)},
  };
  for (const Case& c : cases) {
    a->FrameReset(false);
    StripPolygon* pa = MakePolygon(a, c.a);
    StripPolygon* pb = MakePolygon(a, c.b);
    StripPolygon* r = IntersectPolygons(pa, pb, t.ctx);
    EXPECT_EQ(r != nullptr, c.some) << c.what;
    if (!r) continue;
    EXPECT_TRUE(Valid(r)) << c.what;
    if (!c.expect.empty()) {
      EXPECT_TRUE(SameRing(Vertices(r), c.expect)) << c.what;
    }
    EXPECT_TRUE(SameRing(Vertices(pa), c.a)) << c.what;  // inputs unchanged
    EXPECT_TRUE(SameRing(Vertices(pb), c.b)) << c.what;
  }
}

// Random convex pairs against a double-precision clip: the area agrees within a slack
// proportional to the perimeters, either argument order gives the same area, A with itself gives
// A, and a shrunk copy nested inside gives that copy.
TEST(IntersectPolygons, MatchesReferenceAndIsSymmetric) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> c(-200, 200), rad(30, 300), n(3, 9);
  Arena t(1 << 20);
  CoreArena* a = t.arena;
  int overlapping = 0;
  for (int i = 0; i < 4000; ++i) {
    a->FrameReset(false);
    Ring ra = RandomConvex(rng, c(rng), c(rng), rad(rng), rad(rng), n(rng));
    Ring rb = RandomConvex(rng, c(rng), c(rng), rad(rng), rad(rng), n(rng));
    StripPolygon* pa = MakePolygon(a, ra);
    StripPolygon* pb = MakePolygon(a, rb);
    double ref = AreaOf(ClipReference(ra, rb));
    double slack = 2 * (Perimeter(ra) + Perimeter(rb)) + 16;
    StripPolygon* ab = IntersectPolygons(pa, pb, t.ctx);
    StripPolygon* ba = IntersectPolygons(pb, pa, t.ctx);
    double areaAB = ab ? PolygonArea(ab) : 0, areaBA = ba ? PolygonArea(ba) : 0;
    if (ab) {
      ASSERT_TRUE(Valid(ab)) << i;
    }
    if (ba) {
      ASSERT_TRUE(Valid(ba)) << i;
    }
    ASSERT_NEAR(areaAB, ref, slack) << i;
    ASSERT_NEAR(areaBA, ref, slack) << i;
    ASSERT_NEAR(areaAB, areaBA, slack) << i;
    if (ref > slack) ++overlapping;
    if (ab) {
      // Nothing of the result lies outside either input's box.
      EXPECT_GE(ab->minX, std::max(pa->minX, pb->minX) - 1);
      EXPECT_LE(ab->maxX, std::min(pa->maxX, pb->maxX) + 1);
    }

    StripPolygon* aa = IntersectPolygons(pa, pa, t.ctx);
    ASSERT_TRUE(Valid(aa)) << i;
    EXPECT_TRUE(SameRing(Vertices(aa), ra)) << i;

    Ring inner;
    int cx = (pa->minX + pa->maxX) / 2, cy = (pa->minY + pa->maxY) / 2;
    for (const Pt& p : ra) inner.emplace_back(cx + (p.first - cx) / 3, cy + (p.second - cy) / 3);
    StripPolygon* pi = MakePolygon(a, inner);
    if (!Valid(pi)) continue;  // too small after shrinking
    for (bool swap : {false, true}) {
      StripPolygon* r = swap ? IntersectPolygons(pi, pa, t.ctx) : IntersectPolygons(pa, pi, t.ctx);
      ASSERT_TRUE(Valid(r)) << i << " swap " << swap;
      EXPECT_TRUE(SameRing(Vertices(r), inner)) << i << " swap " << swap;
    }
  }
  EXPECT_GT(overlapping, 1000);
}

// The edge cycle of the second polygon is cached by its address; a polygon built at the same
// address after the arena was rewound must not see the old cycle.
TEST(IntersectPolygons, EdgeCacheDoesNotOutliveARewind) {
  Arena t;
  CoreArena* a = t.arena;
  for (int rewind = 0; rewind < 3; ++rewind) {
    a->FrameReset(false);
    StripPolygon* b1 = MakePolygon(a, Square(0, 0, 100, 100));
    StripPolygon* q = MakePolygon(a, Square(50, 50, 150, 150));
    ASSERT_NE(IntersectPolygons(q, b1, t.ctx), nullptr);
    switch (rewind) {
      case 0:
        a->FrameReset(false);
        break;
      case 1:
        a->RewindScratch();
        break;
      case 2:
        a->Reset();
        break;
    }
    // Same records, same address, another shape.
    StripPolygon* b2 = MakePolygon(a, Square(200, 200, 300, 300));
    ASSERT_EQ(b2, b1);
    StripPolygon* q2 = MakePolygon(a, Square(250, 250, 350, 350));
    StripPolygon* r = IntersectPolygons(q2, b2, t.ctx);
    ASSERT_TRUE(Valid(r)) << rewind;
    EXPECT_TRUE(SameRing(Vertices(r), Square(250, 250, 300, 300))) << rewind;
  }
  // Without a rewind: a polygon changed in place is not matched to its old cycle either.
  a->FrameReset(false);
  StripPolygon* b = MakePolygon(a, Square(0, 0, 100, 100));
  StripPolygon* q = MakePolygon(a, Square(50, 50, 150, 150));
  ASSERT_NE(IntersectPolygons(q, b, t.ctx), nullptr);
  for (VertexNode* v = b->ring;; v = v->next) {
    v->x = int16_t(v->x + 20);
    if (v->next == b->ring) break;
  }
  RecomputePolygonBox(b);
  StripPolygon* r = IntersectPolygons(q, b, t.ctx);
  ASSERT_TRUE(Valid(r));
  EXPECT_TRUE(SameRing(Vertices(r), Square(50, 50, 120, 100)));
  // And a repeated call with an unchanged polygon reuses the cycle (no new records).
  std::size_t before = Available(a);
  ASSERT_NE(IntersectPolygons(q, b, t.ctx), nullptr);
  std::size_t used = before - Available(a);
  ReleasePolygon(IntersectPolygons(q, b, t.ctx), a);
  EXPECT_EQ(before - Available(a), used);
}

}  // namespace
}  // namespace nuvix
