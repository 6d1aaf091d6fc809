// Core type 5 candidate regions and point resolution on hand-made shadows and regions: the
// crossing of two lines, the cuts of a third line's open-end shadows in both axis groups,
// pruning, the cross-check of the two groups, and the points made from regions.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

#include "touchcore/shared/id_ring/id_ring_regions.h"
#include "touchcore/tests/id_ring/id_ring_support.h"
#include "touchcore/tests/strip_test_support.h"

namespace nuvix {
namespace {

using namespace id_ring;
using t5test::Blob5;
using t5test::Rig5;

constexpr uint8_t kStrong = 0x10;

class T5Regions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rig.Create(), 0u);
    c = rig.Core();
    p = c->header.beamPitch;
    levels.assign(c->inputCapacity, 0);
    c->beamLevels = levels.data();
    c->arena->RewindScratch();
    c->arena->MarkLow();
  }
  int16_t MinX() const { return c->header.rowXMin; }
  int16_t MaxX() const { return c->header.rowXMax; }
  int16_t MinY() const { return c->header.rowYMin; }
  int16_t MaxY() const { return c->header.rowYMax; }

  // The created line of group g with angle class cls, its shadows replaced by `shadows`.
  id_ring::ScanLine& Line(int g, uint8_t cls, std::vector<Shadow>& shadows) {
    id_ring::ScanLine* l = c->scanLines[g];
    while (l && l->angleClass != cls) l = l->next;
    EXPECT_NE(l, nullptr) << "class " << int(cls);
    l->firstShadow = shadows.empty() ? nullptr : shadows.data();
    l->lastShadow = shadows.empty() ? nullptr : &shadows.back();
    l->shadowCount = uint16_t(shadows.size());
    l->startWidening = l->endWidening = 0;
    return *l;
  }
  static Shadow Make(int s1, int s2, int e1, int e2, uint8_t flags, uint16_t beams) {
    return Shadow{int16_t(s1), int16_t(s2), int16_t(e1), int16_t(e2), 0, flags, beams, nullptr, nullptr};
  }
  static int Count(const CandidateRegion* r) {
    int n = 0;
    for (; r; r = r->next) ++n;
    return n;
  }
  static int Refs(const CandidateRegion* r) {
    int n = 0;
    for (const ShadowRef* ref = r->refs; ref; ref = ref->next) ++n;
    return n;
  }
  // A region over a box, holding the given shadows.
  CandidateRegion* Region(striptest::Ring box, std::vector<Shadow*> shadows, uint8_t misses = 0) {
    void* mem = c->arena->TakeScratch(ArenaKind::Record, sizeof(CandidateRegion));
    auto* r = new (mem) CandidateRegion{};
    r->polygon = striptest::MakePolygon(c->arena, box);
    r->area = PolygonArea(r->polygon);
    r->misses = misses;
    for (Shadow* s : shadows) {
      EXPECT_TRUE(AddShadowRef(r, s, c->arena));
      if (s->flags < 0x40) ++r->weakCount;
    }
    return r;
  }
  striptest::Ring Box(int x0, int y0, int x1, int y1) const {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  }

  Rig5 rig{Blob5()};
  CTouchCoreT5* c = nullptr;
  int p = 0;
  std::vector<uint8_t> levels;
};

