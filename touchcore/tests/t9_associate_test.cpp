// Track association of core type 9 on hand-built Tracks: the jump gate, a hypothesis
// confirmed, adopted or rejected, coasting, new Tracks, split and merged placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "touchcore/tests/t9_hand_tracks.h"

namespace nuvix {
namespace {

using t9::Candidate;
using t9::Pair;
using t9::Track;
using t9test::HandRig;

TEST(T9Associate, AFarCandidateOpensAHypothesisInsteadOfMovingTheTrack) {
  struct Row {
    int x;
    uint8_t matchedFrames, evidence;
    bool opens;
  } rows[] = {
      {125, 1, 0, false},    // 625 within the gate of 900
      {125, 2, 0, true},     // more than one matched frame halves it
      {125, 1, 0x71, true},  // so does evidence with misses
      {140, 1, 0, true},     // 1600 beyond the full gate
  };
  for (const Row& r : rows) {
    HandRig k;
    Track& t = k.Track(95, 95, 105, 105);
    t.matchedFrames = r.matchedFrames;
    t9::MoveRecord rec = k.Record(r.x, 100, 5, r.evidence);
    k.c->MoveTrack(rec, t);
    EXPECT_EQ(t.hypothesis != nullptr, r.opens) << r.x << " " << int(r.matchedFrames);
    EXPECT_EQ(t.posX, r.opens ? 100 : r.x);
  }
  // The hypothesis of the last row: its point, and the velocity of the jump over one frame.
  HandRig k;
  Track& t = k.Track(95, 95, 105, 105);
  t.matchedFrames = 1;
  t9::MoveRecord rec = k.Record(140, 100);
  k.c->MoveTrack(rec, t);
  ASSERT_NE(t.hypothesis, nullptr);
  EXPECT_EQ(t.hypothesis->baseX, 140);
  EXPECT_EQ(t.hypothesis->velX, 40 * 32 / 10);
  EXPECT_EQ(t.hypothesis->accX, 128 * 32 / 10);
  EXPECT_EQ(t.hypothesis->time, 10);
  EXPECT_NE(t.hypothesis->polygon, nullptr);
}

TEST(T9Associate, ABigTouchsPointMovingWithinItsOutlineIsNoJump) {
  // A palm-sized Track (100 x 140) whose candidate's point moves far (past the halved gate of
  // 450): it follows the candidate when their boxes overlap over half of each, else it opens a
  // hypothesis as for any far candidate.
  struct Row {
    const char* what;
    int x0, y0, x1, y1, px, py;
    bool opens;
  } rows[] = {
      {"the same outline, the point pulled 40 down", 0, 0, 100, 146, 60, 110, false},
      {"a small candidate in its corner", 80, 120, 96, 136, 88, 128, true},
      {"an outline overlapping 40 of its 100 wide", 60, 0, 160, 140, 110, 70, true},
  };
  for (const Row& r : rows) {
    HandRig k;
    Track& t = k.Track(0, 0, 100, 140);
    t9::MoveRecord rec{};
    rec.bytes[2] = 1;
    rec.polygon = k.Rect(r.x0, r.y0, r.x1, r.y1, false);
    rec.point = t9::CandidatePoint{int16_t(r.px), int16_t(r.py), int16_t(r.x1 - r.x0), int16_t(r.y1 - r.y0),
                                   uint32_t((r.x1 - r.x0) * (r.y1 - r.y0))};
    k.c->MoveTrack(rec, t);
    EXPECT_EQ(t.hypothesis != nullptr, r.opens) << r.what;
    EXPECT_EQ(t.posY, r.opens ? 70 : r.py) << r.what;
  }
}

TEST(T9Associate, AHypothesisIsConfirmedAdoptedOrRejectedByTheNextCandidate) {
  enum Outcome { kConfirmed, kAdopted, kRejected };
  struct Row {
    int x;
    Outcome outcome;
  } rows[] = {{152, kConfirmed}, {130, kAdopted}, {102, kRejected}};
  for (const Row& r : rows) {
    HandRig k;
    Track& t = k.Track(95, 95, 105, 105);
    t.state = t9::state::kNew;
    t.matchedFrames = 1;
    t9::MoveRecord jump = k.Record(150, 100);
    k.c->MoveTrack(jump, t);
    ASSERT_NE(t.hypothesis, nullptr);
    t.sinceUpdate = 20;  // one frame of ageing later
    t.matched = &k.c->newTrackMark;
    t9::MoveRecord next = k.Record(r.x, 100);
    k.c->MoveTrack(next, t);
    EXPECT_EQ(t.hypothesis, nullptr);
    switch (r.outcome) {
      case kConfirmed: {
        // The old Track ends; a new one starts at the hypothesis and takes the candidate.
        EXPECT_EQ(t.state, t9::state::kDropped);
        EXPECT_EQ(t.matched, nullptr);
        EXPECT_EQ(t.posX, 100);
        Track* n = k.c->tracks;
        ASSERT_NE(n, &t);
        EXPECT_EQ(n->posX, r.x);
        EXPECT_EQ(n->prevX, 150);
        EXPECT_EQ(n->matchCount, 255);
        EXPECT_EQ(n->sinceUpdate, 10);
        EXPECT_NE(n->polygon, nullptr);
        break;
      }
      case kAdopted:
        EXPECT_EQ(k.c->tracks, &t);
        EXPECT_EQ(t.prevX, 150);  // moved to the hypothesis first
        EXPECT_EQ(t.posX, r.x);
        EXPECT_EQ(t.state, t9::state::kNew);
        break;
      case kRejected:
        EXPECT_EQ(k.c->tracks, &t);
        EXPECT_EQ(t.prevX, 100);
        EXPECT_EQ(t.posX, r.x);
        break;
    }
  }
}

TEST(T9Associate, AConfirmedJumpFarFromItsHypothesisTimesTheNewOneByAFrame) {
  HandRig k;
  Track& t = k.Track(-5, 95, 5, 105);
  t.state = t9::state::kNew;
  t.matchedFrames = 1;
  t9::MoveRecord jump = k.Record(200, 100);
  k.c->MoveTrack(jump, t);
  ASSERT_NE(t.hypothesis, nullptr);
  t.sinceUpdate = 20;
  t9::MoveRecord next = k.Record(232, 100);  // 32 beyond the hypothesis, far nearer it
  k.c->MoveTrack(next, t);
  Track* n = k.c->tracks;
  ASSERT_NE(n, &t);
  EXPECT_EQ(n->posX, 200);
  EXPECT_EQ(n->sinceUpdate, 0);
  // The new Track's own hypothesis: the 32-unit step over one frame, not over no time.
  ASSERT_NE(n->hypothesis, nullptr);
  EXPECT_EQ(n->hypothesis->time, 10);
  EXPECT_EQ(n->hypothesis->velX, 32 * 32 / 10);
  EXPECT_EQ(n->hypothesis->accX, (32 * 32 / 10) * 32 / 10);
}

TEST(T9Associate, UnmatchedTracksCoastAndChangeState) {
  struct Row {
    uint8_t from;
    bool valid;
    uint8_t to;
    uint8_t missed;
  } rows[] = {
      {0, true, 2, 1}, {1, false, 255, 0}, {2, true, 255, 1}, {3, true, 7, 1},
      {4, true, 7, 1}, {6, true, 9, 1},    {7, true, 7, 0},
  };
  HandRig k;
  k.c->maxTouches = 0;
  Track* tracks[7];
  for (int i = 0; i < 7; ++i) {
    Track& t = k.Track(95, 95, 105, 105);
    t.prevX = 90;
    t.state = rows[i].from;
    t.flags = rows[i].valid ? t9::kTrackValid : 0;
    tracks[i] = &t;
  }
  k.c->AssociateTracks();
  for (int i = 0; i < 7; ++i) {
    const Track& t = *tracks[i];
    EXPECT_EQ(t.state, rows[i].to) << int(rows[i].from);
    EXPECT_EQ(t.missedFrames, rows[i].missed) << int(rows[i].from);
    EXPECT_EQ(t.prevX, 100);
    EXPECT_EQ(t.posX, 105);  // on by half the last step
    // The hand-out looked at the one waiting for an identifier (there is none to give).
    EXPECT_EQ(t.matchCount, t.state == t9::state::kValid ? 0 : 255);
    EXPECT_EQ(t.matched, nullptr);
    ASSERT_NE(t.positions, nullptr);
    EXPECT_EQ(t.positions->x, 105);
  }
}

TEST(T9Associate, AFreeCandidateOpensANewMatchedTrack) {
  HandRig k;
  Candidate& c = k.Candidate(40, 60, 60, 70);
  c.evidence = 0;
  c.weakCount = 4;
  c.exclusiveCount = 4;
  k.c->maxTouches = 0;
  k.c->AssociateTracks();
  Track* t = k.c->tracks;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->next, nullptr);
  EXPECT_EQ(t->posX, 50);
  EXPECT_EQ(t->posY, 65);
  EXPECT_EQ(t->startX, 50);
  EXPECT_EQ(t->width, 20);
  EXPECT_EQ(t->area, 200u);
  EXPECT_EQ(t->matchedFrames, 1);
  EXPECT_EQ(t->age, 10u);
  EXPECT_EQ(t->flags & t9::kTrackValid, t9::kTrackValid);  // 4 own Shadows of 4
  EXPECT_EQ(t->state, t9::state::kValid);                  // valid at once: 0 -> 1 -> 2
  ASSERT_NE(t->polygon, nullptr);
  EXPECT_TRUE(k.c->arena->InLow(t->polygon));
  ASSERT_NE(t->positions, nullptr);
  EXPECT_EQ(t->positions->next, t->positions);  // a ring of one
  // The frame's top end is gone; the Track lives at the low end.
  EXPECT_EQ(k.c->candidates, nullptr);
  EXPECT_EQ(k.c->arena->scratchTop, k.c->arena->configTop);
}

TEST(T9Associate, ASharedCandidateSplitsKeepingTheTracksPlacement) {
  struct Row {
    int a[4], b[4];
    int ax, ay, bx, by;
  } rows[] = {
      {{10, 0, 20, 10}, {40, 0, 50, 10}, 13, 10, 87, 10},  // scaled to the candidate
      {{10, 5, 20, 5}, {40, 5, 50, 5}, 13, 10, 87, 10},    // no height: the centre row
      {{10, 0, 10, 10}, {10, 20, 10, 30}, 50, 4, 50, 16},  // no width: the centre column
  };
  for (const Row& r : rows) {
    HandRig k;
    Track& a = k.Track(r.a[0], r.a[1], r.a[2], r.a[3]);
    Track& b = k.Track(r.b[0], r.b[1], r.b[2], r.b[3]);
    a.stepSq = b.stepSq = 1 << 20;  // no jump
    Candidate& c = k.Candidate(0, 0, 100, 20);
    Pair pb{0, &c, &b, nullptr, nullptr, nullptr};
    Pair pa{0, &c, &a, &pb, nullptr, nullptr};
    c.accepted = &pa;
    c.matchCount = 2;
    k.c->SplitCandidate(c);
    EXPECT_EQ(a.posX, r.ax);
    EXPECT_EQ(a.posY, r.ay);
    EXPECT_EQ(b.posX, r.bx);
    EXPECT_EQ(b.posY, r.by);
  }
}

TEST(T9Associate, AMergedTrackMovesToItsCandidatesWithOwnShadowsFirst) {
  struct Row {
    uint8_t leftExclusive;
    int x;
  } rows[] = {{0, 20}, {1, 10}};  // only the right one counts / both hold the box
  for (const Row& r : rows) {
    HandRig k;
    Track& t = k.Track(0, 0, 20, 20);
    t.stepSq = 1 << 20;
    Candidate& left = k.Candidate(-30, 0, -10, 20, 0, r.leftExclusive);
    Candidate& right = k.Candidate(10, 0, 30, 20, 0, 1);
    Pair pr{0, &right, &t, nullptr, nullptr, nullptr};
    Pair pl{0, &left, &t, nullptr, &pr, nullptr};
    t.matched = &pl;
    t.matchCount = 2;
    k.c->MergeTrack(t);
    EXPECT_EQ(t.posX, r.x);
    EXPECT_EQ(t.posY, 10);
  }
}

// The frame's detection and association stages on hand-set beam status words (the beam
// status stage is left out so the words stay as set).
struct PipelineRig {
  t9test::Rig9 rig{t9test::BuildBlob9().bytes};
  CTouchCoreT9* c = nullptr;
  std::vector<uint8_t> att;
  PipelineRig() {
    EXPECT_EQ(rig.Create(), 0u);
    c = rig.Core();
    att.assign(c->beamCount, 0);
    c->levels = att.data();
    c->maxTouches = 5;
  }
  // A touch over group-1 beams x, x + 1 and group-2 beams y, y + 1 (16 group-1 beams).
  void Frame(int x, int y) { Frame(std::vector<int>{x, x + 1, 16 + y, 16 + y + 1}); }
  void Frame(const std::vector<int>& blocked) {
    for (uint16_t i = 0; i < c->beamCount; ++i) {
      c->beamStatus[i] = 0;
      att[i] = 0;
    }
    for (int b : blocked) {
      c->beamStatus[b] = 0xC0000000u;
      att[b] = 128;
    }
    c->AgeTracks();
    c->candidates = nullptr;
    c->strip->frameLists[0] = c->strip->frameLists[1] = nullptr;
    c->arena->MarkLow();
    c->ExtractShadows();
    c->BuildCandidates();
    c->ComputeDirections();
    c->ResolveRegions();
    c->MarkExplainedBeams();
    c->BuildPointList();
    c->arena->RewindLowToMark();
    c->AssociateTracks();
  }
  int Count() const {
    int n = 0;
    for (const Track* t = c->tracks; t; t = t->next) ++n;
    return n;
  }
};

TEST(T9Associate, AStillThenMovingTouchKeepsOneTrackAndOneIdentifier) {
  PipelineRig k;
  for (int i = 0; i < 10; ++i) k.Frame(5, 4);
  ASSERT_EQ(k.Count(), 1);
  const Track& t = *k.c->tracks;
  EXPECT_EQ(t.state, t9::state::kReported);
  EXPECT_EQ(t.id, 1);
  EXPECT_NEAR(t.posX, 6 * 40 + 20, 20);
  EXPECT_NEAR(t.posY, 5 * 40 + 20, 20);
  // While still, the Track's records are reused frame after frame.
  uint8_t* low = k.c->arena->lowNext;
  for (int i = 0; i < 20; ++i) k.Frame(5, 4);
  EXPECT_EQ(k.c->arena->lowNext, low);
  // A slow drag along x: the same Track follows it.
  for (int x = 5; x < 9; ++x)
    for (int i = 0; i < 3; ++i) k.Frame(x, 4);
  ASSERT_EQ(k.Count(), 1);
  EXPECT_EQ(k.c->tracks->id, 1);
  EXPECT_NEAR(k.c->tracks->posX, 9 * 40 + 20, 30);
}

TEST(T9Associate, TouchesComingAndGoingKeepOneTrackEachAndNeverShareAnIdentifier) {
  PipelineRig k;
  uint32_t seed = 12345;
  auto next = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 16) % uint32_t(n));
  };
  int x[3] = {2, 7, 12}, y[3] = {1, 4, 7};
  for (int frame = 0; frame < 400; ++frame) {
    std::vector<int> blocked;
    const int touches = (frame / 40) % 4;  // 0 to 3 touches, changing every 40 frames
    for (int i = 0; i < touches; ++i) {
      x[i] = std::clamp(x[i] + next(3) - 1, 0, 14);
      y[i] = std::clamp(y[i] + next(3) - 1, 0, 8);
      for (int b : {x[i], x[i] + 1, 16 + y[i], 16 + y[i] + 1}) blocked.push_back(b);
    }
    k.Frame(blocked);
    std::vector<int> ids;
    for (const Track* t = k.c->tracks; t; t = t->next) {
      if (!t->id) continue;
      EXPECT_EQ(std::count(ids.begin(), ids.end(), t->id), 0) << frame;
      ids.push_back(t->id);
    }
    EXPECT_LE(k.Count(), 32) << frame;
    // Settled touches: one reported Track each.
    if (frame % 40 == 39) {
      EXPECT_EQ(k.Count(), touches) << frame;
      EXPECT_EQ(int(ids.size()), touches) << frame;
    }
  }
  // With no touch the Tracks end.
  for (int i = 0; i < 5; ++i) k.Frame(std::vector<int>{});
  EXPECT_EQ(k.c->tracks, nullptr);
}

}  // namespace
}  // namespace nuvix
