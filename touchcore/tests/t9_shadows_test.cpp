// Shadows of core type 9: runs of blocked beams, edges placed by attenuation, widening, edge
// Shadows and the order of the active lines. Beams are set by hand: pitch 40, no beam width,
// so H = 40 and beam k of a line starting at 20 lies at 20 + 40k.
#include <gtest/gtest.h>

#include "touchcore/tests/t9_support.h"

namespace nuvix {
namespace {

using t9::ScanLine;
using t9::Shadow;
using t9test::BuildBlob9;
using t9test::Line9;
using t9test::Rig9;
using t9test::Spec9;

constexpr uint32_t kBlockedWord = 0xC0000000u;
constexpr uint32_t kStrongWord = 0xE0000000u;

struct ShadowRig {
  Rig9 rig;
  CTouchCoreT9* c = nullptr;
  std::vector<uint8_t> att;
  explicit ShadowRig(Spec9 spec = {}) : rig(BuildBlob9(spec).bytes) {
    EXPECT_EQ(rig.Create(), 0u);
    c = rig.Core();
    att.assign(c->beamCount, 0);
    c->levels = att.data();
    for (uint16_t i = 0; i < c->beamCount; ++i) c->beamStatus[i] = 0;
  }
  void Block(int beam, int attenuation = 128, uint32_t word = kBlockedWord) {
    c->beamStatus[beam] = word;
    att[beam] = uint8_t(attenuation);
  }
  // The group-1 straight line's Shadows after a walk.
  std::vector<Shadow> Walk(ScanLine& line, bool* took = nullptr) {
    c->arena->MarkLow();
    const bool t = c->ExtractLineShadows(line);
    if (took) *took = t;
    std::vector<Shadow> out;
    for (uint16_t i = 0; i < line.shadowCount; ++i) out.push_back(line.firstShadow[i]);
    return out;
  }
};

int Coord(int beam) { return 20 + 40 * beam; }

TEST(T9Shadows, AllBlockedOrAllFree) {
  ShadowRig k;
  ScanLine& line = *k.c->group1Lines;
  bool took = false;
  EXPECT_TRUE(k.Walk(line, &took).empty());
  EXPECT_TRUE(took);  // sees nothing, takes part
  for (int i = 0; i < 16; ++i) k.Block(i);
  EXPECT_TRUE(k.Walk(line, &took).empty());
  EXPECT_FALSE(took);
}

TEST(T9Shadows, EdgesMoveOutByTheAttenuationOfTheFreeNeighbours) {
  // 100, 128, 100: b = 228 at both edges, each moved out by (100 x 40) >> 7 = 31, then widened
  // by P / 2 = 20 on both sides (no neighbour).
  ShadowRig k;
  k.att[4] = 100;
  k.Block(5);
  k.att[6] = 100;
  const std::vector<Shadow> s = k.Walk(*k.c->group1Lines);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].lowA, Coord(5) - 31 - 20);
  EXPECT_EQ(s[0].lowB, Coord(5) - 31 - 20);
  EXPECT_EQ(s[0].highA, Coord(6) + 31 + 20);
  EXPECT_EQ(s[0].highB, Coord(6) + 31 + 20);
  EXPECT_EQ(s[0].beamTotal, 1);
  EXPECT_EQ(s[0].flags, 1);  // the class; weak beams outnumber strong ones
  EXPECT_EQ(s[0].useCount, 0);
}

TEST(T9Shadows, OneFreeBeamBetweenTwoRunsIsSharedAndGapsLimitTheWidening) {
  // Runs 3-4 and 6-7 around beam 5 at attenuation 40: each edge takes 20, i.e. moves out by
  // (20 x 40) >> 7 = 6. The gap between the Shadows is 254 - 226 = 28, a quarter of it 7.
  ShadowRig k;
  k.Block(3);
  k.Block(4);
  k.att[5] = 40;
  k.Block(6, 128, kStrongWord);
  k.Block(7, 128, kStrongWord);
  const std::vector<Shadow> s = k.Walk(*k.c->group1Lines);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].lowA, Coord(3) - 7);
  EXPECT_EQ(s[0].highA, Coord(5) + 6 + 7);
  EXPECT_EQ(s[1].lowA, Coord(6) - 6 - 7);
  EXPECT_EQ(s[1].highA, Coord(8) + 7);
  EXPECT_EQ(s[1].flags, 1 | t9::kShadowStrong);
  EXPECT_EQ(s[1].beamTotal, 2);
  EXPECT_EQ(s[1].firstBeam, k.c->group1Lines->firstBeam + 2 * 6);
}

