// Point resolution of core type 8 where it differs from core types 1 and 2, on the hand-built
// fixture of those types with the core type 8 profile (the stage reads only the profile and
// the thresholds).
#include <gtest/gtest.h>

#include "touchcore/t8/t8_core.h"
#include "touchcore/tests/scan_level/scan_level_stage_bench.h"

namespace nuvix::t12test {
namespace {

TEST(T8Points, WeakBeamLimitIs83) {
  struct Row {
    uint8_t level;
    bool t8, t12;
  };
  const Row rows[] = {{56, false, true}, {83, false, true}, {84, true, true}};
  for (const Row& r : rows) {
    Bench b;
    std::fill(b.beamData.begin(), b.beamData.end(), 0);
    b.beamData[5] = r.level;
    CandidateRegion* R = b.Region(0, {0, 0, 10, 10}, {b.MakeShadow(0x01, 3, 4)});
    EXPECT_EQ(WeakBeamAboveLimit(R, *b.c), r.t12) << int(r.level);
    b.c->profile = &t8::kT8Profile;
    EXPECT_EQ(WeakBeamAboveLimit(R, *b.c), r.t8) << int(r.level);
  }
}

TEST(T8Points, PartnerLimitIsNeverDoubled) {
  Bench b;
  const int P = b.P;
  // Limit (3 + 1) x 5P/2 / (3 + 1) = 5P/2; core types 1 and 2 double it for three unique
  // Shadows. The boxes lie 3P apart.
  CandidateRegion* A = b.Region(0, {0, 0, 4 * P, 4 * P}, {b.MakeShadow(), b.MakeShadow(), b.MakeShadow()});
  CandidateRegion* B = b.Region(1, {7 * P, 0, 11 * P, 4 * P}, {b.MakeShadow()});
  A->uniqueCount = 3;
  B->uniqueCount = 1;
  EXPECT_EQ(NearestPartner(B, b.c->candidates[0], *b.c), A);
  b.c->profile = &t8::kT8Profile;
  EXPECT_EQ(NearestPartner(B, b.c->candidates[0], *b.c), nullptr);
  b.c->candidates[1]->polygon->minX = int16_t(6 * P);  // gap 2P: below the limit
  EXPECT_EQ(NearestPartner(B, b.c->candidates[0], *b.c), A);
}

TEST(T8Points, LonePointsBeyondTheAreaStillReachTracking) {
  for (bool t8 : {false, true}) {
    Bench b;
    if (t8) b.c->profile = &t8::kT8Profile;
    const int P = b.P;
    const int x0 = b.c->areaRight + P;
    CandidateRegion* B =
        b.Region(1, {x0, 0, x0 + 2 * P, 2 * P}, {b.MakeShadow(), b.MakeShadow(), b.MakeShadow()});
    (void)B;
    b.c->ResolvePoints();
    const auto points = b.Points();
    ASSERT_EQ(points.size(), t8 ? 1u : 0u) << t8;
    if (t8) {
      EXPECT_EQ(points[0]->misses, 0x40);
    }
  }
}

TEST(T8Points, RegionsWithTwoUniqueShadowsSeekNoPartner) {
  for (bool t8 : {false, true}) {
    Bench b;
    if (t8) b.c->profile = &t8::kT8Profile;
    const int P = b.P;
    // A narrow group-2 region with two own Shadows beside a group-1 region: core types 1 and 2
    // pair them; core type 8 lets the narrow region go.
    CandidateRegion* A = b.Region(0, {0, 0, 4 * P, 4 * P}, {b.MakeShadow(), b.MakeShadow()});
    CandidateRegion* B = b.Region(1, {4 * P + 2, 0, 4 * P + P / 2, 4 * P}, {b.MakeShadow(), b.MakeShadow()});
    (void)A;
    (void)B;
    b.c->ResolvePoints();
    EXPECT_EQ(b.Points().empty(), t8) << t8;
  }
}

}  // namespace
}  // namespace nuvix::t12test
