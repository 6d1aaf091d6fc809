// The last three stages of core type 6 on hand-built Tracks and regions: association and
// identifiers, trajectory smoothing, and the scan requests (zone bands, line request, mask).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>
#include <vector>

#include "touchcore/shared/scan_zone_marks.h"
#include "touchcore/t6/t6_regions.h"
#include "touchcore/tests/t6_support.h"

namespace nuvix {
namespace {

using namespace t6;
using namespace t6test;
using namespace track_state;

class T6Tracking : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rig.Create(), 0u);
    c = rig.Core();
    ASSERT_EQ(rig.Configure(*DefaultConfig()), 0u);
    c->beamData = rig.handle.currentInput->data;
    c->arena->FrameReset(false);
    P = c->header.beamPitch;
  }
  Track* MakeTrack(uint8_t state, int16_t x, int16_t y) {
    auto* t = new (c->arena->TakeLow(ArenaKind::Record, sizeof(Track))) Track{};
    t->report.state = state;
    t->smoother = &t->smootherRecord;
    t->report.x = t->currentX = t->previousX = t->predictedX = t->anchorX = x;
    t->report.y = t->currentY = t->previousY = t->predictedY = t->anchorY = y;
    t->report.rawArea = 4u * P * P;
    t->flags = track_flag::kValid;
    t->matchedFrames = 5;
    t->age = 500;
    t->next = c->tracks;
    c->tracks = t;
    return t;
  }
  // A square region around (x, y) with its point, four settled exclusive members.
  CandidateRegion* MakeRegion(int16_t x, int16_t y, int half = 0) {
    if (!half) half = P;
    StripPolygon* p = NewPolygon(4, c->arena);
    const int16_t xs[4] = {int16_t(x - half), int16_t(x + half), int16_t(x + half), int16_t(x - half)};
    const int16_t ys[4] = {int16_t(y - half), int16_t(y - half), int16_t(y + half), int16_t(y + half)};
    VertexNode* n = p->ring->next;
    for (int i = 0; i < 4; ++i, n = n->next) n->x = xs[i], n->y = ys[i];
    RecomputePolygonBox(p);
    auto* r = new (c->arena->TakeScratch(ArenaKind::Record, sizeof(CandidateRegion))) CandidateRegion{};
    r->region = p;
    r->area = PolygonArea(p);
    r->settledMembers = r->exclusiveMembers = 4;
    auto* pt = new (c->arena->TakeScratch(ArenaKind::Header, sizeof(RegionPoint))) RegionPoint{};
    *pt = RegionPoint{x, y, int16_t(2 * half), int16_t(2 * half), r->area};
    r->point = pt;
    r->next = c->candidates;
    c->candidates = r;
    return r;
  }
  void AddSample(Track* t, int16_t x, int16_t y, uint16_t ms, uint16_t doubtful) {
    auto* n = static_cast<SampleNode*>(c->arena->TakeLow(ArenaKind::Header, sizeof(SampleNode)));
    *n = SampleNode{x, y, ms, doubtful, nullptr};
    if (t->samples) {
      n->next = t->samples->next;
      t->samples->next = n;
    } else {
      n->next = n;
    }
    t->samples = n;
  }
  static std::vector<std::array<int, 2>> Trail(const Track* t) {
    std::vector<std::array<int, 2>> out;
    if (const TrailNode* newest = t->report.newest)
      for (const TrailNode* v = newest->next;; v = v->next) {
        out.push_back({v->x, v->y});
        if (v == newest) break;
      }
    return out;
  }
  void Pair2(Track* a, Track* b) {
    c->PairsForTrack(a);
    c->PairsForTrack(b);
    c->MatchPairs();
  }

  Rig6 rig{Blob6(Profile6(4, 60, 40))};
  CTouchCoreT6* c = nullptr;
  int P = 0;
};

// ---------------------------------------------------------------------------------------------
// Association