TEST(T9Shadows, TwoHalfShadedClearNeighboursAreAThinTipsRun) {
  // Sensitivity 64 blocks a beam at 74. Beams 5 and 6 of a line, clear, shaded by a and b; the
  // frame's count of shaded clear beams decides whether the walk looks for such a pair.
  const struct {
    const char* what;
    int a, b;
    uint32_t shaded;
    bool blockSeven;
    int shadows, beams;
  } cases[] = {
      {"41 and 41 make a run", 41, 41, 2, false, 1, 2},
      {"59 and 28 make a run", 59, 28, 2, false, 1, 2},
      {"together less than blocks a beam", 41, 30, 2, false, 0, 0},
      {"one of them under an eighth", 10, 70, 2, false, 0, 0},
      {"beside a blocked beam: a wider touch's edge", 41, 41, 3, true, 1, 1},
      {"too many shaded beams in the frame", 41, 41, 40, false, 0, 0},
      {"too few: the count was not kept", 41, 41, 0, false, 0, 0},
  };
  for (const auto& c : cases) {
    ShadowRig k;
    k.att[5] = uint8_t(c.a);
    k.att[6] = uint8_t(c.b);
    if (c.blockSeven) k.Block(7);
    k.c->sensitivity = 64;
    k.c->shadedBeams = c.shaded;
    const std::vector<Shadow> s = k.Walk(*k.c->group1Lines);
    ASSERT_EQ(int(s.size()), c.shadows) << c.what;
    if (!c.shadows) continue;
    EXPECT_EQ(s[0].beamTotal, c.beams) << c.what;
    if (c.blockSeven) continue;
    EXPECT_EQ(s[0].flags, 1) << c.what;  // the class: weak beams
    EXPECT_EQ(s[0].firstBeam, k.c->group1Lines->firstBeam + 2 * 5) << c.what;
    // Edges by the attenuation: 5's low edge moves in by ((128 - a) x 40) >> 7, 6's high edge
    // (at beam 7) by ((128 - b) x 40) >> 7; the widening is the same on both sides.
    const int low = Coord(5) + (((128 - c.a) * 40) >> 7), high = Coord(7) - (((128 - c.b) * 40) >> 7);
    EXPECT_EQ(s[0].lowA + s[0].highA, low + high) << c.what;
    EXPECT_LT(s[0].lowA, high) << c.what;
    EXPECT_GT(s[0].highA, low) << c.what;
  }
}

TEST(T9Shadows, LinesInsideTheAreaGetZeroLengthEdgeShadows) {
  // A second group-1 line starting and ending inside the touch area, every beam free: a start
  // Shadow at its first beam and an end Shadow one step past its last.
  Spec9 spec;
  Line9 inside{0, 2, 100, 100, {}};
  for (uint16_t i = 0; i < 4; ++i) inside.words.push_back(i);
  spec.extra = {inside};
  ShadowRig k(spec);
  ScanLine& line = *k.c->group1Lines->nextInGroup;
  ASSERT_EQ(line.startFlags, 2 | t9::kStartsInside);
  ASSERT_EQ(line.endFlags, 2 | t9::kEndsInside);
  const std::vector<Shadow> s = k.Walk(line);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].flags, 2 | t9::kStartsInside | t9::kShadowStrong);
  EXPECT_EQ(s[0].beamTotal, 0);
  EXPECT_EQ(s[0].lowA, 100 - 20);
  EXPECT_EQ(s[0].highA, 100 + 20);
  EXPECT_EQ(line.widenStartA, 20);
  EXPECT_EQ(line.widenStartB, 20);
  EXPECT_EQ(s[1].flags, 2 | t9::kEndsInside | t9::kShadowStrong);
  EXPECT_EQ(s[1].firstBeam, nullptr);
  EXPECT_EQ(s[1].highA, 100 + 4 * 40 + 20);
  EXPECT_EQ(line.widenEndA, 20);
}

TEST(T9Shadows, ActiveLinesAlternateTheGroups) {
  Spec9 spec;
  spec.straightLines = false;
  const Line9 l1{0, 1, 20, 20, {0, 1}}, l2{0, 2, 20, 20, {2, 3}};
  const Line9 m1{1, 4, 20, 20, {16, 17}}, m2{1, 5, 20, 20, {18, 19}};
  spec.extra = {l1, l2, m1, m2};
  ShadowRig k(spec);
  ScanLine* L1 = k.c->group1Lines;
  ScanLine* L2 = L1->nextInGroup;
  ScanLine* M1 = k.c->group2Lines;
  ScanLine* M2 = M1->nextInGroup;
  auto order = [&] {
    k.c->arena->MarkLow();
    k.c->ExtractShadows();
    std::vector<ScanLine*> v;
    for (ScanLine* l = k.c->activeLines; l; l = l->nextActive) v.push_back(l);
    k.c->arena->RewindLowToMark();
    return v;
  };
  EXPECT_EQ(order(), (std::vector<ScanLine*>{L1, M1, L2, M2}));
  // M1 all blocked: L1 pairs with M2.
  k.Block(16);
  k.Block(17);
  EXPECT_EQ(order(), (std::vector<ScanLine*>{L1, M2, L2}));
  // No group-1 line takes part: the first group-2 line that does heads the list.
  for (int b : {0, 1, 2, 3}) k.Block(b);
  EXPECT_EQ(order(), (std::vector<ScanLine*>{M2}));
}

TEST(T9Shadows, RunFrameDropsTheFramesShadows) {
  ShadowRig k;
  k.Block(5);
  uint8_t* low = k.c->arena->lowNext;
  CTouchCoreT9::RunFrame(&k.rig.handle);
  EXPECT_EQ(k.c->arena->lowNext, low);
}

}  // namespace
}  // namespace nuvix
