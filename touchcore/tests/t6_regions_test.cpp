// Candidate regions of core type 6 on small hand-built fixtures: the cell grid, refinement by
// further lines, pruning, Shadow alignment, lone-line regions, merging, crowding, ghosts and
// the point of a region.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "touchcore/t6/t6_regions.h"
#include "touchcore/tests/t6_support.h"

namespace nuvix {
namespace {

using namespace t6;
using namespace t6test;

// A Shadow across a straight line: the same coordinates at edges A and B.
Shadow Straight(int lo, int hi, uint8_t kind, uint8_t extra = 0) {
  Shadow s{};
  s.edge1A = s.edge1B = int16_t(lo);
  s.edge2A = s.edge2B = int16_t(hi);
  s.flags = uint8_t(kind | extra);
  return s;
}

// A slanted Shadow whose centre line runs from a at edge A to b at edge B, half a width each side.
Shadow Slanted(int a, int b, int half, uint8_t kind, uint8_t extra = 0) {
  Shadow s{};
  s.edge1A = int16_t(a - half), s.edge1B = int16_t(b - half);
  s.edge2A = int16_t(a + half), s.edge2B = int16_t(b + half);
  s.flags = uint8_t(kind | extra);
  return s;
}

class T6Regions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rig.Create(), 0u);
    c = rig.Core();
    ASSERT_EQ(rig.Configure(*DefaultConfig()), 0u);
    c->beamData = rig.handle.currentInput->data;
    c->arena->FrameReset(false);
    P = c->header.beamPitch;
    ASSERT_GT(P, 0);
  }
  // Puts Shadows on a line of the core for this frame.
  static void Put(ScanLine& l, std::vector<Shadow>& s) {
    l.firstShadow = s.data();
    l.lastShadow = s.data() + s.size() - 1;
    l.shadowCount = uint16_t(s.size());
  }
  void Grid(std::vector<Shadow>& columns, std::vector<Shadow>& rows) {
    Put(*c->lines[0], columns);
    Put(*c->lines[1], rows);
    cellStore.assign(columns.size() * rows.size(), CandidateCell{});
    c->cells = cellStore.data();
    c->gridColumns = uint16_t(columns.size());
    c->gridRows = uint16_t(rows.size());
    c->BuildCells(*c->lines[0], *c->lines[1]);
  }
  // A region with a box polygon and the given members (use counts raised).
  CandidateRegion* Box(int x0, int y0, int x1, int y1, std::vector<Shadow*> members = {}) {
    StripPolygon* p = NewPolygon(4, c->arena);
    const int16_t xs[4] = {int16_t(x0), int16_t(x1), int16_t(x1), int16_t(x0)};
    const int16_t ys[4] = {int16_t(y0), int16_t(y0), int16_t(y1), int16_t(y1)};
    VertexNode* n = p->ring->next;
    for (int i = 0; i < 4; ++i, n = n->next) n->x = xs[i], n->y = ys[i];
    RecomputePolygonBox(p);
    auto* r = new (c->arena->TakeScratch(ArenaKind::Record, sizeof(CandidateRegion))) CandidateRegion{};
    r->region = p;
    r->area = PolygonArea(p);
    for (Shadow* s : members) {
      AddMemberNode(r, s, c->arena);
      ++s->useCount;
      r->settledMembers += Settled(s);
    }
    Recount(r);
    return r;
  }
  static int Count(const CandidateRegion* r) {
    int n = 0;
    for (; r; r = r->next) ++n;
    return n;
  }
  static int Members(const CandidateRegion* r) {
    int n = 0;
    for (const MemberNode* m = r->members; m; m = m->next) ++n;
    return n;
  }

  Rig6 rig{Blob6(Profile6(4, 60, 40))};
  CTouchCoreT6* c = nullptr;
  int P = 0;
  std::vector<CandidateCell> cellStore;
};

