// Candidate regions of core type 8 where they differ from core types 1 and 2: the counts a
// cut gives its pieces and the 5P reach of a reported Track.
#include <gtest/gtest.h>

#include <new>

#include "touchcore/t8/t8_core.h"
#include "touchcore/tests/scan_level/scan_level_stage_bench.h"

namespace nuvix::t12test {
namespace {

TEST(T8Cut, NormalStrongCuttingShadowAddsAWeakCountToBothPieces) {
  for (bool t8 : {false, true}) {
    Bench b;
    if (t8) b.c->profile = &t8::kT8Profile;
    const int P = b.P;
    CandidateRegion* r = b.Region(0, {0, 0, 20 * P, 20 * P}, {b.MakeShadow(), b.MakeShadow()});
    Shadow* strong1 = b.MakeShadow(0x11);
    Shadow* strong2 = b.MakeShadow(0x11);
    KeepPiece(0, strong1, b.Rect({0, P, 8 * P, 19 * P}), r, *b.c);
    KeepPiece(0, strong2, b.Rect({12 * P, P, 20 * P, 19 * P}), r, *b.c);
    CandidateRegion* list = SplitRegionsByPieces(b.c->candidates[0], *b.c);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->next, nullptr);
    for (CandidateRegion* x : {list, list->next}) {
      EXPECT_EQ(x->weakCount, t8 ? 3 : 2) << t8;
      EXPECT_EQ(x->uniqueCount, 0) << t8;  // a strong Shadow is nobody's own
    }
  }
}

TEST(T8Cut, OwnCuttingShadowCountsUniqueOnlyForNewRegions) {
  Bench b;
  b.c->profile = &t8::kT8Profile;
  const int P = b.P;
  CandidateRegion* r = b.Region(0, {0, 0, 20 * P, 20 * P}, {b.MakeShadow(), b.MakeShadow()});
  KeepPiece(0, b.MakeShadow(), b.Rect({0, P, 8 * P, 19 * P}), r, *b.c);
  KeepPiece(0, b.MakeShadow(), b.Rect({12 * P, P, 20 * P, 19 * P}), r, *b.c);
  CandidateRegion* list = SplitRegionsByPieces(b.c->candidates[0], *b.c);
  ASSERT_EQ(list, r);
  ASSERT_NE(r->next, nullptr);
  EXPECT_EQ(r->next->uniqueCount, 1);  // made from the first piece
  EXPECT_EQ(r->uniqueCount, 0);        // the last of two pieces counts weak only
  EXPECT_EQ(r->weakCount, 3);
  EXPECT_EQ(r->next->weakCount, 3);
}

TEST(T8Tracks, ReportedTrackFourPitchesAwayIsNear) {
  for (bool t8 : {false, true}) {
    Bench b;
    const int P = b.P;
    if (t8) {
      b.c->profile = &t8::kT8Profile;
      b.c->matchDistance = int16_t(5 * P);  // as the core type 8 Reset sets it
    }
    void* mem = b.c->arena->TakeLow(ArenaKind::Record, kTrackRecordSize);
    ASSERT_NE(mem, nullptr);
    auto* t = new (mem) Track{};
    t->State() = kTrackReported;
    t->predictedX = int16_t(5 * P + 4 * P);
    t->predictedY = int16_t(5 * P);
    b.c->tracks = t;
    StripPolygon* box = b.Rect({0, 0, 10 * P, 10 * P});
    EXPECT_EQ(TrackNearBox(box, *b.c), t8) << t8;
  }
}

}  // namespace
}  // namespace nuvix::t12test