// Two lines of group 0: a straight one (the shadow's two edges at one x) and a slanted one.
TEST_F(T5Regions, CrossingOfTwoLines) {
  struct Case {
    const char* what;
    int ax0, ax1;  // straight shadow's x range
    int b1, b2;    // slanted shadow's start on edge 1 and edge 2, two pitches wide
    uint8_t bFlags;
    int regions, solid;  // regions made, solid shadows of the first
  };
  const int mid = (MinX() + MaxX()) / 2, d = 4 * p;
  const Case cases[] = {
      {"a crossing inside the area", mid, mid + 2 * p, mid - d, mid + d, 2, 1, 2},
      {"an open-start shadow is not solid", mid, mid + 2 * p, mid - d, mid + d, 0x42, 1, 1},
      {"shadows that never meet", mid, mid + 2 * p, mid + 4 * p, mid + 4 * p + d, 2, 0, 0},
      {"a crossing beyond the area", MaxX() + 4 * p, MaxX() + 6 * p, MaxX() + 4 * p - d, MaxX() + 4 * p + d,
       2, 0, 0},
      {"a crossing that meets the area along its edge only", MinX() - 2 * p, MinX(), MinX() - 2 * p - d,
       MinX() - 2 * p + d, 2, 0, 0},
  };
  for (const Case& k : cases) {
    c->arena->RewindScratch();
    std::vector<Shadow> a = {Make(k.ax0, k.ax0, k.ax1, k.ax1, 1, 2)};
    std::vector<Shadow> b = {Make(k.b1, k.b2, k.b1 + 2 * p, k.b2 + 2 * p, k.bFlags, 2)};
    CandidateRegion* r = c->CrossLines(0, Line(0, 1, a), Line(0, 2, b));
    ASSERT_EQ(Count(r), k.regions) << k.what;
    if (!r) continue;
    EXPECT_EQ(r->weakCount, k.solid) << k.what;
    EXPECT_EQ(r->misses, 0) << k.what;
    EXPECT_EQ(a[0].useCount, 1) << k.what;
    EXPECT_EQ(b[0].useCount, 1) << k.what;
    EXPECT_EQ(RegionArea(r), PolygonArea(r->polygon)) << k.what;
  }
}

// A region at the start of both slanted lines of a group lies inside the open-start shadow of
// the slant that does not see it, so that shadow cuts it and it keeps no miss. The bars of the
// two groups lie mirrored (edge 1 of an x-ordered line at the small y, of a y-ordered line at
// the large x), which the cut must not mistake for the far side of the strip.
TEST_F(T5Regions, OpenStartShadowOfTheThirdLineCutsTheRegionsItCovers) {
  struct Case {
    int group;
    uint8_t straight, seen, open;  // angle classes
  };
  for (const Case& k : {Case{0, 1, 3, 2}, Case{1, 4, 6, 5}}) {
    c->arena->RewindScratch();
    std::vector<Shadow> as, bs, cs;
    const int lo = k.group ? MinY() : MinX();
    as = {Make(lo, lo, lo + 2 * p, lo + 2 * p, k.straight, 2)};
    id_ring::ScanLine& A = Line(k.group, k.straight, as);
    bs = {Make(0, 0, 0, 0, k.seen, 1)};
    id_ring::ScanLine& B = Line(k.group, k.seen, bs);
    bs[0] = Make(B.start1, B.start2, B.start1 + p, B.start2 + p, k.seen, 1);
    cs = {Make(0, 0, 0, 0, 0, 0)};
    id_ring::ScanLine& C = Line(k.group, k.open, cs);
    ASSERT_TRUE(C.startFlags & 0x40) << "group " << k.group;
    cs[0] = Make(C.start1, C.start2, C.start1, C.start2, uint8_t(C.startFlags | kStrong), 0);
    CandidateRegion* r = c->CrossThreeLines(k.group, A, B, C);
    ASSERT_EQ(Count(r), 1) << "group " << k.group;
    EXPECT_EQ(r->misses, 0) << "group " << k.group << ": cut by the open-start shadow";
    EXPECT_EQ(Refs(r), 3) << "group " << k.group;
    EXPECT_EQ(cs[0].useCount, 1) << "group " << k.group;
    for (const std::vector<Shadow>* v : {&as, &bs, &cs})
      for (const Shadow& s : *v) EXPECT_EQ(s.beamCount & 0x8000, 0) << "marks are cleared";
  }
}

