// Candidate regions and directions of core type 9 on hand-set beams: pairs of crossing
// Shadows, misses of the other lines, the miss rule and the touch point from the Shadows'
// centre lines.
#include <gtest/gtest.h>

#include <cmath>

#include "touchcore/shared/direction_degrees.h"
#include "touchcore/tests/t9_support.h"

namespace nuvix {
namespace {

using t9::Candidate;
using t9test::BuildBlob9;
using t9test::Line9;
using t9test::Rig9;
using t9test::Spec9;

constexpr uint32_t kBlockedWord = 0xC0000000u;
constexpr uint32_t kStrongWord = 0xE0000000u;

struct CandidateRig {
  Rig9 rig;
  CTouchCoreT9* c = nullptr;
  std::vector<uint8_t> att;
  explicit CandidateRig(Spec9 spec = {}) : rig(BuildBlob9(spec).bytes) {
    EXPECT_EQ(rig.Create(), 0u);
    c = rig.Core();
    att.assign(c->beamCount, 0);
    c->levels = att.data();
    for (uint16_t i = 0; i < c->beamCount; ++i) c->beamStatus[i] = 0;
  }
  void Block(int beam, uint32_t word = kBlockedWord) {
    c->beamStatus[beam] = word;
    att[beam] = 128;
  }
  // Shadows and candidates of the frame as it stands.
  std::vector<Candidate*> Candidates(bool directions) {
    c->candidates = nullptr;
    c->arena->RewindScratch();
    c->arena->MarkLow();
    c->ExtractShadows();
    c->BuildCandidates();
    if (directions) c->ComputeDirections();
    std::vector<Candidate*> v;
    for (Candidate* k = c->candidates; k; k = k->next) v.push_back(k);
    return v;
  }
};

// Beam k of the 16 x 10 frame's lines lies at 20 + 40k; a blocked beam's Shadow runs from
// its own coordinate to the next beam's and is widened by 20 on each side.
TEST(T9Candidates, OneDiscGivesOneCandidateAtTheCrossingOfItsShadows) {
  CandidateRig k;
  k.Block(5);       // x Shadow 200..280
  k.Block(16 + 4);  // y Shadow 160..240
  std::vector<Candidate*> v = k.Candidates(false);
  ASSERT_EQ(v.size(), 1u);
  const Candidate& c = *v[0];
  EXPECT_EQ(c.evidence, 0);
  EXPECT_EQ(c.weakCount, 2);
  ASSERT_NE(c.polygon, nullptr);
  EXPECT_EQ(c.polygon->minX, 200);
  EXPECT_EQ(c.polygon->maxX, 280);
  EXPECT_EQ(c.polygon->minY, 160);
  EXPECT_EQ(c.polygon->maxY, 240);
  EXPECT_EQ(c.area, 80u * 80u);
  v = k.Candidates(true);
  ASSERT_EQ(v.size(), 1u);
  ASSERT_NE(v[0]->point, nullptr);
  // The centre lines x = 240 (270 degrees) and y = 200 (180 degrees) cross at right angles.
  EXPECT_EQ(v[0]->point->x, 240);
  EXPECT_EQ(v[0]->point->y, 200);
  EXPECT_EQ(v[0]->point->w, 80);
  EXPECT_EQ(v[0]->point->h, 80);
  EXPECT_EQ(v[0]->point->area, 6400u);
  ASSERT_NE(v[0]->pairs, nullptr);
}

TEST(T9Candidates, TwoStrongShadowsNeverPair) {
  CandidateRig k;
  k.Block(5, kStrongWord);
  k.Block(16 + 4, kStrongWord);
  EXPECT_TRUE(k.Candidates(false).empty());
  k.Block(5);  // one of them normal: a candidate
  EXPECT_EQ(k.Candidates(false).size(), 1u);
}

TEST(T9Candidates, TwoDiscsOnTwoLinesGiveFourCandidates) {
  // Nothing tells the two real crossings from the two ghosts on only two lines.
  CandidateRig k;
  k.Block(3);
  k.Block(10);
  k.Block(16 + 2);
  k.Block(16 + 7);
  const std::vector<Candidate*> v = k.Candidates(false);
  EXPECT_EQ(v.size(), 4u);
  for (const Candidate* c : v) EXPECT_EQ(c->evidence, 0);
  // Each Shadow is held by two candidates.
  for (uint16_t i = 0; i < k.c->frameShadowCount; ++i) EXPECT_EQ(k.c->frameShadows[i].useCount, 2);
}

TEST(T9Candidates, LinesThatSeeNothingAreMissesAndTheMissRuleDropsTheCandidate) {
  // Two more lines over beams no disc blocks: both take part with no Shadow on the candidate.
  Spec9 spec;
  spec.extra = {Line9{0, 1, 20, 20, {11, 12, 13, 14, 15}}, Line9{1, 4, 20, 20, {16 + 8, 16 + 9}}};
  CandidateRig k(spec);
  k.Block(5);
  k.Block(16 + 4);
  std::vector<Candidate*> v = k.Candidates(false);
  ASSERT_EQ(v.size(), 1u);  // the last of the list is never pruned on insertion
  EXPECT_EQ(v[0]->evidence, 2);
  // 2 misses are more than half of its 2 normal Shadows.
  EXPECT_TRUE(k.Candidates(true).empty());
  for (uint16_t i = 0; i < k.c->frameShadowCount; ++i) EXPECT_EQ(k.c->frameShadows[i].useCount, 0);
}

TEST(T9Candidates, SharedShadowsCountWhatBothRingsHoldInAnyOrder) {
  t9::Shadow s[4] = {};
  t9::ShadowRef a[3], b[3];
  // c holds s0, s1, s2; o holds s0, s2, s3 (rings named by their last node).
  t9::Shadow* cs[3] = {&s[0], &s[1], &s[2]};
  t9::Shadow* os[3] = {&s[0], &s[2], &s[3]};
  for (int i = 0; i < 3; ++i) {
    a[i] = {cs[i], &a[(i + 1) % 3]};
    b[i] = {os[i], &b[(i + 1) % 3]};
  }
  Candidate c{}, o{};
  c.ring = &a[2];
  o.ring = &b[2];
  // s1 is not in o: s2 behind it still counts.
  EXPECT_EQ(t9::SharedShadows(c, o), 2);
  // o named from another node: its walk starts at s3, then s0 and s2. A piece and the candidate
  // it merges with name their rings so.
  o.ring = &b[0];
  EXPECT_EQ(t9::SharedShadows(c, o), 2);
  EXPECT_EQ(t9::SharedShadows(o, c), 2);
  a[1].shadow = &s[2];
  a[2].shadow = &s[3];
  EXPECT_EQ(t9::SharedShadows(c, o), 3);
  s[2].flags = 0x80;  // edge Shadows do not count
  EXPECT_EQ(t9::SharedShadows(c, o), 2);
}

TEST(T9Directions, DegreesFromTheArctangentTable) {
  std::vector<uint8_t> t(252);
  for (int i = 0; i < 252; ++i) t[i] = uint8_t(std::lround(std::atan(i / 256.0) * 180 / 3.14159265358979));
  struct Case {
    int dx, dy, degrees;
  };
  const Case cases[] = {
      {10, 10, 45},
      {0, -5, 270},
      {-3, 0, 180},
      {0, 0, 0x7FFF},
      {256, 1, t[1]},
      {1000, 999, 45},
      {5, 0, 0},
      {0, 7, 90},
      {100, -50, 360 - t[128]},
      {50, -100, 270 + t[128]},
      {-100, 50, 180 - t[128]},
      {-50, 100, 90 + t[128]},
      {-100, -50, 180 + t[128]},
      {-50, -100, 270 - t[128]},
      {-7, -7, 225},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DirectionDegrees(c.dx, c.dy, t.data()), c.degrees) << c.dx << "," << c.dy;
}

TEST(T9Candidates, AShadowCountsHundredsOfHoldersAndTheirRemovals) {
  // A dense frame's refinement can give one pair hundreds of copies, each holding its Shadows.
  CandidateRig k;
  t9::Shadow q{}, p{};
  q.flags = p.flags = 1;
  std::vector<Candidate*> held;
  for (int i = 0; i < 300; ++i) {
    Candidate* c = k.c->NewCandidatePair(q, p);
    ASSERT_NE(c, nullptr) << i;
    held.push_back(c);
  }
  EXPECT_EQ(q.useCount, 300);
  EXPECT_EQ(p.useCount, 300);
  for (Candidate* c : held) k.c->RemoveCandidate(*c);
  EXPECT_EQ(q.useCount, 0);
  EXPECT_EQ(p.useCount, 0);
}

TEST(T9Candidates, TheWorkBoundEndsTheStageAndIsCounted) {
  // The two discs on two lines of above: four candidates, or none once the bound is reached
  // at the first pair.
  CandidateRig k;
  k.Block(3);
  k.Block(10);
  k.Block(16 + 2);
  k.Block(16 + 7);
  EXPECT_EQ(k.c->candidateWork, t9::kCandidateWork);
  EXPECT_EQ(k.Candidates(false).size(), 4u);
  EXPECT_EQ(k.c->workCapped, 0u);
  k.c->candidateWork = 0;
  EXPECT_TRUE(k.Candidates(false).empty());
  EXPECT_EQ(k.c->workCapped, 1u);
}

}  // namespace
}  // namespace nuvix