// Both groups' strips turn the same way: edge A of a column line lies at edge A's y, edge A of
// a row line at edge D's x (the right edge), and the signed area of both strips has one sign.
TEST_F(T6Regions, StripsOfBothGroupsRunCounterClockwise) {
  auto signedArea = [](const BeamStrip& w) {
    const int x[4] = {w[BeamStrip::kA0x], w[BeamStrip::kA1x], w[BeamStrip::kB0x], w[BeamStrip::kB1x]};
    const int y[4] = {w[BeamStrip::kA0y], w[BeamStrip::kA1y], w[BeamStrip::kB0y], w[BeamStrip::kB1y]};
    int64_t a = 0;
    for (int i = 0; i < 4; ++i) a += int64_t(x[i]) * y[(i + 1) % 4] - int64_t(x[(i + 1) % 4]) * y[i];
    return a;
  };
  Shadow col{}, row{};
  col.edge1A = 100, col.edge1B = 140, col.edge2A = 120, col.edge2B = 160, col.flags = 2;
  row.edge1A = 100, row.edge1B = 140, row.edge2A = 120, row.edge2B = 160, row.flags = 5;
  ScanLine& cl = *c->lines[0];
  ScanLine& rl = *c->lines[1];
  c->SetStrip(cl, &col);
  c->SetStrip(rl, &row);
  const BeamStrip& cw = *cl.strip;
  const BeamStrip& rw = *rl.strip;
  EXPECT_EQ(cw.A1(), PackPoint(100, c->header.outerYMin));
  EXPECT_EQ(cw.B0(), PackPoint(120, c->header.outerYMin));
  EXPECT_EQ(rw.A1(), PackPoint(c->header.outerXMax, 100));
  EXPECT_EQ(rw.B0(), PackPoint(c->header.outerXMax, 120));
  EXPECT_EQ(rw.A0(), PackPoint(c->header.outerXMin, 140));
  EXPECT_GT(c->header.outerXMax, c->header.outerXMin);
  EXPECT_GT(signedArea(cw), 0);
  EXPECT_GT(signedArea(rw), 0);
}

TEST_F(T6Regions, ThreeColumnsAndTwoRowsGiveSixCellsRowByRow) {
  std::vector<Shadow> cols = {Straight(-600, -500, 1), Straight(-100, 0, 1), Straight(400, 500, 1)};
  std::vector<Shadow> rows = {Straight(-300, -200, 4), Straight(100, 200, 4)};
  Grid(cols, rows);
  for (int i = 0; i < 6; ++i) {
    const CandidateCell& cell = cellStore[i];
    EXPECT_EQ(cell.column, i % 3);
    EXPECT_EQ(cell.row, i / 3);
    ASSERT_NE(cell.regions, nullptr) << i;
    const CandidateRegion* r = cell.regions;
    EXPECT_EQ(r->next, nullptr);
    EXPECT_EQ(Members(r), 2);
    EXPECT_EQ(r->settledMembers, 2);
    EXPECT_NEAR(cell.x0, cols[i % 3].edge1A, 1);
    EXPECT_NEAR(cell.x1, cols[i % 3].edge2A, 1);
    EXPECT_NEAR(cell.y0, rows[i / 3].edge1A, 1);
    EXPECT_NEAR(cell.y1, rows[i / 3].edge2A, 1);
    EXPECT_NEAR(double(r->area), 100.0 * 100.0, 200.0);
  }
  for (const Shadow& s : cols) EXPECT_EQ(s.useCount, 2);
  for (const Shadow& s : rows) EXPECT_EQ(s.useCount, 3);
}

// A further line whose only Shadow covers the first column: the regions of the second column
// gain a missing line and, without an exclusive member, are pruned; their Shadows are freed.
TEST_F(T6Regions, AFurtherLineWithoutAShadowThereAddsAMissingLineAndPrunes) {
  std::vector<Shadow> cols = {Straight(-600, -500, 1), Straight(200, 300, 1)};
  std::vector<Shadow> rows = {Straight(-300, -200, 4), Straight(100, 200, 4)};
  Grid(cols, rows);
  ScanLine& further = *c->lines[0]->next;
  std::vector<Shadow> more = {Straight(-610, -490, further.kind)};
  Put(further, more);
  const uint32_t generation = c->arena->generation;
  c->RefineByLineX(further);
  // The line's records went through an arena rewind: the geometry's cached edges are stale.
  EXPECT_NE(c->arena->generation, generation);
  int left = 0;
  for (const CandidateCell& cell : cellStore) {
    if (cell.column == 1) {
      EXPECT_EQ(cell.regions, nullptr);
    } else {
      ASSERT_NE(cell.regions, nullptr);
      EXPECT_EQ(cell.regions->missingLines, 0);
      EXPECT_EQ(Members(cell.regions), 3);
      ++left;
    }
  }
  EXPECT_EQ(left, 2);
  EXPECT_EQ(cols[1].useCount, 0);
  EXPECT_EQ(more[0].useCount, 2);
  // The line's link and hit records went with it.
  EXPECT_EQ(c->arena->lowNext, c->arena->lowMark);
}