// The third line's crossings pair a beamless shadow only with one that has beams.
TEST_F(T5Regions, ThirdLineNeverPairsTwoBeamlessShadows) {
  const int mid = (MinX() + MaxX()) / 2, d = 4 * p;
  for (uint16_t beams : {uint16_t(0), uint16_t(2)}) {
    c->arena->RewindScratch();
    // The first two lines do not cross each other; the third crosses the second.
    std::vector<Shadow> as = {Make(MinX() + p, MinX() + p, MinX() + 2 * p, MinX() + 2 * p, 1, 2)};
    std::vector<Shadow> bs = {Make(mid - d, mid + d, mid - d + 2 * p, mid + d + 2 * p, 2, beams)};
    std::vector<Shadow> cs = {Make(mid + d, mid - d, mid + d + 2 * p, mid - d + 2 * p, 3, 0)};
    CandidateRegion* r = c->CrossThreeLines(0, Line(0, 1, as), Line(0, 2, bs), Line(0, 3, cs));
    EXPECT_EQ(Count(r), beams ? 1 : 0) << beams << " beams in the second line's shadow";
    if (r) {
      EXPECT_EQ(r->misses, 1);
    }
  }
}

// Pruning picks the region with the fewest own shadows (then the fewest solid ones, then the
// most misses) and decides on it; a region without solid shadows always goes.
TEST_F(T5Regions, PruningKeepsOrRemovesThePickedRegion) {
  struct Case {
    const char* what;
    int own, solid;
    uint8_t misses;
    bool kept;
  };
  const Case cases[] = {
      {"no solid shadow: removed whatever its misses", 2, 0, 0, false},
      {"no misses and a solid shadow: kept", 0, 1, 0, true},
      {"own shadows no more than its misses: removed", 1, 1, 1, false},
      {"more own shadows than misses: kept", 2, 1, 1, true},
  };
  for (const Case& k : cases) {
    c->arena->RewindScratch();
    std::vector<Shadow> shadows;
    shadows.reserve(8);
    std::vector<Shadow*> refs;
    // Own shadows: used once, not strong. Solid ones: flags below 0x40. Others: open and strong.
    for (int i = 0; i < 4; ++i) {
      const bool own = i < k.own, solid = i < k.solid;
      shadows.push_back(Make(0, 0, 0, 0, uint8_t((solid ? 1 : 0x41) | (own ? 0 : kStrong)), 1));
      refs.push_back(&shadows.back());
    }
    CandidateRegion* r = Region(Box(-p, -p, p, p), refs, k.misses);
    CandidateRegion* list = c->PruneRegions(r);
    EXPECT_EQ(list != nullptr, k.kept) << k.what;
    if (!k.kept) {
      for (const Shadow& s : shadows)
        EXPECT_EQ(s.useCount, 0) << k.what << ": the removal gives its shadows back";
    }
  }
}

