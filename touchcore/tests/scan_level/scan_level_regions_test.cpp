// Candidate regions of core types 1 and 2 on hand-built Shadows and regions: one-direction
// regions, the cross-line check, cutting by a further direction, the cross-group merge and
// the ghost elimination.
#include <gtest/gtest.h>

#include <vector>

#include "touchcore/tests/scan_level/scan_level_stage_bench.h"

namespace nuvix::t12test {
namespace {

// Flattens the next chain so that a test can check its size and compare positions; a null head
// gives an empty vector.
std::vector<CandidateRegion*> List(CandidateRegion* r) {
  std::vector<CandidateRegion*> out;
  for (; r; r = r->next) out.push_back(r);
  return out;
}

// Keeps the order of the refs chain. New refs are put at the front, so the Shadow added last comes
// out first.
std::vector<Shadow*> Refs(const CandidateRegion* r) {
  std::vector<Shadow*> out;
  for (const ShadowRef* f = r->refs; f; f = f->next) out.push_back(f->shadow);
  return out;
}

bool Names(const CandidateRegion* r, const Shadow* s) {
  for (const ShadowRef* f = r->refs; f; f = f->next)
    if (f->shadow == s) return true;
  return false;
}

// Shadows of one line laid out as the shadow stage lays them: the first at the highest address.
struct LineOf {
  // firstShadow and lastShadow point into this object's own vector, so a copied LineOf would still
  // point at the Shadows of its source. Keep it in place while a context refers to it.
  ScanLine line{};
  std::vector<Shadow> shadows;
  LineOf(uint8_t angleClass, std::vector<Shadow> s) : shadows(std::move(s)) {
    line.angleClass = angleClass;
    line.shadowCount = uint16_t(shadows.size());
    // Spans given as a, b, c are stored as c, b, a, so firstShadow (a) is the back of the vector
    // and lastShadow (c) its front. The pointers are taken only after the assignment, which can
    // replace the storage.
    std::vector<Shadow> reversed(shadows.rbegin(), shadows.rend());
    shadows = reversed;
    line.firstShadow = shadows.empty() ? nullptr : &shadows.back();
    line.lastShadow = shadows.empty() ? nullptr : &shadows.front();
  }
};

// The arguments come side by side, start and end on the first side and then on the second, but
// Shadow stores both starts before both ends. The default flags make a weak Shadow.
Shadow Span(int s1, int e1, int s2, int e2, uint8_t flags = 0x01) {
  return Shadow{int16_t(s1), int16_t(s2), int16_t(e1), int16_t(e2), 0, flags, 2, nullptr, nullptr};
}

TEST(T12SingleShadow, RegionShapes) {
  Bench b;
  const int g0 = b.c->header.outerYMin, g1 = b.c->header.outerYMax;
  // The first side may have the larger y, so the expected box needs the two sorted.
  const int lo = std::min(g0, g1), hi = std::max(g0, g1);
  {
    SCOPED_TRACE("a straight Shadow: the quadrilateral");
    Shadow s = Span(100, 200, 100, 200);
    CandidateRegion* r = SingleShadowRegionX(&s, *b.c);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(PolygonVertexCount(r->polygon), 4);
    EXPECT_EQ(r->polygon->minX, 100);
    EXPECT_EQ(r->polygon->maxX, 200);
    EXPECT_EQ(r->polygon->minY, lo);
    EXPECT_EQ(r->polygon->maxY, hi);
    EXPECT_EQ(r->area, uint32_t(100 * (hi - lo)));
    EXPECT_EQ(r->weakCount, 1);
    EXPECT_EQ(s.useCount, 1);
  }
  {
    SCOPED_TRACE("edges crossing on the second side: the triangle at the first side");
    // The start edge runs from 100 to 300 and the end edge from 200 to 0. The gap goes from 100 to
    // -300, so it closes after 100 / 400 of the way, at x = 150; the widest part stays 100 to 200.
    Shadow s = Span(100, 200, 300, 0);
    CandidateRegion* r = SingleShadowRegionX(&s, *b.c);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(PolygonVertexCount(r->polygon), 3);
    EXPECT_EQ(r->polygon->minX, 100);
    EXPECT_EQ(r->polygon->maxX, 200);
    const int crossY = g0 + (g1 - g0) / 4;  // the two edges meet a quarter of the way across
    // The tip is the box's maxY or minY depending on which side has the smaller y. One unit is
    // allowed for rounding.
    EXPECT_NEAR(g0 < g1 ? r->polygon->maxY : r->polygon->minY, crossY, 1);
  }
  {
    SCOPED_TRACE("edges crossing on both sides: no region");
    // The start lies past the end on both sides, so the width is negative all the way across. The
    // rejected Shadow must not be counted as used.
    Shadow s = Span(200, 100, 200, 100);
    EXPECT_EQ(SingleShadowRegionX(&s, *b.c), nullptr);
    EXPECT_EQ(s.useCount, 0);
  }
}

TEST(T12SingleShadow, OneDirectionGivesARegionPerShadowNewestFirst) {
  Bench b;
  LineOf l(1, {Span(-300, -200, -300, -200), Span(0, 100, 0, 100), Span(300, 400, 300, 400)});
  b.c->shadowLines[0] = &l.line;
  // The return value is null even when regions were built; they are read from candidates[0].
  EXPECT_EQ(BuildGroupCandidates(0, *b.c), nullptr);
  const auto regions = List(b.c->candidates[0]);
  ASSERT_EQ(regions.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Refs(regions[i]), std::vector<Shadow*>{ShadowAt(l.line, 2 - i)});
  // A first line of angle class 4 or more builds nothing for group 1.
  l.line.angleClass = 9;
  // This second build also shows that the three regions from the first one do not stay in the
  // list.
  EXPECT_EQ(BuildGroupCandidates(0, *b.c), nullptr);
  EXPECT_EQ(b.c->candidates[0], nullptr);
  // l is declared after b and destroyed before it, so the pointer is cleared to keep the bench
  // from holding a dead line.
  b.c->shadowLines[0] = nullptr;
}

TEST(T12CrossLine, ManyWeakShadowsNeedAWeakShadowAcross) {
  struct Row {
    const char* what;
    uint16_t weakOnFirst;
    uint8_t crossClass;
    int minY, maxY;
    bool confirmed;
  };
  const Row rows[] = {
      {"uncovered range", 4, 4, 300, 400, false},
      {"covered range", 4, 4, 150, 250, true},
      {"three weak Shadows only", 3, 4, 300, 400, true},
      {"a slanted cross line", 4, 5, 300, 400, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Bench b;
    LineOf first(1, {Span(0, 10, 0, 10)});
    // The count is set by hand and need not match the single Shadow on the line: the check goes by
    // this number.
    first.line.weakShadowCount = r.weakOnFirst;
    LineOf cross(r.crossClass, {Span(100, 200, 100, 200), Span(500, 600, 500, 600, 0x11)});
    b.c->shadowLines[0] = &first.line;
    b.c->shadowLines[1] = &cross.line;
    // The box's y range is compared with the spans on the cross line. 150 to 250 meets the weak
    // span 100 to 200, while 300 to 400 meets neither span.
    StripPolygon box{0, int16_t(r.minY), 10, int16_t(r.maxY), nullptr};
    EXPECT_EQ(ConfirmedByCrossLine(0, *b.c, &box), r.confirmed);
    b.c->shadowLines[0] = b.c->shadowLines[1] = nullptr;
  }
}

TEST(T12Cut, PiecesSplitARegionAndUncutRegionsGainAMiss) {
  Bench b;
  const int P = b.P;
  Shadow* s1 = b.MakeShadow();
  Shadow* s2 = b.MakeShadow();
  Shadow* c1 = b.MakeShadow();
  Shadow* c2 = b.MakeShadow();
  CandidateRegion* r = b.Region(0, {0, 0, 20 * P, 20 * P}, {s1, s2});
  CandidateRegion* uncut = b.Region(0, {40 * P, 0, 60 * P, 20 * P}, {b.MakeShadow()});
  // Pieces are only collected here; r keeps its shape until SplitRegionsByPieces runs. The two
  // pieces leave a gap from 8P to 12P.
  KeepPiece(0, c1, b.Rect({0, P, 8 * P, 19 * P}), r, *b.c);
  KeepPiece(0, c2, b.Rect({12 * P, P, 20 * P, 19 * P}), r, *b.c);
  // A sliver at the region's end is not kept.
  KeepPiece(0, b.MakeShadow(), b.Rect({0, 0, P / 2, P / 2}), r, *b.c);
  // r is reused for the piece kept last (c2), and a new region for c1 is linked right behind it.
  // Both inherit s1 and s2, whose use counts rise to 2, so neither counts as unique any more.
  CandidateRegion* list = SplitRegionsByPieces(b.c->candidates[0], *b.c);
  const auto regions = List(list);
  ASSERT_EQ(regions.size(), 3u);
  CandidateRegion* made = regions[1];
  EXPECT_EQ(regions[0], r);
  EXPECT_EQ(regions[2], uncut);
  EXPECT_EQ(uncut->misses, 1);
  EXPECT_EQ(r->misses, 0);
  for (CandidateRegion* x : {r, made}) {
    EXPECT_TRUE(Names(x, s1));
    EXPECT_TRUE(Names(x, s2));
    EXPECT_EQ(Refs(x).size(), 3u);
    EXPECT_EQ(x->uniqueCount, 1);  // its cutting Shadow is its own
    EXPECT_EQ(x->weakCount, 3);
  }
  EXPECT_EQ(Refs(r).front(), c2);
  EXPECT_TRUE(Names(made, c1));
  EXPECT_EQ(made->polygon->maxX, 8 * P);
  EXPECT_EQ(r->polygon->minX, 12 * P);
  EXPECT_EQ(s1->useCount, 2);
  EXPECT_EQ(c1->useCount, 1);
  EXPECT_EQ(c2->useCount, 1);
}

// Only the last group-1 region overlaps the group-2 one. Of the two without a partner, own stays
// because no other region uses its Shadow, and borrowed goes because its only Shadow also belongs
// to paired.
TEST(T12Merge, UnpairedRegionsNeedAnOwnShadow) {
  Bench b;
  const int P = b.P;
  Shadow* shared = b.MakeShadow();
  CandidateRegion* own = b.Region(0, {0, 0, 2 * P, 2 * P}, {b.MakeShadow()});
  CandidateRegion* borrowed = b.Region(0, {10 * P, 0, 12 * P, 2 * P}, {shared});
  CandidateRegion* paired = b.Region(0, {20 * P, 0, 22 * P, 2 * P}, {shared});
  CandidateRegion* across = b.Region(1, {20 * P, 0, 22 * P, 2 * P}, {b.MakeShadow()});
  MergeGroups(*b.c);
  EXPECT_EQ(List(b.c->candidates[0]), (std::vector<CandidateRegion*>{own, paired}));
  EXPECT_EQ(own->uniqueCount, 1);
  // own ends with the same mark as the regions that have a partner.
  for (CandidateRegion* r : {own, paired, across}) {
    EXPECT_EQ(r->mark, 1);
    EXPECT_EQ(r->link, nullptr);
  }
  (void)borrowed;
  // Dropping borrowed gives back its use of the Shadow, so the count falls from 2 to 1.
  EXPECT_EQ(shared->useCount, 1);
}

// A region needs at least one weak Shadow. Without misses that is enough; with misses, one own
// Shadow is too few and two suffice, for three misses as well as for one.
TEST(T12Eliminate, GhostRule) {
  struct Row {
    const char* what;
    uint8_t flags;  // of the region's Shadows
    int shadows;
    uint8_t misses;
    bool kept;
  };
  const Row rows[] = {
      {"no weak Shadow", 0x11, 2, 0, false},
      {"weak, no misses", 0x01, 1, 0, true},
      {"one miss, one own Shadow", 0x01, 1, 1, false},
      {"one miss, two own Shadows", 0x01, 2, 1, true},
      {"three misses, two own Shadows", 0x01, 2, 3, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Bench b;
    CandidateRegion* x = b.Region(0, {0, 0, 10, 10}, {b.MakeShadow(r.flags)}, r.misses);
    // The second Shadow is linked by hand after the region is made, so its use count and the
    // region's weak count must be raised here too. The node lives in arena memory and is not
    // deleted.
    if (r.shadows > 1) {
      Shadow* s = b.MakeShadow(r.flags);
      void* n = b.c->arena->TakeScratch(ArenaKind::Node, sizeof(ShadowRef));
      x->refs = new (n) ShadowRef{s, x->refs};
      ++s->useCount;
      if (IsWeak(s)) ++x->weakCount;
    }
    CandidateRegion* list = EliminateGhostRegions(b.c->candidates[0], *b.c);
    // x is the only region in the list, so a null list means it was eliminated.
    EXPECT_EQ(list != nullptr, r.kept);
  }
}

}  // namespace
}  // namespace nuvix::t12test
