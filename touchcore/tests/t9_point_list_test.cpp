// The point list of core type 9: beams of kept Shadows marked, ghost scores and removal, and
// the final evidence flags. Candidates and Shadows are set up by hand.
#include <gtest/gtest.h>

#include "touchcore/tests/t9_support.h"

namespace nuvix {
namespace {

using t9::Candidate;
using t9::CandidateRef;
using t9::Shadow;
using t9::ShadowRef;
using t9test::BuildBlob9;
using t9test::Line9;
using t9test::Rig9;
using t9test::Spec9;

// A candidate and its ring over the given Shadows (ring named by its last node).
struct HandCandidate {
  Candidate c{};
  ShadowRef nodes[4]{};
  HandCandidate(std::initializer_list<Shadow*> shadows) {
    int n = 0;
    for (Shadow* s : shadows) nodes[n++].shadow = s;
    for (int i = 0; i < n; ++i) nodes[i].next = &nodes[(i + 1) % n];
    c.ring = &nodes[n - 1];
    c.weakCount = uint8_t(n);
  }
};

// A ghost G crossing the Shadows of two candidates A and B that own three Shadows each.
struct GhostScene {
  Rig9 rig;
  CTouchCoreT9* core = nullptr;
  Shadow s[8]{};
  HandCandidate A{&s[0], &s[2], &s[3], &s[4]};
  HandCandidate B{&s[1], &s[5], &s[6], &s[7]};
  HandCandidate G{&s[0], &s[1]};
  explicit GhostScene(Spec9 spec = {}) : rig(BuildBlob9(spec).bytes) {
    EXPECT_EQ(rig.Create(), 0u);
    core = rig.Core();
    for (Shadow& x : s) x.useCount = 1;
    s[0].useCount = s[1].useCount = 2;
    s[0].flags = s[1].flags = 1;                      // group 1
    for (int i : {2, 3, 4, 5, 6, 7}) s[i].flags = 4;  // group 2
    A.c.next = &B.c;
    B.c.next = &G.c;
    core->candidates = &A.c;
  }
};

TEST(T9PointList, AGhostScoresSixteenPlusThirtyTwoPerStrongSharer) {
  GhostScene k;
  CandidateRef shareA{&k.A.c, nullptr}, shareB{&k.B.c, nullptr};
  CandidateRef g0{&k.G.c, &shareA}, g1{&k.G.c, &shareB};
  k.s[0].sharing = &g0;
  k.s[1].sharing = &g1;
  k.core->GhostScore();
  EXPECT_EQ(k.A.c.exclusiveCount, 3);
  EXPECT_EQ(k.B.c.exclusiveCount, 3);
  EXPECT_EQ(k.G.c.exclusiveCount, 0);
  EXPECT_EQ(k.G.c.evidence, 16 + 32 + 32);
  // Taken by a Track: the 16 goes.
  k.G.c.matchCount = 1;
  k.core->GhostScore();
  EXPECT_EQ(k.G.c.evidence, 64);
}

TEST(T9PointList, HighScoresKeepTheMissCount) {
  GhostScene k;
  Shadow more[4]{};
  // Six strong sharers: 16 + 7 x 32 passes 240.
  CandidateRef refs[7];
  HandCandidate owners[7] = {{&k.s[2]}, {&k.s[3]}, {&k.s[4]}, {&k.s[5]}, {&k.s[6]}, {&k.s[7]}, {&more[0]}};
  for (int i = 0; i < 7; ++i) {
    owners[i].c.exclusiveCount = 3;
    refs[i] = {&owners[i].c, i ? &refs[i - 1] : nullptr};
  }
  CandidateRef g{&k.G.c, &refs[6]};
  k.s[0].sharing = &g;
  k.s[1].sharing = nullptr;
  k.G.c.evidence = 2;  // two misses
  k.A.c.exclusiveCount = k.B.c.exclusiveCount = 3;
  k.core->GhostScore();
  EXPECT_EQ(k.G.c.evidence, 0xF2);
  // Below 240 the miss count is not kept.
  k.s[0].sharing = nullptr;
  k.G.c.evidence = 2;
  k.core->GhostScore();
  EXPECT_EQ(k.G.c.evidence, 16);
}

TEST(T9PointList, TheGhostGoesAndTheOwnersAreFlaggedFullySeen) {
  GhostScene k;
  k.core->BuildPointList();
  std::vector<Candidate*> left;
  for (Candidate* c = k.core->candidates; c; c = c->next) left.push_back(c);
  EXPECT_EQ(left, (std::vector<Candidate*>{&k.A.c, &k.B.c}));
  EXPECT_EQ(k.s[0].useCount, 1);
  EXPECT_EQ(k.s[1].useCount, 1);
  // Seen by both groups with Shadows of their own: no missing-evidence flag.
  EXPECT_EQ(k.A.c.evidence, 0);
  EXPECT_EQ(k.A.c.exclusiveCount, 4);
}

TEST(T9PointList, FlagsNameTheGroupsThatSawNothingOfTheirOwn) {
  GhostScene k;
  k.G.c.matchCount = 1;  // a Track took it: settled before any scoring
  k.core->BuildPointList();
  int n = 0;
  for (Candidate* c = k.core->candidates; c; c = c->next) ++n;
  EXPECT_EQ(n, 3);
  // G holds only shared group-1 Shadows: nothing of group 2 (0x80, 0x20), nothing of group 1
  // of its own (0x10).
  EXPECT_EQ(k.G.c.evidence, 0x80 | 0x20 | 0x10);
  EXPECT_EQ(k.G.c.exclusiveCount, 0);
  // A: its group-1 Shadow is shared (0x10 stays), its group-2 ones are its own.
  EXPECT_EQ(k.A.c.evidence, 0x10);

  // A frame with group-1 lines only never names group 2.
  Spec9 spec;
  spec.straightLines = false;
  spec.extra = {Line9{0, 1, 20, 20, {0, 1, 2, 3}}};
  GhostScene one(spec);
  one.G.c.matchCount = 1;
  one.core->BuildPointList();
  EXPECT_EQ(one.G.c.evidence, 0x10);
  EXPECT_EQ(one.A.c.evidence & 0xA0, 0);
}

// A candidate H whose four Shadows (two lines of each group) are each shared with one of three
// touches A, B and C that own a Shadow each.
struct HiddenScene {
  Rig9 rig;
  CTouchCoreT9* core = nullptr;
  Shadow h[4]{}, own[3]{};
  HandCandidate A{&h[0], &h[2], &own[0]};
  HandCandidate B{&h[1], &own[1]};
  HandCandidate C{&h[3], &own[2]};
  HandCandidate H{&h[0], &h[1], &h[2], &h[3]};
  HiddenScene(uint32_t hArea, uint8_t hMisses) : rig(BuildBlob9().bytes) {
    EXPECT_EQ(rig.Create(), 0u);
    core = rig.Core();
    for (Shadow& x : h) x.useCount = 2;
    for (Shadow& x : own) x.useCount = 1;
    h[0].flags = h[1].flags = own[2].flags = 1;  // group 1
    h[2].flags = h[3].flags = own[0].flags = 4;  // group 2
    own[1].flags = 5;
    A.c.area = B.c.area = C.c.area = 20000;
    H.c.area = hArea;
    H.c.evidence = hMisses;
    H.c.next = &A.c;
    A.c.next = &B.c;
    B.c.next = &C.c;
    core->candidates = &H.c;
  }
  bool Kept() const {
    for (const Candidate* c = core->candidates; c; c = c->next)
      if (c == &H.c) return true;
    return false;
  }
};

// A touch whose Shadows all cross other touches' is kept, with one Shadow counted as its own so
// that its Track can become valid; a crossing far smaller than its neighbours, or one a line
// misses, or one seen by a single line of a group, is a ghost and goes.
TEST(T9PointList, ATouchHiddenAmongOthersShadowsIsNoGhost) {
  struct Case {
    const char* what;
    uint32_t area;
    uint8_t misses;
    bool oneGroup2Line;
    bool kept;
  };
  for (const Case& k :
       {Case{"as large as its neighbours", 18000, 0, false, true},
        Case{"half as large", 10000, 0, false, true}, Case{"a small crossing", 4000, 0, false, false},
        Case{"a line misses it", 18000, 1, false, false},
        Case{"one line of group 2", 18000, 0, true, false}}) {
    HiddenScene s(k.area, k.misses);
    if (k.oneGroup2Line) s.h[3].flags = 1;
    s.core->BuildPointList();
    EXPECT_EQ(s.Kept(), k.kept) << k.what;
    if (!k.kept) continue;
    EXPECT_EQ(s.H.c.exclusiveCount, 1) << k.what;
    // Nothing of its own in either group: the flags say so.
    EXPECT_EQ(s.H.c.evidence, 0x20 | 0x10) << k.what;
    EXPECT_EQ(s.h[0].useCount, 2) << k.what;
  }
}

TEST(T9PointList, AGhostATrackWasGivenIsTakenFromThatTrack) {
  GhostScene k;
  // A Track took the ghost, but its miss keeps it from being settled: it still goes.
  t9::Track track{};
  t9::Pair pair{0, &k.G.c, &track, nullptr, nullptr, nullptr};
  track.matched = &pair;
  track.matchCount = 1;
  k.G.c.accepted = &pair;
  k.G.c.matchCount = 1;
  k.G.c.evidence = 1;
  k.core->BuildPointList();
  for (Candidate* c = k.core->candidates; c; c = c->next) EXPECT_NE(c, &k.G.c);
  EXPECT_EQ(track.matched, nullptr);
  EXPECT_EQ(track.matchCount, 0);
}

TEST(T9PointList, BeamsAroundKeptShadowsAreMarked) {
  Rig9 rig(BuildBlob9().bytes);
  ASSERT_EQ(rig.Create(), 0u);
  CTouchCoreT9* c = rig.Core();
  for (uint16_t i = 0; i < c->beamCount; ++i) c->beamStatus[i] = 0x00230000;  // counter 0x23
  t9::ScanLine& line = *c->group1Lines;
  Shadow s[3]{};
  s[0] = Shadow{0, 0, 0, 0, 1, 1, 0, 2, 0, line.firstBeam + 2 * 5, nullptr};  // beams 5, 6
  s[1] = Shadow{0, 0, 0, 0, 0, 1, 0, 1, 0, line.firstBeam + 2 * 1, nullptr};  // used by nobody
  s[2] = Shadow{0, 0, 0, 0, 1, 0x81, 0, 0, 0, nullptr, nullptr};              // an end Shadow
  line.firstShadow = s;
  line.shadowCount = 3;
  c->activeLines = &line;
  line.nextActive = nullptr;
  c->MarkExplainedBeams();
  for (int b = 0; b < 16; ++b) {
    const bool marked = (b >= 2 && b <= 9) || b >= 13;
    EXPECT_EQ(c->beamStatus[b], marked ? t9::beam::kUnderTouch : 0x00230000u) << b;
  }
  for (const Shadow& x : s) EXPECT_EQ(x.firstBeam, nullptr);
}

}  // namespace
}  // namespace nuvix