// Pruning and the cross-check give the same result with the low end full as with room for
// their work arrays: the same regions in the same order, the same own counts and use counts.
TEST_F(T5Regions, PruningAndCrossCheckAgreeWithoutLowEndRoom) {
  struct Outcome {
    std::vector<int> kept[2];
    std::vector<int> own[2];
    std::vector<int> uses;
  };
  // 60 regions in each group over 16 shadows each, some shared, some strong or open, boxes
  // scattered so that some meet a region of the other group.
  auto run = [&](bool lowFull, bool crossCheck) {
    c->arena->RewindScratch();
    std::vector<Shadow> shadows;
    shadows.reserve(32);
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) % n;
    };
    for (int i = 0; i < 32; ++i)
      shadows.push_back(Make(0, 0, 0, 0, uint8_t((next(3) ? 1 : 0x41) | (next(4) ? 0 : kStrong)), 1));
    std::map<const CandidateRegion*, int> id;
    for (int g = 0; g < 2; ++g) {
      CandidateRegion** tail = &c->regions[g];
      for (int i = 0; i < 60; ++i) {
        std::vector<Shadow*> refs;
        const uint32_t n = 1 + next(4);
        for (uint32_t k = 0; k < n; ++k) refs.push_back(&shadows[16 * g + next(16)]);
        const int x = int(next(40)) * p, y = int(next(24)) * p;
        CandidateRegion* r = Region(Box(x, y, x + p + int(next(3)) * p, y + p), refs, uint8_t(next(4)));
        id[r] = i;
        *tail = r;
        tail = &r->next;
      }
    }
    uint8_t* const lowSaved = c->arena->lowNext;
    if (lowFull) c->arena->lowNext = c->arena->scratchTop;
    if (crossCheck) {
      c->CrossCheckRegions();
    } else {
      c->regions[0] = c->PruneRegions(c->regions[0]);
      c->regions[1] = c->PruneRegions(c->regions[1]);
    }
    c->arena->lowNext = lowSaved;
    Outcome o;
    for (int g = 0; g < 2; ++g)
      for (const CandidateRegion* r = c->regions[g]; r; r = r->next) {
        o.kept[g].push_back(id[r]);
        o.own[g].push_back(r->uniqueCount);
      }
    for (const Shadow& s : shadows) o.uses.push_back(s.useCount);
    return o;
  };
  for (bool crossCheck : {false, true}) {
    const Outcome room = run(false, crossCheck), full = run(true, crossCheck);
    const char* what = crossCheck ? "cross-check" : "pruning";
    for (int g = 0; g < 2; ++g) {
      EXPECT_EQ(room.kept[g], full.kept[g]) << what << ", group " << g;
      EXPECT_EQ(room.own[g], full.own[g]) << what << ", group " << g;
      EXPECT_GT(room.kept[g].size(), 0u) << what;
      EXPECT_LT(room.kept[g].size(), 60u) << what << ": some regions go";
    }
    EXPECT_EQ(room.uses, full.uses) << what;
  }
}

// The cross-check drops a region of one group with a miss, no region of the other group within
// the margin and no own shadow; a region the other group meets stays.
TEST_F(T5Regions, CrossCheckDropsRegionsTheOtherGroupDoesNotMeet) {
  struct Case {
    const char* what;
    int qx;  // left edge of the group-1 region, the group-0 region spans 0..2p
    size_t left0;
  };
  const int m = c->regionMargin;
  const Case cases[] = {
      {"met: kept", p, 1},
      {"within the margin: kept", 2 * p + m, 1},
      {"beyond the margin: dropped", 2 * p + m + 1, 0},
  };
  for (const Case& k : cases) {
    c->arena->RewindScratch();
    std::vector<Shadow> shadows = {Make(0, 0, 0, 0, 1 | kStrong, 2), Make(0, 0, 0, 0, 4 | kStrong, 2),
                                   Make(0, 0, 0, 0, 4 | kStrong, 2)};
    c->regions[0] = Region(Box(0, 0, 2 * p, 2 * p), {&shadows[0]}, 1);
    c->regions[1] = Region(Box(k.qx, 0, k.qx + 2 * p, 2 * p), {&shadows[1], &shadows[2]}, 0);
    c->CrossCheckRegions();
    EXPECT_EQ(size_t(Count(c->regions[0])), k.left0) << k.what;
    EXPECT_EQ(Count(c->regions[1]), 1) << k.what << ": two solid shadows and no miss keep it";
  }
}

