// Point resolution and tracking of core type 4 on hand-made regions: which pairs are crossed,
// which lonely regions stay, and the box gate of a young Track.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/t4/t4_points.h"
#include "touchcore/tests/t4_support.h"

namespace nuvix {
namespace {

using t4::TouchRegion;
using t4test::BuildBlob4;
using t4test::CTouchCoreT4;
using t4test::Rig4;

// Makes a four-corner polygon in the arena by walking the ring that NewPolygon supplies, from (x0,
// y0) along the y0 side and back along the y1 side. The closing assignment fills in the bounds and
// must hand the same ring back, since it replaces the whole struct and would otherwise lose the
// vertices.
StripPolygon* Box(CoreArena* arena, int x0, int y0, int x1, int y1) {
  StripPolygon* p = NewPolygon(4, arena);
  const int pts[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  VertexNode* v = p->ring;
  for (const auto& q : pts) {
    v->x = int16_t(q[0]);
    v->y = int16_t(q[1]);
    v = v->next;
  }
  *p = StripPolygon{int16_t(x0), int16_t(y0), int16_t(x1), int16_t(y1), p->ring};
  return p;
}

// Starts with no Shadow lines, Tracks or regions, so ResolvePoints works on just what a test puts
// in by hand. The core's beamLevels points into `levels`, which must not be resized after that.
struct PointRig {
  Rig4 rig;
  CTouchCoreT4* c = nullptr;
  // Region nodes keep pointers into this vector, so it is sized once and not grown. The weak
  // counts of the regions in one rig may add up to 16 at most.
  std::vector<LineShadow> shadows = std::vector<LineShadow>(16);
  size_t used = 0;
  std::vector<uint8_t> levels;

  PointRig() : rig(BuildBlob4().bytes) {
    EXPECT_EQ(rig.Create(), 0u);
    c = rig.Core();
    levels.assign(c->inputLength, 0);
    c->beamLevels = levels.data();
    c->arena->MarkLow();
    c->shadowLines1 = c->shadowLines2 = nullptr;
    c->trackList = nullptr;
    c->regionList1 = c->regionList2 = nullptr;
  }
  // A region with `weak` weak Shadows of its own.
  ShadowRegion* Region(bool group1, StripPolygon* p, int misses, int weak) {
    auto* r = new (c->arena->TakeScratch(ArenaKind::Record, sizeof(ShadowRegion))) ShadowRegion{};
    r->polygon = p;
    r->misses = uint8_t(misses);
    r->weakShadows = uint8_t(weak);
    // Each pass takes an unused Shadow, so no two regions share one and `weak` is also the number
    // the region holds alone.
    for (int i = 0; i < weak; ++i) {
      shadows[used] = LineShadow{};
      EXPECT_TRUE(AddShadowNode(r, &shadows[used++], c->arena));
    }
    // Binding the list head by reference lets one push-front serve both groups; the region added
    // last comes first.
    ShadowRegion*& list = group1 ? c->regionList1 : c->regionList2;
    r->next = list;
    list = r;
    return r;
  }
  int Outputs() const {
    int n = 0;
    for (const TouchRegion* t = c->candidateList; t; t = t->next) ++n;
    return n;
  }
};

// The two bands cross in a square around (400, 240): half width 20 gives 380..420 by 220..260.
// With one miss in the pair, two weak Shadows (1 + 1) are too few and three (2 + 1) are enough;
// without a miss, two suffice. The last case has four and no miss, so its width of 10 is what
// rejects it.
TEST(T4Points, WhichPairsAreCrossed) {
  struct Case {
    const char* name;
    int misses1, misses2, weak1, weak2, halfWidth;
    int outputs;
  } cases[] = {
      {"misses 1 and 0, two weak Shadows", 1, 0, 1, 1, 20, 0},
      {"misses 1 and 0, three weak Shadows", 1, 0, 2, 1, 20, 1},
      {"no misses", 0, 0, 1, 1, 20, 1},
      {"narrower than MinPieceWidth both ways", 0, 0, 2, 2, 5, 0},
  };
  for (const Case& k : cases) {
    PointRig r;
    CTouchCoreT4& c = *r.c;
    const int h = k.halfWidth;
    r.Region(true, Box(c.arena, 400 - h, 0, 400 + h, 480), k.misses1, k.weak1);
    r.Region(false, Box(c.arena, 0, 240 - h, 800, 240 + h), k.misses2, k.weak2);
    c.ResolvePoints();
    EXPECT_EQ(r.Outputs(), k.outputs) << k.name;
    if (k.outputs == 1) {
      const t4::TouchPointRecord* p = t4::PointOfRegion(c.candidateList);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->x, 400) << k.name;
      EXPECT_EQ(p->y, 240) << k.name;
      EXPECT_EQ(p->width, 2 * h) << k.name;
    }
  }
}

// KeepLonelyRegion answers 255 for keep and 0 for drop. The three boxes have the same size, so
// only their Shadows, misses and the Track decide.
TEST(T4Points, LonelyRegionStaysWithTwoOwnShadowsOrAPredictingTrack) {
  PointRig r;
  CTouchCoreT4& c = *r.c;
  ShadowRegion* two = r.Region(true, Box(c.arena, 380, 0, 420, 480), 0, 2);
  ShadowRegion* one = r.Region(true, Box(c.arena, 580, 0, 620, 480), 0, 1);
  ShadowRegion* missed = r.Region(true, Box(c.arena, 180, 0, 220, 480), 1, 3);
  EXPECT_EQ(c.KeepLonelyRegion(two), 255);
  EXPECT_EQ(c.KeepLonelyRegion(one), 0);
  EXPECT_EQ(c.KeepLonelyRegion(missed), 0);  // misses with at most 3 weak Shadows
  t4::Track t{};
  t.State() = 3;
  t.predX = 600;
  t.predY = 480;  // on the box's edge
  c.trackList = &t;
  EXPECT_EQ(c.KeepLonelyRegion(one), 255);
  // The prediction still lies on the box, so this shows that position alone does not keep a
  // region.
  t.State() = 2;
  EXPECT_EQ(c.KeepLonelyRegion(one), 0);
  // `t` is destroyed before the rig, so the core must not be left pointing at it.
  c.trackList = nullptr;
}

// Group 1: straight and +80 lines over 800 x 480; group 2: straight and +80 lines.
t4test::Spec4 TwoByTwo() {
  t4test::Spec4 s;
  s.edge2X = 800;
  // A slanted line starts at -80 and has two more beams than the straight one, so both edges stay
  // covered: 22 beams of 40 run from -80 to 800 on edge A and from 0 to 880 on edge B.
  auto slant = [](int group, uint8_t cls, int n, uint16_t first) {
    t4test::Line4 l = t4test::StraightLine(group, cls, n, 40, -80, first);
    for (auto& b : l.beams) {
      b.startB = int16_t(b.startB + 80);
      b.endB = int16_t(b.endB + 80);
    }
    return l;
  };
  // Beam indices run on from line to line: 0, 20, 42 and 54, and the last 14 beams end the count
  // at 68, the number given in boardItems.
  s.lines = {t4test::StraightLine(1, 1, 20, 40, 0, 0), slant(1, 0, 22, 20),
             t4test::StraightLine(2, 4, 12, 40, 0, 42), slant(2, 5, 14, 54)};
  s.boardItems = {68};
  return s;
}

TEST(T4Points, UnexplainedShadowsNeedMoreThanThreeOwnWeakShadows) {
  // A disc at (400, 240) that no region explains, seen by 1 or 2 lines of each group.
  struct Case {
    int lines1, lines2, outputs;
  } cases[] = {{1, 1, 0}, {2, 1, 0}, {1, 2, 0}, {2, 2, 1}};
  for (const Case& k : cases) {
    Rig4 rig(BuildBlob4(TwoByTwo()).bytes);
    ASSERT_EQ(rig.Create(), 0u);
    CTouchCoreT4& c = *rig.Core();
    std::vector<uint8_t> levels(c.inputLength, 0);
    c.beamLevels = levels.data();
    c.trackList = nullptr;
    c.regionList1 = c.regionList2 = nullptr;
    auto sh = [](int sa, int sb, int ea, int eb) {
      return LineShadow{int16_t(sa), int16_t(sb), int16_t(ea), int16_t(eb), 0, 0, 2, nullptr, 0};
    };
    // One Shadow per line, in the order of `lines` below. The slanted ones meet the straight ones
    // at the disc: halfway between the edges, 340 to 420 gives 380 and 380 to 460 gives 420, the
    // same span as the straight line. Group 2 gives 220..260 likewise.
    std::vector<LineShadow> s[4] = {{sh(380, 380, 420, 420)},
                                    {sh(340, 420, 380, 460)},
                                    {sh(220, 220, 260, 260)},
                                    {sh(180, 260, 220, 300)}};
    t4::ScanLine* lines[4] = {c.scanLines1, c.scanLines1->next, c.scanLines2, c.scanLines2->next};
    for (int i = 0; i < 4; ++i) {
      lines[i]->firstShadow = lines[i]->lastShadow = s[i].data();
      lines[i]->shadowCount = 1;
      lines[i]->activeNext = nullptr;
    }
    // Only lines linked through activeNext take part, so linking the second line or leaving it out
    // sets how many lines see the disc. Two and two give four weak Shadows, the first total above
    // three.
    c.shadowLines1 = lines[0];
    if (k.lines1 == 2) lines[0]->activeNext = lines[1];
    c.shadowLines2 = lines[2];
    if (k.lines2 == 2) lines[2]->activeNext = lines[3];
    c.ResolvePoints();
    int n = 0;
    for (const TouchRegion* t = c.candidateList; t; t = t->next) {
      ++n;
      const t4::TouchPointRecord* p = t4::PointOfRegion(t);
      EXPECT_NEAR(p->x, 400, 20);
      EXPECT_NEAR(p->y, 240, 20);
    }
    EXPECT_EQ(n, k.outputs) << k.lines1 << " and " << k.lines2 << " lines";
    // beamCount was 2 when the Shadow was made, so a mark left behind in it would show here.
    for (const auto& v : s) EXPECT_EQ(v[0].beamCount, 2) << "visit marks cleared";
  }
}

// The gate is a box tested on each axis and includes its edge. With a pitch of 40 it reaches 160,
// so a candidate at x 560 is paired and one at 561 is not; the diagonal case would fail a round
// gate of that radius.
TEST(T4Tracking, YoungStillTrackHasTheGateOfFourPitches) {
  PointRig r;
  CTouchCoreT4& c = *r.c;
  const int a = c.header.beamPitch;
  t4::Track t{};
  t.frames = 4;
  t.speed = 0;
  t.predX = 400;
  t.predY = 240;
  c.trackList = &t;
  struct Case {
    int dx, dy;
    bool gated;
  } cases[] = {{4 * a, 4 * a, true}, {-4 * a, 0, true}, {4 * a + 1, 0, false}, {0, -4 * a - 1, false}};
  for (const Case& k : cases) {
    StripPolygon* p = Box(c.arena, 400 + k.dx - 5, 240 + k.dy - 5, 400 + k.dx + 5, 240 + k.dy + 5);
    TouchRegion cand{};
    id_ring::TouchPointRecord pt{int16_t(400 + k.dx), int16_t(240 + k.dy), 10, 10, 100};
    cand.polygon = p;
    // The region stores its point behind a pointer of another type, hence the cast; `pt` must
    // outlive the GateCandidates call.
    cand.estimate = reinterpret_cast<scan_level::PointEstimate*>(&pt);
    c.candidateList = &cand;
    c.GateCandidates();
    EXPECT_EQ(t.pairs != nullptr, k.gated) << k.dx << "," << k.dy;
  }
  // Older and moving: the gate grows with the speed up to 15 pitches, plus 4.
  t.frames = 10;
  // Fast enough to reach the cap, so the gate is 15 + 4 = 19 pitches.
  t.speed = 1000;
  TouchRegion cand{};
  id_ring::TouchPointRecord pt{int16_t(400 + 19 * a), 240, 10, 10, 100};
  cand.estimate = reinterpret_cast<scan_level::PointEstimate*>(&pt);
  c.candidateList = &cand;
  c.GateCandidates();
  EXPECT_NE(t.pairs, nullptr);
  // The candidate still points at `pt`, so moving it one unit is enough to leave the gate. The
  // second call must also drop the pair made by the first.
  pt.x = int16_t(400 + 19 * a + 1);
  c.GateCandidates();
  EXPECT_EQ(t.pairs, nullptr);
  c.candidateList = nullptr;
  c.trackList = nullptr;
}

}  // namespace
}  // namespace nuvix