TEST_F(T6Regions, PruningSparesRegionsWithEnoughExclusiveMembers) {
  const struct {
    int exclusive;
    uint8_t missing;
    uint8_t flags;
    bool stays;
  } cases[] = {
      {4, 9, 0, true},                                        // more than 3 exclusive members: never pruned
      {3, 5, 0, false},                                       // missing lines at least the exclusive members
      {3, 2, 0, true},  {1, 1, region_flag::kTracked, true},  // the tracked bit counts on the region's side
      {1, 1, 0, false}, {0, 0, 0, true},                      // no missing line
  };
  for (const auto& k : cases) {
    std::vector<Shadow> own(size_t(k.exclusive), Straight(0, 10, 1));
    std::vector<Shadow*> members;
    for (Shadow& s : own) members.push_back(&s);
    CandidateRegion* r = Box(0, 0, 100, 100, members);
    r->missingLines = k.missing;
    r->flags = uint8_t(k.flags | region_flag::kPending);
    CandidateCell cell{0, 0, 100, 100, 0, 0, nullptr, r};
    c->cells = &cell;
    c->gridColumns = c->gridRows = 1;
    c->PruneCandidates();
    EXPECT_EQ(cell.regions != nullptr, k.stays) << k.exclusive << " " << int(k.missing);
    if (cell.regions) {
      EXPECT_EQ(cell.regions->flags & region_flag::kPending, 0);
    } else {
      for (const Shadow& s : own) EXPECT_EQ(s.useCount, 0);
    }
  }
}

TEST_F(T6Regions, AlignShadowsMovesByTheOneKnownGap) {
  const struct {
    int16_t lower, upper;
    int move;
  } cases[] = {
      {3, kNoGap, -3},               // overlaps a region by 3 below only: moves 3 down
      {kNoGap, 4, 4},  {3, 10, -3},  // lower below half the upper
      {6, 10, 0},                    // neither below half the other
      {0, 0, 0},
  };
  for (const auto& k : cases) {
    Shadow s = Straight(100, 200, 1);
    ShadowLink l{k.lower, k.upper, nullptr, &s};
    c->AlignShadows(&l, 1);
    EXPECT_EQ(s.edge1A, 100 + k.move) << k.lower << " " << k.upper;
    EXPECT_EQ(s.edge2B, 200 + k.move);
  }
  // Inside a group of two near Shadows the gap toward the neighbour is held to half their gap.
  Shadow a = Straight(100, 200, 1), b = Straight(220, 300, 1);
  ShadowLink ls[2] = {{kNoGap, 50, nullptr, &a}, {kNoGap, kNoGap, nullptr, &b}};
  c->AlignShadows(ls, 2);
  EXPECT_EQ(a.edge1A, 110);
  EXPECT_EQ(b.edge1A, 220);
}

TEST_F(T6Regions, OneLineWithTwoShadowsGivesTwoRegions) {
  ScanLine& l = *c->lines[0];
  std::vector<Shadow> s = {Straight(-400, -300, 1), Straight(300, 400, 1, shadow_flag::kAdapting)};
  Put(l, s);
  CandidateRegion* a = c->SingleLineCandidateX(&s[0], l);
  CandidateRegion* b = c->SingleLineCandidateX(&s[1], l);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->region->minX, -400);
  EXPECT_EQ(a->region->maxX, -300);
  EXPECT_EQ(a->settledMembers, 1);
  EXPECT_EQ(b->settledMembers, 0);
  EXPECT_EQ(s[0].useCount, 1);
  EXPECT_GT(a->area, 0u);
}

TEST_F(T6Regions, OverlapAbovePitchSquaredMergesTwoRegions) {
  Shadow s[4] = {Straight(0, 1, 1), Straight(0, 1, 4), Straight(0, 1, 1), Straight(0, 1, 4)};
  CandidateRegion* big = Box(0, 0, 10 * P, 10 * P, {&s[0], &s[1]});
  CandidateRegion* small = Box(2 * P, 2 * P, 8 * P, 8 * P, {&s[2], &s[3]});
  big->next = small;
  CandidateCell cell{0, 0, int16_t(10 * P), int16_t(10 * P), 0, 0, nullptr, big};
  c->cells = &cell;
  c->gridColumns = c->gridRows = 1;
  c->ResolveCells();
  ASSERT_EQ(Count(c->candidates), 1);
  EXPECT_EQ(c->candidates, big);
  EXPECT_EQ(Members(big), 4);
  for (const Shadow& x : s) EXPECT_EQ(x.useCount, 1);
}

