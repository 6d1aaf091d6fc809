// Point resolution of core types 1 and 2 on hand-built regions: the pairing gates, lone regions,
// the nearest partner, the beam walks of a Shadow, alignment shifts, the last selection phase
// and the scan level.
#include <gtest/gtest.h>

#include <set>

#include "touchcore/tests/scan_level/scan_level_stage_bench.h"

namespace nuvix::t12test {
namespace {

// ---------------------------------------------------------------------------------------------
// Pairing gates, observed as the frame's paired points.

TEST(T12Pairing, OverlapThinAndMissesGates) {
  struct Row {
    const char* what;
    int ox, oy;                      // overlap of the two boxes, in half pitches (-1: exactly P/2 - 1)
    bool unique;                     // the regions' Shadows are their own
    uint8_t missesA, missesB, weak;  // weak: weak count of each region
    bool paired;
  };
  const Row rows[] = {
      {"boxes that only touch", 0, 8, true, 0, 0, 1, false},
      {"P/2 both ways pairs without unique evidence", 1, 1, false, 0, 0, 1, true},
      {"P/2 - 1 one way without unique evidence", -1, 8, false, 0, 0, 1, false},
      {"P/2 - 1 one way with unique evidence", -1, 8, true, 0, 0, 1, true},
      {"both under P/2", -1, -1, true, 0, 0, 1, false},
      {"no misses, no weak Shadows", 8, 8, true, 0, 0, 0, true},
      {"misses 1, weak sum 4", 8, 8, true, 1, 0, 2, true},
      {"misses 2, weak sum 4", 8, 8, true, 1, 1, 2, false},
      {"misses 1, weak sum 2", 8, 8, true, 1, 0, 1, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Bench b;
    const int P = b.P;
    auto extent = [&](int halves) { return halves < 0 ? P / 2 - 1 : halves * (P / 2); };
    const int w = 10 * P;
    Shadow* sa = b.MakeShadow();
    Shadow* sb = b.MakeShadow();
    CandidateRegion* A = b.Region(0, {0, 0, w, w}, {sa}, r.missesA);
    CandidateRegion* B = b.Region(1, {w - extent(r.ox), w - extent(r.oy), 2 * w, 2 * w}, {sb}, r.missesB);
    A->weakCount = B->weakCount = r.weak;
    if (!r.unique) sa->useCount = sb->useCount = 2;  // shared with regions elsewhere
    PairRegions(*b.c);
    EXPECT_EQ(PairList(A) != nullptr, r.paired);
    EXPECT_EQ(PairList(B) != nullptr, r.paired);
  }
}

TEST(T12Pairing, PairPointSumsTheRegionsLeadBytes) {
  Bench b;
  const int w = 10 * b.P;
  // A tall group-1 region across a wide group-2 one: nothing to align, the pair is their overlap.
  b.Region(0, {0, 0, w, 4 * w}, {b.MakeShadow(), b.MakeShadow()});
  b.Region(1, {-2 * w, w, 3 * w, 2 * w}, {b.MakeShadow()});
  b.c->ResolvePoints();
  const auto points = b.Points();
  ASSERT_EQ(points.size(), 1u);
  const CandidateRegion* p = points[0];
  EXPECT_EQ(p->misses, 0);
  EXPECT_EQ(p->weakCount, 3);
  EXPECT_EQ(p->uniqueCount, 3);
  EXPECT_EQ(p->mark, 0);
  EXPECT_EQ(p->refs, nullptr);
  EXPECT_EQ(p->link, nullptr);
  // The intersection of the two boxes, and its centre.
  EXPECT_EQ(b.c->pairedPointCount, 1);
  EXPECT_EQ(p->polygon->minX, 0);
  EXPECT_EQ(p->polygon->maxX, w);
  EXPECT_EQ(p->polygon->minY, w);
  EXPECT_EQ(p->polygon->maxY, 2 * w);
  EXPECT_EQ(p->estimate->x, w / 2);
  EXPECT_EQ(p->estimate->y, 3 * w / 2);
  EXPECT_EQ(p->estimate->width, w);
  EXPECT_EQ(p->estimate->height, w);
  EXPECT_EQ(p->estimate->area, uint32_t(w) * w);
}

// ---------------------------------------------------------------------------------------------
// Lone regions

TEST(T12LoneRegions, GroupTwoRegionWithoutPartner) {
  struct Row {
    const char* what;
    int ownShadows;
    int widthInPitches;
    bool insideArea;
    bool point;
  };
  const Row rows[] = {
      {"three unique Shadows, narrow", 3, 0, true, true},
      {"one unique Shadow, a pitch wide", 1, 1, true, true},
      {"one unique Shadow, narrow", 1, 0, true, false},
      {"no unique Shadow and no Track", 0, 2, true, false},
      {"centre beyond the area", 3, 2, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Bench b;
    const int P = b.P;
    std::vector<Shadow*> shadows;
    for (int i = 0; i < std::max(1, r.ownShadows); ++i) shadows.push_back(b.MakeShadow());
    const int x0 = r.insideArea ? b.c->areaLeft : b.c->areaRight + P;
    const int width = r.widthInPitches ? r.widthInPitches * P : P / 2;
    CandidateRegion* B = b.Region(1, {x0, 0, x0 + width, width}, {shadows[0]});
    for (size_t i = 1; i < shadows.size(); ++i) {
      void* n = b.c->arena->TakeScratch(ArenaKind::Node, sizeof(ShadowRef));
      B->refs = new (n) ShadowRef{shadows[i], B->refs};
      ++shadows[i]->useCount;
    }
    if (r.ownShadows == 0) shadows[0]->useCount = 2;
    b.c->ResolvePoints();
    const auto points = b.Points();
    ASSERT_EQ(points.size(), r.point ? 1u : 0u);
    if (r.point) {
      EXPECT_EQ(points[0]->misses, 0x40);
      EXPECT_EQ(points[0]->refs, nullptr);
    }
    EXPECT_EQ(b.c->pairedPointCount, 0);
  }
}

TEST(T12LoneRegions, NearestPartnerWithoutWeakShadowsFindsNone) {
  Bench b;
  const int P = b.P;
  // A group-1 region beside the group-2 one, both with unique counts but no weak Shadow that
  // counts: the distance limit has no scale, so no partner (and no division by zero).
  CandidateRegion* A = b.Region(0, {0, 0, 4 * P, 4 * P}, {b.MakeShadow(0x11)});
  CandidateRegion* B = b.Region(1, {4 * P + 1, 0, 8 * P, 4 * P}, {b.MakeShadow(0x11)});
  A->uniqueCount = B->uniqueCount = 1;
  EXPECT_EQ(A->weakCount + B->weakCount, 0);
  EXPECT_EQ(NearestPartner(B, b.c->candidates[0], *b.c), nullptr);
  // With weak counts the same boxes are partners: limit (1 + 1) x 5P/2 / 2 = 5P/2 > gap 1.
  A->weakCount = B->weakCount = 1;
  EXPECT_EQ(NearestPartner(B, b.c->candidates[0], *b.c), A);
  // A region with two pairs is not offered.
  A->mark = 2;
  EXPECT_EQ(NearestPartner(B, b.c->candidates[0], *b.c), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Beam walks of a Shadow

TEST(T12BeamWalks, WeakBeamLimitReadsTheShadowsOwnBeams) {
  struct Row {
    const char* what;
    uint8_t flags;
    uint16_t beamCount;
    int hotBeam;  // beam index set to `level`
    uint8_t level;
    bool above;
  };
  const Row rows[] = {
      {"55 is not above the limit", 0x01, 3, 5, 55, false},
      {"56 is", 0x01, 3, 5, 56, true},
      {"strong Shadows are skipped", 0x11, 3, 5, 100, false},
      {"a visit-marked count still covers only its beams", 0x01, 0x8002, 6, 100, false},
      {"and reads them", 0x01, 0x8002, 5, 100, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Bench b;
    std::fill(b.beamData.begin(), b.beamData.end(), 0);
    b.beamData[r.hotBeam] = r.level;
    CandidateRegion* R = b.Region(0, {0, 0, 10, 10}, {b.MakeShadow(r.flags, r.beamCount, 4)});
    EXPECT_EQ(WeakBeamAboveLimit(R, *b.c), r.above);
  }
}

TEST(T12BeamWalks, ExplainedBeamsAreFrozen) {
  struct Row {
    const char* what;
    uint8_t kind;
    uint8_t flags;
    uint16_t beamCount;
    int first;  // -1: a line-end Shadow without a beam pointer
    std::set<int> marked;
  };
  const Row rows[] = {
      {"middle of a plain line: own beams and three each side", 0, 0x01, 2, 6, {3, 4, 5, 6, 7, 8, 9, 10}},
      {"first beam of the line: none before it", 0, 0x01, 1, 0, {0, 1, 2, 3}},
      {"last beams: the end marker stops the walk", 0, 0x01, 2, 14, {11, 12, 13, 14, 15}},
      {"visit-marked count", 0, 0x01, 0x8001, 6, {3, 4, 5, 6, 7, 8, 9}},
      {"line-start edge Shadow of a plain line", 0, 0x50, 0, -1, {0, 1, 2}},
      {"line-end edge Shadow of a plain line", 0, 0x90, 0, -1, {13, 14, 15}},
      {"line-end edge Shadow of a grouped line", 4, 0x90, 0, -1, {7, 8, 9, 10, 11, 12, 13, 14, 15}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Bench b;
    ScanLine line{};
    line.kind = r.kind;
    line.beams = b.Entry(0);
    line.lastBeam = b.Entry(15);
    line.entryCount = 16;
    Shadow* s = b.MakeShadow(r.flags, r.beamCount, r.first < 0 ? 0 : r.first);
    if (r.first < 0) s->firstBeam = nullptr;
    s->useCount = 1;
    line.firstShadow = line.lastShadow = s;
    line.shadowCount = 1;
    b.c->shadowLines[0] = &line;
    for (int i = 0; i < b.c->beamCount; ++i) b.c->beamStatus[i] = 0x00550000u;
    MarkExplainedBeams(*b.c);
    for (int i = 0; i < 16; ++i) {
      const bool want = r.marked.count(i) != 0;
      EXPECT_EQ((b.c->beamStatus[i] & beam::kFrozen) != 0, want) << "beam " << i;
      EXPECT_EQ(b.c->beamStatus[i] & 0x00FF0000u, want ? 0u : 0x00550000u) << "beam " << i;
    }
    EXPECT_EQ(b.c->beamStatus[16] & beam::kFrozen, 0u);
    b.c->shadowLines[0] = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Alignment

TEST(T12Align, Shifts) {
  auto box = [](int minX, int minY, int maxX, int maxY) {
    return StripPolygon{int16_t(minX), int16_t(minY), int16_t(maxX), int16_t(maxY), nullptr};
  };
  struct Row {
    const char* what;
    StripPolygon r1, r2;
    int shiftX, shiftY;
  };
  const Row rows[] = {
      // k = min(10, 25) = 10, lo 10, hi 90: R1 lies within.
      {"within the shrunk range", box(10, 0, 20, 10), box(0, 0, 100, 10), 0, 0},
      {"spanning it at both ends", box(-10, 0, 110, 100), box(0, 40, 100, 60), 0, 0},
      // k = min(20, 25) = 20, lo 70, hi 130: half the smaller of 70 - 0 and 130 - 20.
      {"left of it", box(0, 0, 20, 20), box(50, 0, 150, 200), 35, 0},
      // Half of whichever of 70 - 200 and 130 - 220 is nearer to 0.
      {"right of it", box(200, 0, 220, 20), box(50, 0, 150, 200), -45, 0},
      // y: k = min(20, 100 / 4) = 20, lo 20, hi 80; R2 [90, 110]: half the smaller of 70, 30.
      {"below it in y", box(0, 0, 100, 100), box(0, 90, 100, 110), 0, 15},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(AlignShiftX(&r.r1, &r.r2), r.shiftX);
    EXPECT_EQ(AlignShiftY(&r.r1, &r.r2), r.shiftY);
  }
  // PullInX: R1 left of R2 with an overlap of 10; R2's height decides.
  const StripPolygon r1 = box(0, 0, 60, 100), r2 = box(50, 0, 150, 10);
  EXPECT_EQ(PullInX(&r1, &r2), 0);  // overlap 10 equals the height
  const StripPolygon tall = box(50, 0, 150, 30);
  EXPECT_EQ(PullInX(&r1, &tall), 20);  // min(50, 90, 30 - 10)
  // PullInY mirrors it with R1's width.
  const StripPolygon wide = box(0, 0, 30, 100), low = box(0, 90, 10, 200);
  EXPECT_EQ(PullInY(&wide, &low), 20);  // min(90, 100, 30 - 10)
}

TEST(T12Align, OnlyRegionsWithASinglePairMove) {
  Bench b;
  const int P = b.P;
  CandidateRegion* A = b.Region(0, {0, 0, 2 * P, 20 * P}, {b.MakeShadow(), b.MakeShadow(), b.MakeShadow()});
  CandidateRegion* B1 =
      b.Region(1, {-10 * P, 19 * P, 10 * P, 21 * P}, {b.MakeShadow(), b.MakeShadow(), b.MakeShadow()});
  CandidateRegion* B2 =
      b.Region(1, {-10 * P, 2 * P, 10 * P, 4 * P}, {b.MakeShadow(), b.MakeShadow(), b.MakeShadow()});
  A->uniqueCount = B1->uniqueCount = B2->uniqueCount = 3;
  b.Pair(A, B1, {0, 10 * P, 2 * P, 12 * P});
  const StripPolygon before = *A->polygon;
  const int ringY = A->polygon->ring->y;
  AlignGroup1Candidate(A);  // one pair, both weak counts 3: A moves half of 21P - 18P down
  EXPECT_EQ(A->polygon->minY, before.minY + 3 * P / 2);
  EXPECT_EQ(A->polygon->ring->y, ringY + 3 * P / 2);  // the vertices move with the box
  EXPECT_EQ(B1->polygon->minY, 19 * P - 3 * P / 2);
  b.Pair(A, B2, {0, 2 * P, 2 * P, 4 * P});
  const StripPolygon moved = *A->polygon;
  AlignGroup1Candidate(A);  // two pairs: never moved from its own side
  EXPECT_EQ(A->polygon->minX, moved.minX);
  EXPECT_EQ(A->polygon->minY, moved.minY);
  // A one-to-one pair whose regions have no unique Shadows does not move.
  Bench z;
  CandidateRegion* A0 = z.Region(0, {0, 0, 2 * P, 20 * P}, {z.MakeShadow()});
  CandidateRegion* B0 = z.Region(1, {-10 * P, 19 * P, 10 * P, 21 * P}, {z.MakeShadow()});
  z.Pair(A0, B0, {0, 10 * P, 2 * P, 12 * P});
  AlignGroup1Candidate(A0);
  AlignGroup2Candidate(B0);
  EXPECT_EQ(A0->polygon->minY, 0);
  EXPECT_EQ(B0->polygon->minX, -10 * P);
}

// ---------------------------------------------------------------------------------------------
// The last selection phase: single-beam weak Shadows without unique support.

TEST(T12Select, SingleBeamShadowsWithoutSupportAreDropped) {
  // The region's weak Shadow, and the Shadow that the last cut put in front of it (flags 0:
  // none). Line-end Shadows and strong ones in front are passed over.
  struct Row {
    const char* what;
    uint16_t beamCount;
    uint8_t frontFlags;
    uint16_t frontBeams;
    bool live;
  };
  const Row rows[] = {
      {"one beam", 1, 0, 0, false},
      {"two beams", 2, 0, 0, true},
      {"one beam carrying the visit mark", 0x8001, 0, 0, true},
      {"two beams behind a line-end Shadow that saw nothing", 2, 0x49, 0, true},
      {"two beams behind a line-end run of one beam", 2, 0x8a, 1, true},
      {"one beam behind a line-end run of two beams", 1, 0x8a, 2, false},
      {"two beams behind a strong Shadow of one beam", 2, 0x11, 1, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Bench b;
    const int w = 10 * b.P;
    Shadow* sa = b.MakeShadow(0x01, r.beamCount);
    Shadow* sb = b.MakeShadow(0x01, 3);
    // The refs list takes the last Shadow first.
    CandidateRegion* A = r.frontFlags
                             ? b.Region(0, {0, 0, w, w}, {sa, b.MakeShadow(r.frontFlags, r.frontBeams)})
                             : b.Region(0, {0, 0, w, w}, {sa});
    CandidateRegion* B = b.Region(1, {0, 0, w, w}, {sb});
    sa->useCount = sb->useCount = 2;  // not unique
    CandidatePair* p = b.Pair(A, B, {0, 0, w, w});
    SelectPairs(p, *b.c);
    EXPECT_EQ(Live(p), r.live);
    EXPECT_EQ(A->misses == 255, !r.live);  // a region left without a live pair is retired
  }
}

TEST(T12Select, RetiringARegionGivesItsSharedShadowsToTheOthers) {
  Bench b;
  const int w = 10 * b.P;
  Shadow* shared = b.MakeShadow();
  CandidateRegion* A1 = b.Region(0, {0, 0, w, w}, {shared});
  CandidateRegion* A2 = b.Region(0, {2 * w, 0, 3 * w, w}, {shared});
  CandidateRegion* B1 = b.Region(1, {0, 0, 3 * w, w}, {b.MakeShadow()});
  CandidatePair* p1 = b.Pair(A1, B1, {0, 0, w, w});
  CandidatePair* p2 = b.Pair(A2, B1, {2 * w, 0, 3 * w, w});
  p2->areaNext = nullptr;
  p1->areaNext = p2;
  p2->areaPrev = p1;
  LinkShadowCandidates(b.c->candidates[0], b.c->arena);
  EXPECT_EQ(A1->uniqueCount, 0);
  EXPECT_EQ(A2->uniqueCount, 0);
  RescorePairs(p1);
  EXPECT_EQ(p2->score, 1);
  DropPair(p1);
  EXPECT_EQ(A1->misses, 255);
  EXPECT_EQ(shared->useCount, 1);
  EXPECT_EQ(A2->uniqueCount, 1);  // the Shadow is A2's own now
  RescorePairs(p1);
  EXPECT_EQ(p2->score, 2);  // A2 has exactly one live pair
}

// ---------------------------------------------------------------------------------------------
// Scan level

TEST(T12ScanLevel, ChoiceFromThePoints) {
  struct Row {
    const char* what;
    uint8_t switching;
    uint16_t hold;
    std::vector<uint8_t> unique;  // one point per entry
    uint32_t before, scanned, after;
    uint16_t holdAfter;
    bool outside;
  };
  const Row rows[] = {
      {"switching off", 0, 30, {1}, 0, 0xE0000000u, 0xE0000000u, 30, false},
      {"hold 30, interval 40", 255, 30, {1}, 0x40000000u, 0xE0000000u, 0x40000000u, 0, false},
      {"no point toggles to 0", 255, 0, {}, 0xE0000000u, 0xE0000000u, 0, 0, false},
      {"no point toggles back", 255, 0, {}, 0, 0xE0000000u, 0xE0000000u, 0, false},
      {"five points", 255, 0, {9, 9, 9, 9, 9}, 0, 0xE0000000u, 0xE0000000u, 0, false},
      {"two points, unique 5: one below the scanned level",
       255,
       0,
       {5, 6},
       0xE0000000u,
       0xA0000000u,
       0x80000000u,
       0,
       false},
      {"two points, unique 5, scanned 0", 255, 0, {5, 6}, 0xE0000000u, 0, 0, 0, false},
      {"two points, unique 3: stays", 255, 0, {3, 4}, 0x40000000u, 0xE0000000u, 0x40000000u, 0, false},
      {"one point inside the inner box", 255, 0, {1}, 0xE0000000u, 0xE0000000u, 0, 0, false},
      {"one point past the inner box", 255, 0, {1}, 0xE0000000u, 0xE0000000u, 0x20000000u, 0, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Bench b;
    CTouchCoreT12& c = *b.c;
    c.levelSwitching = r.switching;
    c.levelHold = r.hold;
    c.frameInterval = 40;
    c.requestedLevel = r.before;
    c.scannedLevel = r.scanned;
    c.highestLevel = 0xE0000000u;
    c.narrowLeft = c.narrowTop = -100;
    c.narrowRight = c.narrowBottom = 100;
    const int cx = (c.narrowLeft + c.narrowRight) / 2, cy = (c.narrowTop + c.narrowBottom) / 2;
    for (uint8_t u : r.unique) {
      const int left = r.outside ? c.narrowLeft - 1 : cx;
      CandidateRegion* p = b.Region(0, {left, cy, cx + 1, cy + 1}, {b.MakeShadow()});
      p->uniqueCount = u;
    }
    c.pointList = c.candidates[0];
    c.candidates[0] = nullptr;
    ChooseScanLevel(c);
    EXPECT_EQ(c.requestedLevel, r.after);
    EXPECT_EQ(c.levelHold, r.holdAfter);
  }
}

// ---------------------------------------------------------------------------------------------
// The beam-data room that association takes its pair records from.

TEST(T12BeamDataRoom, CountsRecordsOfOurSize) {
  alignas(8) uint8_t buffer[200] = {};
  uint8_t* first = nullptr;
  EXPECT_EQ(BeamDataRecordRoom(buffer, 200, 40, &first), 5u);
  EXPECT_EQ(first, buffer);
  // A start off the record alignment loses the bytes up to it.
  EXPECT_EQ(BeamDataRecordRoom(buffer + 1, 199, 40, &first), 4u);
  EXPECT_EQ(first, buffer + 8);
  EXPECT_EQ(BeamDataRecordRoom(buffer + 1, 7, 40, &first), 0u);
  EXPECT_EQ(BeamDataRecordRoom(nullptr, 200, 40, &first), 0u);
  EXPECT_EQ(first, nullptr);
}

}  // namespace
}  // namespace nuvix::t12test