TEST_F(T6Tracking, TheNearerTrackWinsASharedBestRegionTheOtherTakesItsNext) {
  Track* a = MakeTrack(kReported, 1000, 1000);
  Track* b = MakeTrack(kReported, 1030, 1000);
  CandidateRegion* near = MakeRegion(1010, 1000);
  CandidateRegion* far = MakeRegion(1070, 1000);
  Pair2(a, b);
  ASSERT_NE(a->matched, nullptr);
  ASSERT_NE(b->matched, nullptr);
  EXPECT_EQ(a->matched->region, near);
  EXPECT_EQ(b->matched->region, far);
}

TEST_F(T6Tracking, TracksMovingTogetherAreMatchedAsAGroup) {
  // Both moved 350 to the right: alone, the front Track takes the region nearest to it, the
  // rear one's, and the rear Track finds nothing; together their common move decides.
  Track* rear = MakeTrack(kReported, 1000, 1000);
  Track* front = MakeTrack(kReported, 1600, 1000);
  rear->velocityX = front->velocityX = 300;
  CandidateRegion* r1 = MakeRegion(1350, 1000);
  CandidateRegion* r2 = MakeRegion(1950, 1000);
  c->clusters = nullptr;
  for (Track* t : {rear, front}) {
    c->PairsForTrack(t);
    c->JoinCluster(t);
  }
  c->MatchClusters();
  c->MatchPairs();
  ASSERT_NE(rear->matched, nullptr);
  ASSERT_NE(front->matched, nullptr);
  EXPECT_EQ(rear->matched->region, r1);
  EXPECT_EQ(front->matched->region, r2);
}

// Two groups moving differently reach for the same two regions: the group whose first member
// lies nearer to its best region is matched first and takes both, whichever group formed first.
TEST_F(T6Tracking, TheClusterNearerToItsBestRegionIsMatchedFirst) {
  const int G = c->t.gateRadius, M = c->t.clusterReach / 5;  // M: the merge radius
  const int16_t x0 = 1000, y0 = 1000, X = int16_t(G), D = int16_t(3 * M), e = int16_t(G / 8);
  for (bool nearFormsFirst : {true, false}) {
    c->tracks = nullptr;
    c->candidates = nullptr;
    c->clusters = nullptr;
    c->pairs = nullptr;
    Track* far1 = MakeTrack(kReported, x0, y0);
    Track* far2 = MakeTrack(kReported, x0, int16_t(y0 + D));
    Track* near1 = MakeTrack(kReported, int16_t(x0 + X), y0);
    Track* near2 = MakeTrack(kReported, int16_t(x0 + X), int16_t(y0 + D));
    near1->velocityX = near2->velocityX = int16_t(2 * M);  // not alike: two clusters
    CandidateRegion* top = MakeRegion(int16_t(x0 + X / 2 + e), y0);
    CandidateRegion* bottom = MakeRegion(int16_t(x0 + X / 2 + e), int16_t(y0 + D));
    const std::array<Track*, 4> order =
        nearFormsFirst ? std::array{near1, near2, far1, far2} : std::array{far1, far2, near1, near2};
    for (Track* t : order) {
      c->PairsForTrack(t);
      c->JoinCluster(t);
    }
    c->MatchClusters();
    ASSERT_NE(near1->matched, nullptr) << nearFormsFirst;
    ASSERT_NE(near2->matched, nullptr) << nearFormsFirst;
    EXPECT_EQ(near1->matched->region, top) << nearFormsFirst;
    EXPECT_EQ(near2->matched->region, bottom) << nearFormsFirst;
    EXPECT_EQ(far1->matched, nullptr) << nearFormsFirst;
    EXPECT_EQ(far2->matched, nullptr) << nearFormsFirst;
  }
}

// Twenty Tracks moving together, each now nearer to the region its neighbour left behind than
// to its own: the group's common move matches every one of them to its own region.
TEST_F(T6Tracking, AGroupOfTwentyTracksIsMatchedWhole) {
  constexpr int kCount = 20;
  const int G = c->t.gateRadius;
  const int step = std::min(4 * G / 5, 30000 / kCount), move = 3 * step / 5;
  Track* tracks[kCount];
  CandidateRegion* regions[kCount];
  c->clusters = nullptr;
  for (int i = 0; i < kCount; ++i) {
    tracks[i] = MakeTrack(kReported, int16_t(500 + i * step), 1000);
    tracks[i]->velocityX = int16_t(move);
    regions[i] = MakeRegion(int16_t(500 + i * step + move), 1000, std::max(1, step / 8));
  }
  for (int i = 0; i < kCount; ++i) {
    c->PairsForTrack(tracks[i]);
    c->JoinCluster(tracks[i]);
  }
  c->MatchClusters();
  for (int i = 0; i < kCount; ++i) {
    ASSERT_NE(tracks[i]->matched, nullptr) << i;
    EXPECT_EQ(tracks[i]->matched->region, regions[i]) << i;
  }
}