TEST_F(T6Regions, ARegionAmongFourMuchLargerOnesIsCrowded) {
  Shadow s = Straight(0, 1, 1);
  CandidateRegion* r = Box(0, 0, P, P, {&s, &s});  // shared: no exclusive member
  CandidateRegion* others[4] = {Box(2 * P, 0, 5 * P, 3 * P), Box(-5 * P, 0, -2 * P, 3 * P),
                                Box(0, 2 * P, 3 * P, 5 * P), Box(0, -5 * P, 3 * P, -2 * P)};
  CandidateCell cell{int16_t(-5 * P), int16_t(-5 * P), int16_t(5 * P), int16_t(5 * P), 0, 0, nullptr, r};
  c->cells = &cell;
  c->gridColumns = c->gridRows = 1;
  EXPECT_FALSE(c->IsCrowded(r, &cell));
  for (int i = 0; i < 4; ++i) {
    others[i]->next = cell.regions->next;
    cell.regions->next = others[i];
    if (i == 1) {
      // Two more than twice as large count 4: crowded while untracked without exclusive member.
      EXPECT_TRUE(c->IsCrowded(r, &cell));
      r->flags = region_flag::kTracked;
      EXPECT_FALSE(c->IsCrowded(r, &cell));
    }
  }
  EXPECT_TRUE(c->IsCrowded(r, &cell));  // 8 is above 5 whatever the region
}

TEST_F(T6Regions, ATallThinRegionWithOneHorizontalNeighbourIsAGhost) {
  CandidateRegion* r = Box(0, 0, 2 * P, 7 * P);
  CandidateRegion* n = Box(4 * P, 0, 8 * P, 7 * P);
  r->next = n;
  CandidateCell cell{0, 0, int16_t(8 * P), int16_t(7 * P), 0, 0, nullptr, r};
  c->cells = &cell;
  c->gridColumns = c->gridRows = 1;
  c->candidates = nullptr;
  EXPECT_TRUE(c->IsGhost(r, &cell));
  // A square one is not; nor is one without neighbours.
  CandidateRegion* sq = Box(0, 0, 4 * P, 4 * P);
  sq->next = n;
  cell.regions = sq;
  EXPECT_FALSE(c->IsGhost(sq, &cell));
  r->next = nullptr;
  cell.regions = r;
  EXPECT_FALSE(c->IsGhost(r, &cell));
}

TEST_F(T6Regions, PointOfRegionCentreAndEdgeCorrection) {
  // Two parallel column Shadows never cross: the box centre.
  Shadow a = Straight(0, 20, 1), b = Straight(60, 80, 1);
  CandidateRegion* r = Box(0, 0, 80, 40, {&a, &b});
  RegionPoint pt{};
  r->point = &pt;
  EXPECT_FALSE(c->PointOfRegion(r));
  EXPECT_EQ(pt.x, 40);
  EXPECT_EQ(pt.y, 20);
  // A column and a row Shadow cross inside: (2 * 2 crossings... ) weighted toward the crossing.
  Shadow col = Straight(10, 30, 1), row = Straight(10, 30, 4);
  CandidateRegion* q = Box(0, 0, 80, 80, {&col, &row});
  q->point = &pt;
  EXPECT_TRUE(c->PointOfRegion(q));
  EXPECT_EQ(pt.x, (40 + 4 * 20) / 5);
  EXPECT_EQ(pt.y, (40 + 4 * 20) / 5);
  // A box reaching past x min: (x1 + 2 x0) / 3, held at (x0 + x1 - P) / 2.
  const int x0 = c->header.rowXMin - 4, x1 = c->header.rowXMin + 6 * P;
  CandidateRegion* e = Box(x0, 0, x1, 40);
  e->point = &pt;
  c->PointOfRegion(e);
  EXPECT_EQ(pt.x, std::max((x1 + 2 * x0) / 3, (x0 + x1 - P) / 2));
  const int y0 = 0;
  (void)y0;
  CandidateRegion* w = Box(c->header.rowXMin - 2, 0, c->header.rowXMin + P, 40);  // narrow: the formula wins
  w->point = &pt;
  c->PointOfRegion(w);
  EXPECT_EQ(pt.x, ((c->header.rowXMin + P) + 2 * (c->header.rowXMin - 2)) / 3);
}

