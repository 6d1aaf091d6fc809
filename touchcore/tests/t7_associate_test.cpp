// Matching and association of core type 7 on hand-made Tracks and candidates: the 800-unit
// gate, sharing a large candidate, identifiers, contact limits, coasting and the divisions a
// configuration or a blob can make 0.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <vector>

#include "touchcore/t7/t7_frame.h"
#include "touchcore/tests/t7_support.h"

namespace nuvix {
namespace {

using t7::Candidate;
using t7::MatchPair;
using t7::Track;

struct Hand {
  t7test::Rig7 rig{t7test::Generate("t7-4edge").blob};
  uint32_t created = rig.Create();
  CTouchCoreT7& c = *rig.Core();

  Track* AddTrack(uint8_t state, int16_t x, int16_t y, uint32_t area = 100) {
    auto* t = new (c.arena->TakeLow(ArenaKind::Record, sizeof(Track))) Track{};
    t->State() = state;
    t->PosX() = t->predX = t->prevX = t->anchorX = x;
    t->PosY() = t->predY = t->prevY = t->anchorY = y;
    t->report.rawArea = area;
    t->next = c.tracks;
    c.tracks = t;
    return t;
  }
  Candidate* AddCandidate(int16_t x, int16_t y, uint32_t area = 100) {
    auto* k = new (c.arena->TakeScratch(ArenaKind::Record, sizeof(Candidate))) Candidate{};
    k->point = new (c.arena->TakeScratch(ArenaKind::Record, sizeof(t7::PointRecord)))
        t7::PointRecord{x, y, 10, 10, area};
    k->link = new (c.arena->TakeScratch(ArenaKind::Node, sizeof(t7::CandidateLinks))) t7::CandidateLinks{};
    k->area = area;
    k->next = c.candidates;
    c.candidates = k;
    return k;
  }
};

TEST(T7Match, ExactlyEightHundredUnitsIsNotPaired) {
  Hand h;
  ASSERT_EQ(h.created, 0u);
  const int32_t gate = int32_t(std::lround(std::sqrt(double(h.c.gate800Sq))));
  ASSERT_EQ(int64_t(gate) * gate, h.c.gate800Sq) << "the gate is a whole number of device units";
  Track* t = h.AddTrack(3, 0, 0);
  h.AddCandidate(int16_t(gate), 0);
  h.AddCandidate(int16_t(gate - 1), 0);
  h.c.MatchTracks();
  ASSERT_NE(t->linked, nullptr);
  EXPECT_EQ(t->linked->candidate->point->x, gate - 1);
  int pairs = 0;
  for (MatchPair* p = t->open; p; p = p->nextInTrack) ++pairs;
  EXPECT_EQ(pairs, 0) << "the one at the gate formed no pair";
}

TEST(T7Match, LargeCandidateIsSharedWhileTheBudgetLasts) {
  Hand h;
  h.c.mergeArea = 90;  // the large-area threshold below 100
  Candidate* k = h.AddCandidate(0, 0, 100);
  Track* a = h.AddTrack(3, 0, 0, 40);
  Track* b = h.AddTrack(3, 0, 0, 35);
  Track* d = h.AddTrack(3, 0, 0, 50);
  // As after the chosen pairs were accepted: linked in the order 40, 35, 50.
  for (Track* t : {a, b, d}) {
    auto* p = new (h.c.arena->TakeScratch(ArenaKind::Record, sizeof(MatchPair)))
        MatchPair{0, k, t, nullptr, nullptr, nullptr};
    t->open = p;
    MatchPair** at = &k->link->linked;
    while (*at) at = &(*at)->nextInCandidate;
    *at = p;
    ++k->links;
  }
  h.c.ApplyMatches();
  EXPECT_EQ(a->links, 130);
  EXPECT_EQ(b->links, 130);
  EXPECT_EQ(d->links, 128) << "125 - 40 - 35 = 50 is not above its area";
  EXPECT_EQ(k->links, 2);
}

TEST(T7Match, ReassignmentKeepsTheGroupReferenceOfItsFirstUse) {
  Hand h;
  const int32_t g = int32_t(std::sqrt(double(h.c.gate200Sq)));
  const int16_t d = int16_t(3 * g / 4);
  auto pair = [&](Track* t, Candidate* k, bool linked) {
    auto* p = new (h.c.arena->TakeScratch(ArenaKind::Record, sizeof(MatchPair)))
        MatchPair{0, k, t, nullptr, nullptr, nullptr};
    (linked ? t->linked : t->open) = p;
    (linked ? k->link->linked : k->link->open) = p;
    if (linked) t->links = k->links = 1;
    return p;
  };
  // S holds its candidate in place; R1 and R2 were refused, each with one free candidate, R1's
  // shifted by +3/4 of the gate, R2's by -3/4.
  Track* s = h.AddTrack(3, 0, 0);
  Candidate* held = h.AddCandidate(0, 0);
  pair(s, held, true);
  Track* r1 = h.AddTrack(3, 1000, 0);
  Candidate* c1 = h.AddCandidate(int16_t(1000 + d), 0);
  pair(r1, c1, false);
  Track* r2 = h.AddTrack(3, 3000, 0);
  Candidate* c2 = h.AddCandidate(int16_t(3000 - d), 0);
  pair(r2, c2, false);
  for (Candidate* k : {held, c1, c2}) k->exclusiveShadows = 1;
  r1->links = r2->links = 128;
  t7::GroupMember ms{s, nullptr}, m2{r2, &ms}, m1{r1, &m2};
  t7::TrackGroup group{-5000, 5000, -5000, 5000, 3, &m1, &ms, nullptr};
  h.c.groups = &group;
  h.c.ReassignInGroups();
  // The reference is S's shift 0 when R1 first asks for it. R1 takes its candidate; R2's shift
  // agrees with the kept 0, though not with a mean that counts R1 (3/8 of the gate).
  EXPECT_EQ(r1->links, 1);
  EXPECT_EQ(c1->links, 1);
  EXPECT_EQ(r2->links, 1);
  EXPECT_EQ(c2->links, 1);
  ASSERT_NE(r2->linked, nullptr);
  EXPECT_EQ(r2->linked->candidate, c2);
  h.c.groups = nullptr;
}

TEST(T7Associate, IdentifiersRotateAndRunOut) {
  Hand h;
  h.c.maxTouches = 10;
  for (int id = 1; id <= 10; ++id) h.AddTrack(3, 0, 0)->Id() = uint8_t(id);
  h.c.lastId = 4;
  EXPECT_FALSE(h.c.NextFreeId()) << "1 to 10 all held";
  h.c.tracks->Id() = 1;  // identifier 10 is free again, 1 twice held
  for (Track* t = h.c.tracks; t; t = t->next)
    if (t->Id() == 1 && t != h.c.tracks) t->Id() = 10;
  h.c.tracks->Id() = 0;
  h.c.lastId = 10;
  ASSERT_TRUE(h.c.NextFreeId());
  EXPECT_EQ(h.c.lastId, 1) << "after 10 comes 1 when free";
}

TEST(T7Associate, ContactLimitLiftsTheNewestEntrantFirst) {
  Hand h;
  TouchRectArea area{};
  area.left = -100;
  area.right = 100;
  area.top = -100;
  area.bottom = 100;
  area.maxContacts = 2;
  h.c.touchRects = &area;
  Track* oldest = h.AddTrack(3, 0, 0);
  Track* middle = h.AddTrack(3, 10, 0);
  Track* entrant = h.AddTrack(3, 20, 0);
  entrant->prevX = 500;  // it was outside the rectangle last frame
  Track* newest = h.AddTrack(3, 30, 0);
  newest->State() = 9;  // not counted
  h.c.AssignIds();
  EXPECT_EQ(entrant->State(), 4);
  EXPECT_EQ(middle->State(), 3);
  EXPECT_EQ(oldest->State(), 3);
  EXPECT_EQ(area.liveCount, 2);
  h.c.touchRects = nullptr;
}

TEST(T7Associate, ConfirmedTrackBecomesValidByItsOwnShadows) {
  struct Case {
    uint8_t axisFlags, reliable, exclusive;
    uint32_t lifetime;  // before the frame, which adds 10
    bool valid;
  };
  // Cases where taking one count for the other would change the answer.
  const Case cases[] = {
      {0, 4, 3, 0, true},       // more than half its Shadows its own
      {0, 3, 4, 0, true},       // (3 reliable, 4 own: still more than half)
      {0, 6, 3, 0, false},      // exactly half, young
      {0, 6, 3, 41, true},      // 51 ms
      {0, 4, 0, 900, false},    // no Shadow of its own: never
      {0x41, 4, 3, 71, true},   // one direction missing with a miss: > 3, 81 ms, over half
      {0x41, 3, 4, 71, false},  // 3 reliable is not above 3
      {0x41, 3, 4, 141, true},  // 151 ms
      {0x40, 3, 3, 0, true},    // no miss: at least 3, all its own
      {0x40, 4, 3, 0, false},  {0x10, 2, 2, 0, false},  // fewer than 3
      {0x10, 2, 2, 41, true},
  };
  for (const Case& k : cases) {
    Hand h;
    h.c.frameInterval = 10;
    Track* t = h.AddTrack(0, 0, 0);
    t->axisFlags = k.axisFlags;
    t->reliableShadows = k.reliable;
    t->exclusiveShadows = k.exclusive;
    t->lifetime = k.lifetime;
    t->missedFrames = 1;
    h.c.ConfirmTrack(*t);
    SCOPED_TRACE(testing::Message() << int(k.axisFlags) << " " << int(k.reliable) << " " << int(k.exclusive)
                                    << " " << k.lifetime);
    EXPECT_EQ((t->flags & t7::kTrackValid) != 0, k.valid);
    EXPECT_EQ(t->State(), k.valid ? t7::state::kValid : (t->lifetime > 150 ? 1 : 0));
    EXPECT_EQ((t->flags & t7::kTrackNewId) != 0, k.valid);
    EXPECT_EQ(t->missedFrames, 0);
    EXPECT_EQ(t->matchedFrames, 1);
    EXPECT_EQ(t->restTime, 10u);
  }
  // A reported Track resting past the kill time, or outside the area limits, is lifted.
  Hand h;
  h.c.killTime = 1000;
  h.c.minArea = 50;
  h.c.maxArea = 5000;
  Track* still = h.AddTrack(3, 0, 0, 100);
  still->restTime = 995;
  Track* small = h.AddTrack(3, 0, 0, 40);
  Track* fine = h.AddTrack(3, 0, 0, 100);
  for (Track* t : {still, small, fine}) h.c.ConfirmTrack(*t);
  EXPECT_EQ(still->State(), 4);
  EXPECT_EQ(small->State(), 4);
  EXPECT_EQ(fine->State(), 3);
}

TEST(T7Associate, UnmatchedReportedTrackIsReleasedFromTheSecondMissedFrame) {
  Hand h;
  Track* t = h.AddTrack(3, 0, 0);
  t->flags = t7::kTrackValid;
  t->Id() = 1;
  for (int f = 1; f <= 2; ++f) {
    h.c.candidates = nullptr;
    h.c.MatchTracks();
    h.c.AssociateTracks();
    EXPECT_EQ(t->State(), f == 1 ? 3 : t7::state::kLifted) << "missed frame " << f;
  }
}

TEST(T7Associate, TouchLastSeenOnHigherClassesIsMissedOnlyWhereTheyAreScanned) {
  // After a long blockage the lines of class 0 may have learnt a finger into their baselines:
  // only the lines of higher classes still see it. A frame of class 0 alone is no evidence that
  // it lifted; the next frames scan classes up to 2 again, and misses there count.
  Hand h;
  Track* t = h.AddTrack(3, 0, 0);
  t->flags = t7::kTrackValid;
  t->Id() = 1;
  t->seenClass = 2;
  auto frame = [&](uint32_t scanned) {
    h.c.frameScanMode = scanned;
    h.c.candidates = nullptr;
    h.c.MatchTracks();
    h.c.AssociateTracks();
    h.c.clusterSize = 0;
    h.c.scanMode = 0;
    h.c.modeCounter = 2;
    h.c.UpdateScanMode();
  };
  for (int f = 0; f < 5; ++f) {
    frame(0);
    EXPECT_EQ(t->State(), 3) << f;
    EXPECT_EQ(t->missedFrames, 0) << f;
    EXPECT_EQ(h.c.scanMode, 0x40000000u) << "classes up to 2 next";
  }
  frame(0x40000000u);
  EXPECT_EQ(t->State(), 3);
  EXPECT_EQ(t->missedFrames, 1);
  EXPECT_EQ(h.c.scanMode, 0u) << "a counted miss asks for nothing more";
  frame(0x40000000u);
  EXPECT_EQ(t->State(), t7::state::kLifted);

  // Last seen on class 0: a frame of class 0 counts.
  Hand k;
  Track* u = k.AddTrack(3, 0, 0);
  u->flags = t7::kTrackValid;
  u->Id() = 1;
  u->seenClass = 0;
  k.c.frameScanMode = 0;
  for (int f = 1; f <= 2; ++f) {
    k.c.candidates = nullptr;
    k.c.MatchTracks();
    k.c.AssociateTracks();
  }
  EXPECT_EQ(u->State(), t7::state::kLifted);
}

TEST(T7Associate, FilterWithoutWeightOnThePredictionKeepsThePoint) {
  Hand h;
  h.c.filterWeight = 0;  // a pitch below 4
  Track* t = h.AddTrack(3, 0, 0);
  t->predX = 50;
  t->predY = 60;
  int16_t x = 50, y = 60;
  h.c.FilterPoint(1000, x, y, *t);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 60);
}

TEST(T7Associate, SharedCandidateWithFlatUnionPutsTracksOnItsCentreLine) {
  Hand h;
  Candidate* k = h.AddCandidate(0, 0, 400);
  k->polygon = NewPolygon(4, h.c.arena);
  k->polygon->minX = -20;
  k->polygon->maxX = 20;
  k->polygon->minY = -10;
  k->polygon->maxY = 10;
  Track* a = h.AddTrack(3, 5, -8);
  Track* b = h.AddTrack(3, 5, 8);  // the same x: the union of their boxes has no width
  for (Track* t : {a, b}) {
    auto* p = new (h.c.arena->TakeScratch(ArenaKind::Record, sizeof(MatchPair)))
        MatchPair{0, k, t, nullptr, nullptr, nullptr};
    p->nextInCandidate = k->link->linked;
    k->link->linked = p;
    t->links = 130;
    t->step = 1000;  // no jump guard
  }
  k->links = 2;
  h.c.SplitSharedCandidate(*k);
  EXPECT_EQ(a->PosX(), b->PosX());
  EXPECT_LT(a->PosY(), b->PosY());
}

}  // namespace
}  // namespace nuvix