// An unmatched Track whose best region another reported Track holds: the two Tracks' offset
// finds a free region for it, or the holder's own move frees the held region.
TEST_F(T6Tracking, AnUnmatchedTrackSwapsWithTheHolderOfItsBestRegion) {
  struct Case {
    const char* name;
    bool freeBesideForMe, freeBesideForHolder, holderPieceExclusive;
    int mine, holders;  // 0: the held region, 1: the one beside it for me, 2: for the holder, -1: none
  };
  const Case cases[] = {
      {"a free region at the held one plus our offset is mine", true, false, true, 1, 0},
      {"the holder moves on to its free region, I take the held one", false, true, true, 0, 2},
      {"the holder's free region needs exclusive members", false, true, false, -1, 0},
      {"nothing free: no swap", false, false, true, -1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c->arena->FrameReset(false);
    c->tracks = nullptr, c->candidates = nullptr, c->pairs = nullptr;
    Track* holder = MakeTrack(kReported, 1000, 1000);
    Track* me = MakeTrack(kReported, 1100, 1000);
    CandidateRegion* held = MakeRegion(1080, 1000);
    CandidateRegion* mineFree = k.freeBesideForMe ? MakeRegion(1180, 1000) : nullptr;
    CandidateRegion* holderFree = k.freeBesideForHolder ? MakeRegion(980, 1000) : nullptr;
    if (holderFree && !k.holderPieceExclusive) holderFree->exclusiveMembers = 0;
    Pair* h = c->AddPair(held, holder, 80 * 80);
    holder->matched = held->matched = h;
    c->AddPair(held, me, 20 * 20);
    if (mineFree) c->AddPair(mineFree, me, 80 * 80);
    if (holderFree) c->AddPair(holderFree, holder, 20 * 20);
    c->RefineMatch(me);
    CandidateRegion* const byIndex[3] = {held, mineFree, holderFree};
    EXPECT_EQ(me->matched ? me->matched->region : nullptr, k.mine < 0 ? nullptr : byIndex[k.mine]);
    EXPECT_EQ(holder->matched ? holder->matched->region : nullptr, byIndex[k.holders]);
  }
}

// A matched Track whose region is a piece of it takes in the free pieces beside it.
TEST_F(T6Tracking, AMatchedTrackAbsorbsThePiecesBesideItsRegion) {
  struct Case {
    const char* name;
    int trackArea4;   // the Track's area in quarters of P^2
    int gap4, half4;  // the piece's gap to the region's box and its half size, quarters of P
    bool absorbed;
  };
  const Case cases[] = {
      {"a piece a quarter pitch away counts three quarters", 32, 1, 2, true},
      {"a touching piece counts fully", 32, 0, 2, true},
      {"a piece a pitch away stays", 32, 4, 2, false},
      {"a region nearly the Track's size absorbs nothing", 18, 0, 2, false},
      {"a piece that passes 4/3 of the Track's area stays", 22, 0, 4, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c->arena->FrameReset(false);
    c->tracks = nullptr, c->candidates = nullptr, c->pairs = nullptr;
    Track* tr = MakeTrack(kReported, 1000, 1000);
    const int64_t trackArea = int64_t(k.trackArea4) * P * P / 4;
    tr->report.rawArea = uint32_t(trackArea);
    tr->sinceMeasurement = 10;                      // one frame
    CandidateRegion* own = MakeRegion(1000, 1000);  // 4 P^2
    const int half = k.half4 * P / 4;
    const int16_t px = int16_t(1000 + P + k.gap4 * P / 4 + half);
    CandidateRegion* piece = MakeRegion(px, 1000, half);
    c->PairsForTrack(tr);
    c->MatchPairs();
    ASSERT_NE(tr->matched, nullptr);
    ASSERT_EQ(tr->matched->region, own);
    tr->matchMark = 255;
    const int64_t ownArea = own->area, pieceArea = piece->area;
    c->AbsorbPieces(tr);
    if (!k.absorbed) {
      EXPECT_EQ(piece->matched, nullptr);
      EXPECT_EQ(piece->flags & region_flag::kAbsorbed, 0);
      EXPECT_EQ(tr->matchMark, 255) << "updated later, as every matched Track";
      continue;
    }
    ASSERT_NE(piece->matched, nullptr);
    EXPECT_EQ(piece->matched->track, tr) << "held by the Track";
    EXPECT_NE(piece->flags & region_flag::kAbsorbed, 0);
    EXPECT_EQ(tr->matched->region, own);
    EXPECT_EQ(own->point->x, (1000 + px) / 2) << "the mean of the points";
    EXPECT_EQ(own->region, nullptr);
    const int64_t accumulated = ownArea + (k.gap4 == 0 ? pieceArea : pieceArea * 3 / 4);
    EXPECT_EQ(own->area, uint32_t((accumulated + 2 * trackArea) / 3));
    EXPECT_EQ(tr->matchMark, 0) << "updated at once";
    EXPECT_GT(tr->currentX, 1000) << "moved toward the joined point";
  }
}

class T6Jump : public T6Tracking {
 protected:
  // A reported Track at rest whose region jumps by J, within the gate but beyond the jump test.
  void SetUp() override {
    T6Tracking::SetUp();
    J = int16_t(200 * P / c->header.pitchTenthsMm);
    tr = MakeTrack(kReported, 1000, 1000);
    c->frameInterval = 10;
    Frame(int16_t(1000 + J));
    ASSERT_NE(tr->branch, nullptr) << "held one frame";
    EXPECT_EQ(tr->currentX, 1000) << "not updated in the frame of the jump";
  }
  void Frame(int16_t x) {
    c->AgeTracks();
    // The frame's pair lists start empty, as AssociateTracks starts them.
    c->candidates = nullptr;
    c->pairs = nullptr;
    tr->pairs = tr->matched = nullptr;
    MakeRegion(x, 1000);
    c->PairsForTrack(tr);
    c->MatchPairs();
    c->UpdateTrack(tr);
  }
  int16_t J = 0;
  Track* tr = nullptr;
};

TEST_F(T6Jump, AJumpThatGoesOnIsFollowed) {
  Frame(int16_t(1000 + 2 * J));
  EXPECT_EQ(tr->branch, nullptr);
  EXPECT_EQ(tr->next, nullptr) << "no Track split off";
  EXPECT_NEAR(tr->currentX, 1000 + 2 * J, P);
}

TEST_F(T6Jump, AJumpTheNextFrameDoesNotConfirmSplitsANewTrackOff) {
  Frame(int16_t(1000 - 2 * J));  // explained neither by the old place nor by the jump
  EXPECT_EQ(tr->branch, nullptr);
  EXPECT_EQ(tr->matched, nullptr) << "the old Track loses its match";
  ASSERT_NE(tr->next, nullptr);
  EXPECT_EQ(tr->next->report.state, kNew);
  EXPECT_EQ(tr->next->currentX, 1000 + J) << "at the branch point";
  ASSERT_NE(tr->next->matched, nullptr);
}

// Two Tracks on one spot, moving away from the only region, which lies a jump off: each frame
// the one whose prediction is nearer opens a branch on it and the other coasts, losing its own
// branch. A match that only opens a branch measures nothing, so both are missed in turn: one
// goes and the other is free to follow its branch.
TEST_F(T6Tracking, TwoTracksTakingOneFarRegionInTurnDoNotStayReported) {
  const int16_t J = int16_t(200 * P / c->header.pitchTenthsMm);
  Track* a = MakeTrack(kReported, 1000, 1000);
  Track* b = MakeTrack(kReported, 1000, 1000);
  a->velocityX = b->velocityX = int16_t(-J / 4);
  a->report.touchId = 1, b->report.touchId = 2;
  // Their last regions were shared by both: a coasting one stands still.
  a->settledMembers = b->settledMembers = 3;
  c->frameInterval = 5;
  c->frameShadows = 3;
  int stuck = 0;
  for (int frame = 0; frame < 12; ++frame) {
    c->AgeTracks();
    c->candidates = nullptr;
    MakeRegion(int16_t(1000 + J), 1000);
    c->AssociateTracks();
    bool left = false;
    for (const Track* t = c->tracks; t; t = t->next)
      left |= t->report.state == kReported && std::abs(t->currentX - (1000 + J)) > J / 2;
    stuck = left ? stuck + 1 : 0;
  }
  EXPECT_EQ(stuck, 0) << "a reported Track still away from the region at the end";
}

TEST_F(T6Tracking, TimeDivisorsAreAtLeastOneMillisecond) {
  Track* t = MakeTrack(kReported, 1000, 1000);
  t->sinceMeasurement = 0;
  MakeRegion(1002, 1000);
  c->PairsForTrack(t);
  c->MatchPairs();
  c->UpdateTrack(t);
  EXPECT_EQ(t->sinceMeasurement, 0);
  t->sinceMeasurement = 0;
  t->matched = nullptr;
  c->CoastTrack(t);  // no divide by zero
  SUCCEED();
}

TEST_F(T6Tracking, WithEveryIdentifierTakenANewTrackWaitsReportable) {
  c->maxTouches = 10;
  for (int i = 1; i <= 10; ++i) MakeTrack(kReported, int16_t(100 * i), 500)->report.touchId = uint8_t(i);
  Track* waiting = MakeTrack(kReportable, 2000, 2000);
  c->AssignIdentifiers();
  EXPECT_EQ(waiting->report.state, kReportable);
  EXPECT_EQ(waiting->report.touchId, 0);
  // Once one lifts, the rotation hands out its identifier.
  c->tracks->next->report.touchId = 0;
  c->tracks->next->report.state = kRelease1;
  c->AssignIdentifiers();
  EXPECT_EQ(waiting->report.state, kReported);
  EXPECT_NE(waiting->report.touchId, 0);
}

TEST_F(T6Tracking, AFullTouchRectangleLiftsTheTouchThatCameIn) {
  TouchRectArea rect{};
  rect.left = 0, rect.right = 1000, rect.top = 0, rect.bottom = 1000, rect.maxContacts = 2;
  c->touchRects = &rect;
  Track* inside1 = MakeTrack(kReported, 200, 200);
  Track* entered = MakeTrack(kReported, 500, 500);
  entered->previousX = 1500;  // came in from the right
  Track* inside2 = MakeTrack(kReported, 800, 800);
  c->AssignIdentifiers();
  EXPECT_EQ(entered->report.state, kLift1);
  EXPECT_EQ(inside1->report.state, kReported);
  EXPECT_EQ(inside2->report.state, kReported);
  c->touchRects = nullptr;
}

TEST_F(T6Tracking, AStillTouchPastTheDeadContactTimeLiftsAndGetsNoNewIdentifier) {
  c->t.deadContactTime = 1000;
  Track* t = MakeTrack(kReported, 500, 500);
  t->report.touchId = 1;
  t->anchorTime = 1001;
  t->matched = reinterpret_cast<Pair*>(t);  // matched in this frame (only tested for null)
  c->UpdateTrackState(t);
  EXPECT_EQ(t->report.state, kLift1);
  t->matched = nullptr;
  // Back in state 2 without identifier, it stays there while it stays still.
  t->report.state = kReportable;
  t->report.touchId = 0;
  c->AssignIdentifiers();
  EXPECT_EQ(t->report.state, kReportable);
  EXPECT_EQ(t->report.touchId, 0);
}

TEST_F(T6Tracking, WithoutShortcutPagesEveryTouchIsReported) {
  // The default configuration has a TouchZone per CalRect and no shortcut page.
  Track* t = MakeTrack(kNew, -30000, -30000);
  c->FindShortcut(t);
  EXPECT_EQ(t->shortcutPage, 0);
}

// ---------------------------------------------------------------------------------------------
// Smoothing

TEST_F(T6Tracking, SmoothingOffOutputsTheSamples) {
  c->t.smoothing = 0;
  Track* t = MakeTrack(kReported, 500, 500);
  AddSample(t, 510, 500, 10, 0);
  AddSample(t, 520, 505, 10, 1);
  AddSample(t, 530, 510, 10, 0);
  c->SmoothTracks();
  EXPECT_EQ(Trail(t), (std::vector<std::array<int, 2>>{{510, 500}, {520, 505}, {530, 510}}));
  EXPECT_EQ(t->samples, nullptr);
  EXPECT_EQ(c->collectFlags, 0xFFFF);
}

TEST_F(T6Tracking, DoubtfulSamplesOf45MillisecondsEmitNothing) {
  Track* t = MakeTrack(kReported, 500, 500);
  for (int i = 0; i < 3; ++i) AddSample(t, 500, 500, 15, 1);
  c->SmoothTracks();
  EXPECT_TRUE(Trail(t).empty());
  EXPECT_NE(t->samples, nullptr) << "they wait for the next frame";
  EXPECT_EQ(t->smoother->windowCount, 0);
}

TEST_F(T6Tracking, ASecondShortTapBesideTheFirstIsReportedWhereTheFirstWas) {
  c->tapX = 500, c->tapY = 500, c->tapCountdown = 300;
  Track* t = MakeTrack(kRelease1, 503, 500);
  TrackSmoother& m = *t->smoother;
  m.anchorX = 503, m.anchorY = 500, m.length = 1;  // one anchor gathered, no curve yet
  c->SmoothTracks();
  EXPECT_EQ(Trail(t), (std::vector<std::array<int, 2>>{{500, 500}}));
}

TEST_F(T6Tracking, AStoppedTrackNearsTheCurvesEndByAFifthOfTheRestPerFrame) {
  Track* t = MakeTrack(kReported, 500, 500);
  TrackSmoother& m = *t->smoother;
  m.curveX[0] = 0, m.curveX[1] = 50, m.curveX[2] = 100;
  m.vectorX[0] = 50, m.vectorX[1] = 50;
  m.length = 100, m.phase = 0;
  m.windowCount = 4;
  for (int frame = 0; frame < 10; ++frame) {
    const int before = m.phase, rest = m.length - m.phase;
    c->SmoothTracks();
    EXPECT_GE(m.phase - before, std::min(rest, (rest + 4) / 5)) << "frame " << frame;
  }
  EXPECT_FALSE(Trail(t).empty());
}

TEST_F(T6Tracking, ACurveWithoutLengthOrAFlushWithoutAnchorsEmitsNothing) {
  Track* t = MakeTrack(kReported, 500, 500);
  TrackSmoother& m = *t->smoother;
  m.phase = 0, m.length = 0;  // right after the first curve
  c->AdvanceCurve(10, t);
  EXPECT_TRUE(Trail(t).empty());
  EXPECT_EQ(m.phase, 0);
  m.phase = 0xFFFF, m.length = 0;  // no anchor gathered
  c->FlushSmoother(t);
  EXPECT_TRUE(Trail(t).empty());
}

// ---------------------------------------------------------------------------------------------
// Scan requests

// A grid of one column and one row flag per zone, over the shared band and hold walks.
struct FakeZone {
  uint16_t hold = 0;
  uint8_t* columnFlag = nullptr;
  uint8_t* rowFlag = nullptr;
  const uint8_t* descriptor = nullptr;
};

TEST(ScanZoneMarks, ZonesAreLitByTheirBandFlags) {
  struct Case {
    uint8_t column, row;
    bool lit;
  };
  const Case cases[] = {{15, 1, true},  {1, 15, true}, {1, 1, false},
                        {15, 0, false}, {31, 0, true}, {0, 0, false}};
  std::array<uint8_t, 32> descriptor{};
  descriptor[0] = 0x01;
  for (const Case& k : cases) {
    uint8_t col = k.column, row = k.row;
    FakeZone z{0, &col, &row, descriptor.data()};
    uint32_t mask[4] = {};
    CollectZoneMask(&z, 1, 10, zone_flag::kUnexplained, 4, mask);
    EXPECT_EQ(mask[0] == 1, k.lit) << int(k.column) << " + " << int(k.row);
  }
}

TEST(ScanZoneMarks, BandsTakeTheirFlagsFromTheShadowsAcrossThem) {
  const std::vector<ZoneShadow> shadows = {
      {10, 10, 20, 20, true},      // explained, in band 0
      {15, 15, 25, 25, false},     // unexplained, also in band 0: 15
      {120, 120, 130, 130, true},  // band 1: 1
  };
  uint8_t flags[3] = {};
  auto band = [](int i, int16_t* lo, int16_t* hi) { *lo = int16_t(100 * i), *hi = int16_t(100 * i + 99); };
  MarkZoneBands(flags, 3, band, int(shadows.size()), [&](int k) { return shadows[size_t(k)]; });
  EXPECT_EQ(flags[0], zone_flag::kUnexplained);
  EXPECT_EQ(flags[1], zone_flag::kExplained);
  EXPECT_EQ(flags[2], zone_flag::kEmpty);
  MarkZoneBands(flags, 3, band, -1, [&](int k) { return shadows[size_t(k)]; });
  EXPECT_EQ(flags[0], zone_flag::kNoLine);
}

TEST_F(T6Tracking, WithoutRegionsTheGroupOneLinesTakeTurns) {
  c->t.lineRequestSwitch = 255;
  c->lineRequestHold = 0;
  c->groupLineBits[0] = 7;  // lines 1, 2, 4 and the last one, 8
  c->groupLineBits[1] = 0x70;
  c->scanRequestByte = 255;
  c->candidates = nullptr;
  c->gridColumns = c->gridRows = 2;
  Track* t = MakeTrack(kReported, 500, 500);  // a coasting touch keeps the request narrow
  t->velocityX = int16_t(200 * P / c->header.pitchTenthsMm);
  std::vector<int> low;
  for (int i = 0; i < 4; ++i) {
    c->UpdateLineRequest();
    low.push_back(c->scanRequestByte & 0x0F);
  }
  EXPECT_EQ(low, (std::vector<int>{3, 5, 3, 5}));
}

TEST_F(T6Tracking, OneRegionInTheCentreMovingFastAsksFor0x33ThenAllWhenItStops) {
  c->t.lineRequestSwitch = 255;
  c->lineRequestHold = 0;
  c->scanRequestByte = 255;
  const int16_t cx = int16_t((c->header.rowXMin + c->header.rowXMax) / 2),
                cy = int16_t((c->header.rowYMin + c->header.rowYMax) / 2);
  MakeRegion(cx, cy);
  Track* t = MakeTrack(kReported, cx, cy);
  t->velocityX = int16_t(200 * P / c->header.pitchTenthsMm);
  c->UpdateLineRequest();
  EXPECT_EQ(c->scanRequestByte, 0x33);
  t->velocityX = 0;
  c->UpdateLineRequest();
  EXPECT_EQ(c->scanRequestByte, 255);
}

TEST_F(T6Tracking, TheZoneMaskStaysFullForThreeSecondsAfterARebaseline) {
  ASSERT_NE(c->zones, nullptr);
  c->t.zoneRequestSwitch = 255;
  c->Rebaseline();
  Track* t = MakeTrack(kReported, int16_t(c->header.rowXMin + 2 * P), int16_t(c->header.rowYMin + 2 * P));
  t->outline = c->candidates ? nullptr : MakeRegion(t->currentX, t->currentY)->region;
  c->frameInterval = 10;
  for (int ms = 0; ms < 3000; ms += 10) {
    c->FinishFrame();
    for (uint32_t w : c->scanZoneMask) ASSERT_EQ(w, ~0u) << ms << " ms";
  }
  c->FinishFrame();
  bool narrowed = false;
  for (uint32_t w : c->scanZoneMask) narrowed |= w != ~0u;
  EXPECT_TRUE(narrowed) << "after 3 s the zones under the touch only";
  t->outline = nullptr;
}

}  // namespace
}  // namespace nuvix