// With lines of one axis group, an open-ended Shadow's strip runs to the frame's limit, so the
// region reaches it however far the touch is: its point is where the closed lines cross, without
// the box centre and the edge correction. The straight line and two slanted ones cross at (X, Y)
// inside a box that runs past y min; the slanted ones are open as each case says.
TEST_F(T6Regions, PointOfRegionWithAnOpenShadowOnOneAxisGroup) {
  const int X = 100, D = 300, Y = (c->header.outerYMin + c->header.outerYMax) / 2;
  const int x0 = X - 2 * P, x1 = X + 4 * P, y0 = c->header.rowYMin - 10, y1 = Y + 3 * P;
  const int cx = (x0 + x1) / 2;
  // The box reaching past y min puts y near that limit.
  const int atLimit = std::max((y1 + 2 * y0) / 3, (y0 + y1 - P) / 2);
  struct Case {
    const char* name;
    uint8_t group1, group2;         // active lines
    uint8_t openFirst, openSecond;  // of the two slanted Shadows
    bool crossed;
    int x, y;
  };
  const uint8_t kEnd = shadow_flag::kOpenEnd, kStart = shadow_flag::kOpenStart;
  const Case cases[] = {
      {"one open at its end", 3, 0, kEnd, 0, true, X, Y},
      {"one open at its start", 3, 0, kStart, 0, true, X, Y},
      {"group 2 alone, one open", 0, 3, 0, kEnd, true, X, Y},
      {"all closed: centre and edge as ever", 3, 0, 0, 0, true, (6 * X + cx) / 7, atLimit},
      {"both slanted open: no crossing, the box", 3, 0, kEnd, kStart, false, cx, atLimit},
      {"both groups active: as ever", 2, 1, kEnd, 0, true, (2 * X + cx) / 3, atLimit},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c->activeLines[0] = k.group1;
    c->activeLines[1] = k.group2;
    Shadow straight = Straight(X - 10, X + 10, 1);
    Shadow down = Slanted(X + D, X - D, 10, 2, k.openFirst), up = Slanted(X - D, X + D, 10, 3, k.openSecond);
    CandidateRegion* r = Box(x0, y0, x1, y1, {&straight, &down, &up});
    RegionPoint pt{};
    r->point = &pt;
    EXPECT_EQ(c->PointOfRegion(r), k.crossed);
    EXPECT_NEAR(pt.x, k.x, 1);
    EXPECT_NEAR(pt.y, k.y, 1);
    r->point = nullptr;
    FreeRegion(r, c->arena);
  }
}

TEST_F(T6Regions, FastResponseJoinsNearRegionsIntoTheBoxOfBoth) {
  Shadow a = Straight(0, 1, 1), b = Straight(0, 1, 4);
  for (uint8_t fast : {uint8_t(0), uint8_t(1)}) {
    c->t.fastResponse = fast;
    CandidateRegion* r = Box(0, 0, 100, 100, {&a});
    CandidateRegion* o = Box(110, 0, 210, 100, {&b});
    r->next = o;
    c->candidates = r;
    c->PlacePoints();
    ASSERT_NE(c->candidates, nullptr);
    if (fast) {
      EXPECT_EQ(Count(c->candidates), 1);
      EXPECT_EQ(c->candidates->point->width, 210);
      EXPECT_EQ(b.useCount, 1);  // its member moved over, the absorbed region gave its use back
    } else {
      EXPECT_EQ(Count(c->candidates), 2);
    }
    for (CandidateRegion* x = c->candidates; x;) {
      CandidateRegion* next = x->next;
      FreeRegion(x, c->arena);
      x = next;
    }
    c->candidates = nullptr;
    a.useCount = b.useCount = 0;
  }
}

