// Region resolution of core type 9 on hand-built Tracks and candidates: groups by velocity,
// group hypotheses, contested, shared and covered candidates, refusal and takeover.
#include <gtest/gtest.h>

#include <vector>

#include "touchcore/tests/t9_hand_tracks.h"

namespace nuvix {
namespace {

using t9::Candidate;
using t9::Track;
using t9test::HandRig;

TEST(T9Resolve, BoxShiftIsZeroWhenOneRangeHoldsTheOtherElseTheNearerEdgeMove) {
  struct Row {
    int f0, f1, t0, t1, shift;
  } rows[] = {
      {0, 10, 2, 8, 0},     // inside
      {2, 8, 0, 10, 0},     // around
      {0, 10, 5, 20, 5},    // right: left edges move 5, right edges 10
      {0, 10, -3, 9, -1},   // left: -3 and -1
      {0, 10, 30, 40, 30},  // apart
      {0, 10, -4, 2, -4},   // ties of the two edges take the first
  };
  for (const Row& r : rows)
    EXPECT_EQ(t9::BoxShiftAxis(r.f0, r.f1, r.t0, r.t1), r.shift) << r.f0 << " " << r.t0;
}

std::vector<Track*> Members(const t9::TrackGroup& g) {
  std::vector<Track*> v;
  for (const t9::GroupMember* m = g.head; m; m = m->next) v.push_back(m->track);
  return v;
}

TEST(T9Resolve, TracksGroupByVelocityAndAThirdTrackMergesTwoGroups) {
  HandRig k;
  Track& a = k.Track(0, 0, 10, 10, 0);
  Track& b = k.Track(50, 0, 60, 10, 30);  // in reach, but 30 faster
  k.c->groups = nullptr;
  k.c->GroupTrack(a);
  k.c->GroupTrack(b);
  ASSERT_NE(k.c->groups, nullptr);
  ASSERT_NE(k.c->groups->next, nullptr);  // two groups, b's at the head
  EXPECT_EQ(Members(*k.c->groups), std::vector<Track*>{&b});

  Track& m = k.Track(25, 0, 35, 10, 15);  // alike to both
  k.c->GroupTrack(m);
  ASSERT_NE(k.c->groups, nullptr);
  EXPECT_EQ(k.c->groups->next, nullptr);
  // m joins b's group at its head; a's group is merged in front.
  EXPECT_EQ(Members(*k.c->groups), (std::vector<Track*>{&a, &m, &b}));
  EXPECT_EQ(k.c->groups->minX, 5 - 100);
  EXPECT_EQ(k.c->groups->maxX, 55 + 100);
  EXPECT_EQ(k.c->groups->tail->track, &b);
}

TEST(T9Resolve, AGroupMovingAlikeKeepsTheOffsetMostMembersAgreeOn) {
  HandRig k;
  // Three Tracks 60 apart in y, each 30 to the left of a candidate. b also has a decoy
  // nearer its prediction that would move it the other way.
  Track& a = k.Track(0, 0, 10, 10);
  Track& b = k.Track(0, 60, 10, 70);
  Track& t = k.Track(0, 120, 10, 130);
  Candidate& ca = k.Candidate(30, 0, 40, 10);
  Candidate& cb = k.Candidate(30, 60, 40, 70);
  Candidate& ct = k.Candidate(30, 120, 40, 130);
  Candidate& decoy = k.Candidate(-10, 65, 0, 75);
  k.c->ResolveRegions();
  EXPECT_EQ(k.c->groups->next, nullptr);
  EXPECT_EQ(HandRig::Given(a), &ca);
  EXPECT_EQ(HandRig::Given(b), &cb);
  EXPECT_EQ(HandRig::Given(t), &ct);
  EXPECT_EQ(decoy.matchCount, 0);
  for (const Track* x : {&a, &b, &t}) EXPECT_EQ(x->matchCount, 1);
}

TEST(T9Resolve, ATrackWhoseTouchLiftedBesideAPalmProposesNoMove) {
  // A palm, a finger 2 to the right of its Track and a lifted finger's Track left of the palm,
  // all still. The lifted one's shift onto the palm's candidate (32, 0) equals the palm's onto
  // the finger's candidate (the palm's box holds the finger's rows): that proposal agrees
  // exactly and would hand the palm the finger's candidate and leave the finger without one.
  // The palm's candidate is nearer the palm's Track, so the lifted one does not propose.
  HandRig k;
  Track& palm = k.Track(-30, -40, 30, 40);
  Track& finger = k.Track(50, -5, 60, 5);
  Track& lifted = k.Track(-62, -5, -52, 5);
  Candidate& cp = k.Candidate(-30, -40, 30, 40);
  Candidate& cf = k.Candidate(52, -5, 62, 5);
  k.c->ResolveRegions();
  ASSERT_NE(k.c->groups, nullptr);
  EXPECT_EQ(k.c->groups->next, nullptr);  // one group
  EXPECT_EQ(HandRig::Given(palm), &cp);
  EXPECT_EQ(HandRig::Given(finger), &cf);
  EXPECT_EQ(HandRig::Given(lifted), nullptr);
}

TEST(T9Resolve, ASmallContestedCandidateGoesToTheNearerTrack) {
  // The refused Track takes the nearest free candidate only when it moves with its group.
  struct Row {
    int freeX, freeY;
    bool takesIt;
  } rows[] = {{38, -15, true}, {38, -25, false}};
  for (const Row& r : rows) {
    HandRig k;
    Track& a = k.Track(0, 0, 10, 10);
    Track& mate = k.Track(0, 100, 10, 110);  // a's group moves 30 to the right
    Track& b = k.Track(50, 0, 60, 10, 40);   // another group
    Candidate& x = k.Candidate(35, 0, 45, 10);
    Candidate& z = k.Candidate(30, 100, 40, 110);
    Candidate& y = k.Candidate(r.freeX, r.freeY, r.freeX + 10, r.freeY + 10);
    k.c->ResolveRegions();
    EXPECT_EQ(HandRig::Given(b), &x);
    EXPECT_EQ(HandRig::Given(mate), &z);
    if (r.takesIt) {
      EXPECT_EQ(HandRig::Given(a), &y);
      EXPECT_EQ(a.matchCount, 1);
      EXPECT_EQ(y.matchCount, 1);
    } else {
      EXPECT_EQ(HandRig::Given(a), nullptr);
      EXPECT_EQ(a.matchCount, 128);
      EXPECT_EQ(y.matchCount, 0);
    }
  }
}

TEST(T9Resolve, ABigCandidateIsSharedByTracksThatFitInIt) {
  struct Row {
    uint32_t area;
    bool shared;
  } rows[] = {{2000, true}, {900, false}};
  for (const Row& r : rows) {
    HandRig k;
    Track& a = k.Track(0, 0, 10, 10, 0);
    Track& b = k.Track(20, 0, 30, 10, 40);
    Candidate& big = k.Candidate(0, 0, 30, 10, r.area);
    k.c->ResolveRegions();
    if (r.shared) {
      EXPECT_EQ(big.matchCount, 2);
      EXPECT_EQ(a.matchCount, 2 | 128);
      EXPECT_EQ(b.matchCount, 2 | 128);
      EXPECT_EQ(HandRig::Given(a), &big);
      EXPECT_EQ(HandRig::Given(b), &big);
    } else {
      EXPECT_EQ(big.matchCount, 1);
      EXPECT_EQ((HandRig::Given(a) == &big) + (HandRig::Given(b) == &big), 1);
      EXPECT_EQ(a.matchCount + b.matchCount, 1 + 128);
    }
  }
}

TEST(T9Resolve, ARefusedValidTrackTakesOverOnlyFromAWeakerHolder) {
  struct Row {
    bool holderValid;
    uint32_t holderAge;
    bool takesOver;
  } rows[] = {
      {false, 500, true},  // invalid holder, whatever its age
      {true, 500, false},  // valid and older
      {true, 50, true},    // valid but younger, no more exclusive Shadows
  };
  for (const Row& r : rows) {
    HandRig k;
    Track& t = k.Track(0, 0, 10, 10, 0);
    Track& o = k.Track(25, 0, 35, 10, 40);  // nearer the candidate, another group
    t.flags = t9::kTrackValid;
    t.age = 100;
    t.exclusiveCount = 2;
    o.flags = r.holderValid ? t9::kTrackValid : 0;
    o.age = r.holderAge;
    o.exclusiveCount = 2;
    Candidate& x = k.Candidate(20, 0, 30, 10);
    k.c->ResolveRegions();
    EXPECT_EQ(x.matchCount, 1);
    EXPECT_EQ(HandRig::Given(r.takesOver ? t : o), &x);
    EXPECT_EQ(HandRig::Given(r.takesOver ? o : t), nullptr);
    EXPECT_EQ((r.takesOver ? o : t).matchCount, 128);
  }
}

TEST(T9Resolve, ABigTrackCoversTheFreeCandidatesUnderItsMovedBox) {
  HandRig k;
  Track& t = k.Track(0, 0, 60, 30);  // area 1800, above the merge area
  Candidate& m = k.Candidate(5, 5, 25, 25);
  Candidate& o = k.Candidate(35, 5, 55, 25);
  Candidate& far = k.Candidate(75, 5, 95, 25);  // outside the box
  k.c->ResolveRegions();
  EXPECT_EQ(t.matchCount, 2);
  EXPECT_EQ(m.matchCount, 2 | 128);
  EXPECT_EQ(o.matchCount, 2 | 128);
  EXPECT_EQ(far.matchCount, 0);
}

TEST(T9Resolve, WithTheArenaFullTracksCoastAndNoRecordIsMade) {
  HandRig k;
  k.c->maxTouches = 0;
  Track& a = k.Track(0, 0, 10, 10);
  Candidate& x = k.Candidate(5, 0, 15, 10);
  while (k.c->arena->CutLow(8)) {
  }
  k.c->ResolveRegions();
  EXPECT_EQ(a.matched, nullptr);
  EXPECT_EQ(x.matchCount, 0);
  k.c->AssociateTracks();
  EXPECT_EQ(k.c->tracks, &a);  // no room for a new Track
  EXPECT_EQ(a.next, nullptr);
  EXPECT_EQ(a.state, t9::state::kLifted);
}

}  // namespace
}  // namespace nuvix