// Point resolution on one region per group: the crossing becomes one point whose lead bytes
// are the sums of both regions'; a region the other group does not meet becomes a point only
// with at least 3 own and 3 solid shadows and 8 of both together.
TEST_F(T5Regions, PointsFromRegions) {
  struct Case {
    const char* what;
    int ownA, solidA;  // group-0 region
    bool pair;         // the group-1 region crosses it
    size_t points;
    uint8_t kind;
  };
  const Case cases[] = {
      {"one touch: one point from both groups", 1, 2, true, 1, 0},
      {"a lone region with 4 own and 4 solid shadows", 4, 4, false, 1, 0x80},
      {"a lone region with 3 own and 3 solid shadows is too weak", 3, 3, false, 0, 0},
      {"a lone region with 2 own shadows is too weak", 2, 6, false, 0, 0},
  };
  for (const Case& k : cases) {
    c->arena->RewindScratch();
    c->arena->MarkLow();
    std::vector<Shadow> shadows;
    shadows.reserve(16);
    auto make = [&](int n, int own, int solid, uint8_t cls) {
      std::vector<Shadow*> out;
      for (int i = 0; i < n; ++i) {
        shadows.push_back(
            Make(0, 0, 0, 0, uint8_t((i < solid ? cls : 0x40 | cls) | (i < own ? 0 : kStrong)), 2));
        out.push_back(&shadows.back());
      }
      return out;
    };
    c->shadowLines[0] = c->shadowLines[1] = nullptr;  // nothing to hold
    const int n = std::max(k.ownA, k.solidA);
    c->regions[0] = Region(Box(0, 0, 2 * p, 2 * p), make(n, k.ownA, k.solidA, 1));
    const int qx = k.pair ? 0 : 20 * p;
    c->regions[1] = Region(Box(qx, 0, qx + 2 * p, 2 * p), make(2, 1, 2, 4));
    c->regions[0]->uniqueCount = uint8_t(CountOwn(c->regions[0]));
    c->regions[1]->uniqueCount = uint8_t(CountOwn(c->regions[1]));
    c->ResolvePoints();
    std::vector<TouchCandidate*> points;
    for (TouchCandidate* t = c->candidates; t; t = t->next)
      if (!(t->misses & 0x40)) points.push_back(t);
    ASSERT_EQ(points.size(), k.points) << k.what;
    if (points.empty()) continue;
    EXPECT_EQ(points[0]->misses, k.kind) << k.what;
    if (k.pair) {
      EXPECT_EQ(points[0]->weakCount, 4) << k.what << ": solid shadows of both";
      EXPECT_EQ(points[0]->uniqueCount, 2) << k.what << ": own shadows of both";
      const TouchPointRecord* pt = PointOf(points[0]);
      EXPECT_EQ(pt->x, p);
      EXPECT_EQ(pt->y, p);
    }
  }
}

// A crossing narrower than half a pitch both ways is never a point; one narrow in a single
// direction is made only while a region owns a shadow (and then needs a score above 2 to stay).
TEST_F(T5Regions, NarrowCrossings) {
  struct Case {
    const char* what;
    int w, h;
    int own;  // own shadows of the group-0 region
    size_t points;
  };
  const int half = c->minPieceWidth;
  const Case cases[] = {
      {"narrow both ways", half - 1, half - 1, 2, 0},
      {"narrow one way, own shadows", half - 1, 3 * p, 2, 1},
      {"narrow one way, no own shadow", half - 1, 3 * p, 0, 0},
      {"wide, no own shadow", 3 * p, 3 * p, 0, 1},
  };
  for (const Case& k : cases) {
    c->arena->RewindScratch();
    c->arena->MarkLow();
    c->shadowLines[0] = c->shadowLines[1] = nullptr;
    std::vector<Shadow> shadows;
    shadows.reserve(8);
    auto add = [&](uint8_t flags) {
      shadows.push_back(Make(0, 0, 0, 0, flags, 2));
      return &shadows.back();
    };
    // A shadow held twice by one region is not its own.
    Shadow* shared0 = add(1);
    Shadow* shared1 = add(4);
    std::vector<Shadow*> refs0 = {shared0, shared0};
    for (int i = 0; i < k.own; ++i) refs0.push_back(add(1));
    c->regions[0] = Region(Box(0, 0, k.w, 8 * p), refs0);
    c->regions[1] = Region(Box(0, 0, 8 * p, k.h), {shared1, shared1});
    c->ResolvePoints();
    size_t points = 0;
    for (TouchCandidate* t = c->candidates; t; t = t->next) ++points;
    EXPECT_EQ(points, k.points) << k.what;
  }
}

}  // namespace
}  // namespace nuvix