// Track recovery and line pairs: an active chain of the first line of each group and a
// second group-1 line, with Shadows put on them by hand.
class T6Recovery : public T6Regions {
 protected:
  void Chain(bool third) {
    l1 = c->lines[0];
    l2 = c->lines[1];
    l3 = c->lines[0]->next;
    c->activeLineList = l1;
    l1->nextActive = l2;
    l2->nextActive = third ? l3 : nullptr;
    l3->nextActive = nullptr;
    Put(*l1, s1);
    Put(*l2, s2);
    Put(*l3, s3);
  }
  void TearDown() override { c->tracks = nullptr; }
  ScanLine *l1 = nullptr, *l2 = nullptr, *l3 = nullptr;
  std::vector<Shadow> s1 = {Straight(440, 560, 1)};
  std::vector<Shadow> s2 = {Straight(240, 360, 4)};
  std::vector<Shadow> s3 = {Straight(430, 570, 2)};
};

TEST_F(T6Recovery, ATrackNearACellRegionStartsNoRecoveryAFarOneIsRecovered) {
  Chain(true);
  Track tr;
  tr.report.state = track_state::kReported;
  tr.flags = track_flag::kValid;
  tr.predictedX = 500;
  tr.predictedY = 300;
  c->tracks = &tr;
  CandidateRegion* near = Box(500 + c->t.coverDistance / 2, 300, 700, 400);
  CandidateCell cell{0, 0, 1, 1, 0, 0, nullptr, near};
  c->cells = &cell;
  c->gridColumns = c->gridRows = 1;
  c->candidates = nullptr;
  c->RecoverTracks();
  EXPECT_EQ(c->candidates, nullptr);
  cell.regions = nullptr;
  c->RecoverTracks();
  ASSERT_NE(c->candidates, nullptr);
  const CandidateRegion* r = c->candidates;
  EXPECT_EQ(Members(r), 3);
  EXPECT_EQ(r->settledMembers, 3);
  EXPECT_EQ(r->exclusiveMembers, 3);
  EXPECT_EQ(r->missingLines, 0);
  EXPECT_LE(r->region->minX, 500);
  EXPECT_GE(r->region->maxX, 500);
}

TEST_F(T6Recovery, ARecoveryOnTwoLinesKeepsNothing) {
  Chain(false);
  c->cells = nullptr;
  c->gridColumns = c->gridRows = 0;
  c->candidates = nullptr;
  c->RecoverAt(500, 300);
  EXPECT_EQ(c->candidates, nullptr);
  EXPECT_EQ(s1[0].useCount, 0);
  EXPECT_EQ(s2[0].useCount, 0);
}

