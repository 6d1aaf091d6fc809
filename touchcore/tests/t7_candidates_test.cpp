// Candidates of core type 7 on hand-made Shadows: ghost removal of two touches' four
// crossings, a corner finger's crossing with a boundary Shadow, and the pull of a point near the
// area limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <vector>

#include "touchcore/t7/t7_frame.h"
#include "touchcore/tests/strip_test_support.h"
#include "touchcore/tests/t7_support.h"

namespace nuvix {
namespace {

using t7::Candidate;
using t7::Shadow;

struct Cands {
  t7test::Rig7 rig{t7test::Generate("t7-4edge").blob};
  uint32_t created = rig.Create();
  CTouchCoreT7& c = *rig.Core();
  Shadow shadows[4] = {};  // a1, a2 on one line, b1, b2 on the other

  Cands() {
    for (Shadow& s : shadows) s.flags = 1;
    shadows[2].flags = shadows[3].flags = 4;
  }
  Candidate* Cross(Shadow& a, Shadow& b, uint8_t links) {
    Candidate* k = c.NewCandidatePair(a, b);
    k->polygon = NewPolygon(4, c.arena);
    k->links = links;
    k->next = c.candidates;
    c.candidates = k;
    return k;
  }
};

TEST(T7Candidates, PointBoxesStayBetweenTheFrameEdges) {
  // Two strips crossing at a small angle, or a strip lengthened past the edges, reach beyond
  // the frame where no beam runs: the point is taken from the part between the edges and
  // sides, while the candidate keeps its polygon.
  for (const char* profile : {"t7-2edge", "t7-3edge", "t7-4edge"}) {
    SCOPED_TRACE(profile);
    t7test::Rig7 rig{t7test::Generate(profile).blob};
    ASSERT_EQ(rig.Create(), 0u);
    CTouchCoreT7& c = *rig.Core();
    const int x0 = std::min(c.header.outerXMax, c.header.outerXMin),
              x1 = std::max(c.header.outerXMax, c.header.outerXMin);
    const int y0 = std::min(c.header.outerYMin, c.header.outerYMax),
              y1 = std::max(c.header.outerYMin, c.header.outerYMax);
    ASSERT_LT(x0, x1);
    ASSERT_LT(y0, y1);
    int16_t bx0, by0, bx1, by1;
    Candidate k{};
    k.polygon = striptest::MakePolygon(
        c.arena, {{100, y0 - 3000}, {200, y0 - 3000}, {260, y1 + 3000}, {160, y1 + 3000}});
    ASSERT_NE(k.polygon, nullptr);
    StripPolygon* whole = k.polygon;
    ASSERT_TRUE(c.ConfinedBox(k, &bx0, &by0, &bx1, &by1));
    EXPECT_EQ(k.polygon, whole);
    EXPECT_EQ(k.polygon->minY, y0 - 3000);
    EXPECT_GE(by0, y0);
    EXPECT_LE(by1, y1);
    EXPECT_GT(by1 - by0, (y1 - y0) * 9 / 10);
    EXPECT_GE(bx0, 100);
    EXPECT_LE(bx1, 260);
    EXPECT_FALSE(c.BeyondFrame(*k.polygon));
    // Past a side as well.
    Candidate w{};
    w.polygon = striptest::MakePolygon(c.arena, {{x1 - 50, 0}, {x1 + 400, 0}, {x1 + 400, 90}, {x1 - 50, 90}});
    ASSERT_TRUE(c.ConfinedBox(w, &bx0, &by0, &bx1, &by1));
    EXPECT_LE(bx1, x1);
    EXPECT_GE(bx1, x1 - 1);
    // Wholly beyond an edge: nothing is left.
    Candidate out{};
    out.polygon =
        striptest::MakePolygon(c.arena, {{100, y1 + 50}, {200, y1 + 50}, {200, y1 + 150}, {100, y1 + 150}});
    EXPECT_TRUE(c.BeyondFrame(*out.polygon));
    EXPECT_FALSE(c.ConfinedBox(out, &bx0, &by0, &bx1, &by1));
    // Inside: its own box.
    Candidate in{};
    in.polygon = striptest::MakePolygon(c.arena, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    ASSERT_TRUE(c.ConfinedBox(in, &bx0, &by0, &bx1, &by1));
    EXPECT_EQ(bx0, 0);
    EXPECT_EQ(by0, 0);
    EXPECT_EQ(bx1, 100);
    EXPECT_EQ(by1, 100);
  }
}

TEST(T7Candidates, TwoTouchesLoseTheirGhosts) {
  Cands t;
  ASSERT_EQ(t.created, 0u);
  Shadow &a1 = t.shadows[0], &a2 = t.shadows[1], &b1 = t.shadows[2], &b2 = t.shadows[3];
  t.Cross(a1, b2, 0);  // a ghost, linked to no Track
  Candidate* real1 = t.Cross(a1, b1, 1);
  t.Cross(a2, b1, 0);  // the other ghost
  Candidate* real2 = t.Cross(a2, b2, 1);
  t.c.chainedGroup1 = t.c.chainedGroup2 = 1;
  t.c.RemoveGhosts();
  std::vector<Candidate*> left;
  for (Candidate* k = t.c.candidates; k; k = k->next) left.push_back(k);
  EXPECT_EQ(left, (std::vector<Candidate*>{real2, real1}));
  for (Candidate* k : {real1, real2}) {
    EXPECT_EQ(k->exclusiveShadows, 2) << "both Shadows its own once the ghosts are gone";
    EXPECT_EQ(k->axisFlags, 0) << "a reliable own inner Shadow in both directions";
  }
  for (const Shadow& s : t.shadows) EXPECT_EQ(s.useCount, 1);
}

// A finger in a top corner of a frame of one line group: the line across x sees it, the slanted
// line that starts beyond it holds only its start-boundary Shadow, whose outer side (the area
// limit) runs parallel to the beams across x. The pair still gives one candidate there.
TEST(T7Candidates, CornerFingerCrossesABoundaryShadow) {
  t7test::Rig7 rig{t7test::Generate("t7-3edge").blob};
  ASSERT_EQ(rig.Create(), 0u);
  CTouchCoreT7& c = *rig.Core();
  t7::ScanLine *across = nullptr, *slanted = nullptr;
  for (t7::ScanLine* l = c.group1Lines; l; l = l->nextInGroup) {
    if (l->kind == 1 && !across) across = l;
    if (l->kind == 2 && !slanted) slanted = l;
  }
  ASSERT_TRUE(across && slanted);
  const int16_t x0 = c.header.rowXMin;
  Shadow finger{};
  finger.start = finger.farStart = int16_t(x0 + 27);
  finger.end = finger.farEnd = int16_t(x0 + 203);
  finger.flags = 1;
  Shadow open{};
  open.start = int16_t(x0 + 512);
  open.end = int16_t(x0 + 608);
  open.farStart = x0;
  open.farEnd = int16_t(x0 + 96);
  open.flags = 0x52;  // kind 2, unreliable, at the line's start, no beams
  across->firstShadow = &finger;
  across->shadowCount = 1;
  slanted->firstShadow = &open;
  slanted->shadowCount = 1;
  slanted->startWidenCopy = 0;
  c.candidates = nullptr;
  ResetStripFrame(c.strip);
  c.CandidatesFromLinePair(*across, *slanted);
  ASSERT_NE(c.candidates, nullptr) << "the corner finger's crossing";
  EXPECT_EQ(c.candidates->next, nullptr);
  const StripPolygon& p = *c.candidates->polygon;
  EXPECT_GE(p.minX, finger.start - 1);
  EXPECT_LE(p.maxX, finger.end + 1);
  EXPECT_EQ(finger.useCount, 1);
  EXPECT_EQ(open.useCount, 1);
}

TEST(T7Candidates, PointsNearTheAreaLimitArePulledOutwards) {
  Cands t;
  const CTouchCoreT7& c = t.c;
  const int P = c.header.beamPitch;
  struct Case {
    const char* what;
    int lo, hi;
    int want;  // -1: the rule's own bound
  };
  const int a0 = c.header.rowXMin, i0 = c.innerMinX;
  const Case cases[] = {
      {"inside the inner window: unchanged", i0 + 10, i0 + 50, 77},
      {"box over the area limit: a third from its outer edge", a0 - 30, a0 + 3 * P, -1},
  };
  for (const Case& k : cases) {
    int16_t x = 77;
    c.EdgePull(x, k.lo, k.hi, c.header.rowXMin, c.header.rowXMax, c.innerMinX, c.innerMaxX);
    if (k.want >= 0) {
      EXPECT_EQ(x, k.want) << k.what;
    } else {
      const int third = (k.hi + 2 * k.lo) / 3;
      EXPECT_EQ(x, std::max(third, (k.lo + k.hi - P) / 2)) << k.what;
      EXPECT_LE(x, (k.lo + k.hi) / 2) << "in the outer half";
      EXPECT_GE(x, (k.lo + k.hi - P) / 2) << "within half a pitch of it";
    }
  }
  // Between the area limit and the inner window the pull grows with the depth.
  int16_t shallow = 0, deep = 0;
  c.EdgePull(shallow, i0 - 2, i0 + 2 * P, c.header.rowXMin, c.header.rowXMax, c.innerMinX, c.innerMaxX);
  c.EdgePull(deep, a0 + 1, a0 + 1 + 2 * P + (i0 - a0 - 1), c.header.rowXMin, c.header.rowXMax, c.innerMinX,
             c.innerMaxX);
  EXPECT_LT(deep - (a0 + 1), (2 * P + (i0 - a0 - 1)) / 2) << "pulled below the box centre";
  EXPECT_LE(shallow, (i0 - 2 + i0 + 2 * P) / 2);
}

}  // namespace
}  // namespace nuvix