namespace nuvix {
namespace {

TEST(T7Output, SmoothingOffReportsEveryPositionInOrderAndNothingBeforeAnIdentifier) {
  Hand h;
  h.c.smoothing = 0;
  Track* reported = h.AddTrack(3, 0, 0);
  Track* waiting = h.AddTrack(2, 0, 0);
  for (Track* t : {reported, waiting}) {
    for (int16_t x : {int16_t(10), int16_t(20), int16_t(30)}) {
      t->PosX() = x;
      t->sinceUpdate = 5;
      h.c.PushHistory(*t);
    }
  }
  h.c.SmoothTracks();
  ASSERT_NE(reported->report.rearm, nullptr);
  std::vector<int16_t> xs;
  for (const TrailNode* n = reported->report.rearm;; n = n->next) {
    xs.push_back(n->x);
    if (n == reported->Output()) break;
  }
  // A new ring starts with its first point twice.
  EXPECT_EQ(xs, (std::vector<int16_t>{10, 10, 20, 30}));
  EXPECT_EQ(reported->history, nullptr);
  EXPECT_EQ(waiting->report.rearm, nullptr) << "state 2 reports nothing";
  EXPECT_EQ(waiting->Output(), nullptr);
  EXPECT_EQ(h.c.outputFlags, 0xFFFF);
}

}  // namespace
}  // namespace nuvix