// Group 1 alone: the straight line and a slanted Shadow of the second line cross. One closed
// Shadow of the two is enough, on either line (a touch in a corner leaves an open Shadow on the
// slanted line that starts there).
TEST_F(T6Recovery, TwoLinesOfOneGroupPairIntoOneRegion) {
  struct Case {
    const char* name;
    uint8_t openFirst, openSecond;
    bool region;
  };
  const Case cases[] = {
      {"both closed", 0, 0, true},
      {"the later one open at its start", 0, shadow_flag::kOpenStart, true},
      {"the earlier one open at its start", shadow_flag::kOpenStart, 0, true},
      {"both open", shadow_flag::kOpenStart, shadow_flag::kOpenStart, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Chain(false);
    c->activeLineList = l1;
    l1->nextActive = l3;
    l3->nextActive = nullptr;
    s1 = {Straight(440, 560, 1)};
    s1[0].flags |= k.openFirst;
    s3 = {Shadow{300, 600, 400, 700, 0, uint8_t(2 | k.openSecond), 0, nullptr}};
    Put(*l1, s1);
    Put(*l3, s3);
    c->candidates = nullptr;
    c->PairRegions();
    if (!k.region) {
      EXPECT_EQ(c->candidates, nullptr);
      EXPECT_EQ(s1[0].useCount, 0);
      EXPECT_EQ(s3[0].useCount, 0);
      continue;
    }
    ASSERT_NE(c->candidates, nullptr);
    EXPECT_EQ(c->candidates->next, nullptr);
    EXPECT_EQ(Members(c->candidates), 2);
    EXPECT_EQ(c->candidates->exclusiveMembers, 2);
    EXPECT_EQ(s1[0].useCount, 1);
    EXPECT_EQ(s3[0].useCount, 1);
    FreeRegion(c->candidates, c->arena);
    c->candidates = nullptr;
  }
}

// One axis group, two fingers side by side: the straight line sees them as one wide Shadow,
// the slanted lines apart. The slanted Shadow through the Track crosses the wide strip over a
// long stretch whose middle lies where the other finger's Shadow of the third line crosses it;
// the third line's Shadow is the one near the Track's point, so the region is the finger's.
TEST_F(T6Recovery, LaterLinesAreSearchedNearTheTrackNotTheMiddleOfTheFirstCut) {
  l1 = c->lines[0];
  l2 = l1->next;
  l3 = l2 ? l2->next : nullptr;
  ASSERT_NE(l3, nullptr);
  ASSERT_EQ(l1->kind, 1);
  const int yA = c->header.outerYMin, yB = c->header.outerYMax;
  ASSERT_NE(yA, yB);
  const int cx = (c->header.rowXMin + c->header.rowXMax) / 2, py = (yA + yB) / 2, px = cx - 3 * P;
  const int slant = (yB - yA) / 2;  // how far x runs along a slanted line from edge A to B
  // A Shadow 2 P wide whose centre line runs through (x, py) and leans by lean across the frame.
  auto through = [&](int x, int lean, uint8_t kind) {
    return Slanted(x - lean * (py - yA) / (yB - yA), x + lean * (yB - py) / (yB - yA), P, kind);
  };
  s1 = {Straight(cx - 5 * P, cx + 5 * P, 1)};
  s2 = {through(px, slant, l2->kind)};
  // Where the slanted Shadow reaches the straight strip's middle, and the Shadow of the third
  // line that crosses there, beside the one through the Track.
  const int ghostY = py + (cx - px) * (yB - yA) / slant;
  s3 = {through(px, -slant, l3->kind), through(cx + (ghostY - py) * slant / (yB - yA), -slant, l3->kind)};
  c->activeLineList = l1;
  l1->nextActive = l2;
  l2->nextActive = l3;
  l3->nextActive = nullptr;
  Put(*l1, s1);
  Put(*l2, s2);
  Put(*l3, s3);
  c->cells = nullptr;
  c->gridColumns = c->gridRows = 0;
  c->candidates = nullptr;
  c->RecoverAt(int16_t(px), int16_t(py));
  ASSERT_NE(c->candidates, nullptr);
  const CandidateRegion* r = c->candidates;
  EXPECT_EQ(int(r->settledMembers), 3);
  EXPECT_EQ(int(r->missingLines), 0);
  EXPECT_EQ(int(s3[0].useCount), 1) << "the third line's Shadow through the Track";
  EXPECT_EQ(int(s3[1].useCount), 0);
  EXPECT_LE(r->region->minX, px);
  EXPECT_GE(r->region->maxX, px);
  EXPECT_LE(r->region->minY, py);
  EXPECT_GE(r->region->maxY, py);
}

TEST_F(T6Recovery, ASharedShadowIsExclusiveForNeither) {
  Shadow shared = Straight(0, 10, 1), own = Straight(0, 10, 4);
  CandidateRegion* a = Box(0, 0, 100, 100, {&shared, &own});
  CandidateRegion* b = Box(200, 0, 300, 100, {&shared});
  EXPECT_EQ(CountExclusive(a), 1);
  EXPECT_EQ(CountExclusive(b), 0);
  FreeRegion(b, c->arena);
  EXPECT_EQ(CountExclusive(a), 2);
  EXPECT_EQ(shared.useCount, 1);
}

TEST_F(T6Recovery, APairedRegionOverAGridRegionGoesUnlessTwoMembersAreItsOwn) {
  CandidateRegion* grid = Box(0, 0, 100, 100);
  CandidateCell cell{0, 0, 100, 100, 0, 0, nullptr, grid};
  c->cells = &cell;
  c->gridColumns = c->gridRows = 1;
  Shadow a = Straight(0, 1, 1), b = Straight(0, 1, 4), x = Straight(0, 1, 1), y = Straight(0, 1, 4);
  CandidateRegion* shared = Box(50, 50, 150, 150, {&a, &a});  // a used twice: nothing its own
  CandidateRegion* own = Box(60, 60, 160, 160, {&x, &y});
  CandidateRegion* one = Box(40, 40, 140, 140, {&b});
  shared->next = own;
  own->next = one;
  c->candidates = shared;
  c->DropRedundantRegions();
  ASSERT_EQ(c->candidates, own);
  EXPECT_EQ(own->next, nullptr);
  EXPECT_EQ(a.useCount, 0);
  EXPECT_EQ(b.useCount, 0);
}

}  // namespace
}  // namespace nuvix
