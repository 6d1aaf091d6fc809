// The flat clip routines must give what the arena routines give, vertex for vertex in ring
// order, with the same box and area: chains of random crossings and clips, with strips narrow
// and wide, steep and shallow, and coordinates close enough that points merge and vertices lie
// on the cutting lines.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "touchcore/geometry/strip_flat.h"
#include "touchcore/tests/strip_test_support.h"

namespace nuvix {
namespace {

using striptest::Arena;
using striptest::RandomStrip;
using striptest::Ring;
using striptest::Vertices;
using striptest::XStrip;
using striptest::YStrip;

Ring FlatRing(const FlatPolygon& p) {
  Ring r;
  for (int i = 0; i < p.n; ++i) r.emplace_back(p.x[i], p.y[i]);
  return r;
}

// Empty when both say the same.
std::string Differ(const StripPolygon* a, FlatResult got, const FlatPolygon& f) {
  if (got == FlatResult::kTooMany) return "";
  if (!a) return got == FlatResult::kNone ? "" : "arena none, flat a polygon";
  if (got == FlatResult::kNone) return "arena a polygon, flat none";
  if (Vertices(a) != FlatRing(f)) return "rings differ";
  if (a->minX != f.minX || a->minY != f.minY || a->maxX != f.maxX || a->maxY != f.maxY) return "boxes differ";
  if (PolygonArea(a) != FlatPolygonArea(f)) return "areas differ";
  return "";
}

TEST(StripFlat, ClipsAndCrossingsMatchTheArenaRoutines) {
  Arena k(1 << 20);
  std::mt19937 rng(1234);
  int compared = 0, cut = 0;
  for (int round = 0; round < 4000; ++round) {
    k.arena->RewindScratch();
    const int span = round % 3 == 0 ? 60 : round % 3 == 1 ? 400 : 3000;
    const BeamStrip sx = RandomStrip(rng, true, span), sy = RandomStrip(rng, false, span);
    const BeamStrip sx2 = RandomStrip(rng, true, span);
    StripPolygon* start = nullptr;
    FlatPolygon flat;
    FlatResult got;
    if (round % 2) {
      start = StripCrossing(&sx, &sy, k.ctx);
      got = FlatStripCrossing(&sx, &sy, &flat);
    } else {
      start = ClipStripByStrip(&sx, &sx2, k.ctx);
      got = FlatClipStripByStrip(&sx, &sx2, &flat);
    }
    ASSERT_EQ(Differ(start, got, flat), "") << "round " << round << " first polygon";
    if (!start || got != FlatResult::kPolygon) continue;
    ++compared;
    const StripPolygon* p = start;
    for (int step = 0; step < 6 && p; ++step) {
      const BeamStrip s = RandomStrip(rng, rng() % 2 == 0, span);
      StripPolygon* next = nullptr;
      FlatPolygon out;
      switch (rng() % 3) {
        case 0:
          next = ClipPolygonToStrip(&s, p, k.ctx);
          got = FlatClipPolygonToStrip(&s, flat, &out);
          break;
        case 1:
          next = ClipPolygonByEdgeA(&s, p, k.ctx);
          got = FlatClipPolygonByEdgeA(&s, flat, &out);
          break;
        default:
          next = ClipPolygonByEdgeB(&s, p, k.ctx);
          got = FlatClipPolygonByEdgeB(&s, flat, &out);
          break;
      }
      ASSERT_EQ(Differ(next, got, out), "") << "round " << round << " step " << step;
      if (!next || got != FlatResult::kPolygon) break;
      if (Vertices(next) != Vertices(p)) ++cut;
      p = next;
      flat = out;
    }
  }
  // The chains are not all trivial.
  EXPECT_GT(compared, 1000);
  EXPECT_GT(cut, 1000);
}

TEST(StripFlat, FromAnArenaPolygonKeepsItsRingOrderAndBox) {
  Arena k;
  const StripPolygon* p = striptest::MakePolygon(k.arena, {{0, 0}, {100, 0}, {100, 50}, {0, 50}});
  FlatPolygon f;
  ASSERT_TRUE(FlatFrom(p, &f));
  EXPECT_EQ(FlatRing(f), Vertices(p));
  EXPECT_EQ(FlatPolygonArea(f), PolygonArea(p));
  const StripPolygon box = FlatBox(f);
  EXPECT_EQ(box.minX, 0);
  EXPECT_EQ(box.maxY, 50);
  EXPECT_EQ(box.ring, nullptr);
}

}  // namespace
}  // namespace nuvix
