// Tracking of core types 1 and 2 on hand-built point lists: matching, confirmation, coasting,
// identifiers, smoothing, zones and the scan-mode request.
#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <functional>
#include <vector>

#include "touchcore/shared/scan_level/tracking.h"
#include "touchcore/tests/scan_level/scan_level_support.h"
#include "touchcore/touch_system.h"

namespace nuvix {
namespace {

using namespace t12;
using namespace scan_level;

// Writing only {x, y} gives a paired point of one pitch with unique and weak counts of 4. A kind
// of 64 or more makes it a lone point, which Frame leaves out of the paired count.
struct Pt {
  int16_t x, y;
  uint8_t unique = 4;
  uint8_t weak = 4;
  uint8_t kind = 0;
  int16_t size = 0;  // 0: one pitch
};

// Drives the tracking half of a loaded core without any beam data: Make builds the regions a frame
// would have produced, Frame runs the tracking steps over them and collects the touches, and the
// helpers look into the Track list. Tests also set core fields directly, which is possible because
// SetUp loads a fresh system for each of them.
class T12Tracking : public ::testing::Test {
 protected:
  void SetUp() override {
    blob = t12test::SmallBlob();
    CoreSettings s{};
    s.arenaSize = 0;
    s.maxTouches = 10;
    ASSERT_TRUE(sys.Load(blob.data(), blob.size(), &s));
    c = static_cast<CTouchCoreT12*>(sys.Handle()->variant);
    P = c->header.beamPitch;
    frame = sys.NewPointFrame();
    ASSERT_NE(frame, nullptr);
  }

  // A point-list entry with a square outline of side `size` around (x, y).
  CandidateRegion* Make(const Pt& p) {
    // Halving rounds down, so a side of 33 gives h = 16, an outline 32 wide and an area of 4 * 16
    // * 16 = 1024.
    const int16_t h = int16_t((p.size ? p.size : P) / 2);
    auto& v = vertices.emplace_back();
    // The four vertices form a closed ring, and the polygon enters it at the last one, whose next
    // is the first.
    v[0] = VertexNode{int16_t(p.x - h), int16_t(p.y - h), &v[1]};
    v[1] = VertexNode{int16_t(p.x + h), int16_t(p.y - h), &v[2]};
    v[2] = VertexNode{int16_t(p.x + h), int16_t(p.y + h), &v[3]};
    v[3] = VertexNode{int16_t(p.x - h), int16_t(p.y + h), &v[0]};
    polygons.push_back(
        StripPolygon{int16_t(p.x - h), int16_t(p.y - h), int16_t(p.x + h), int16_t(p.y + h), &v[3]});
    estimates.push_back(PointEstimate{p.x, p.y, int16_t(2 * h), int16_t(2 * h), uint32_t(4 * h * h)});
    auto& r = regions.emplace_back();
    r = CandidateRegion{};
    // The region's miss count doubles as the point kind that tracking reads.
    r.misses = p.kind;
    r.weakCount = p.weak;
    r.uniqueCount = p.unique;
    r.polygon = &polygons.back();
    r.estimate = &estimates.back();
    return &r;
  }

  // One frame of the back half: ageing, the points, association, scan request, collection.
  std::vector<TouchPoint> Frame(const std::vector<Pt>& pts,
                                const std::function<void(const std::vector<TouchPoint>&)>& perCall = {}) {
    // Existing Tracks age before the new points are matched. The point list and paired count are
    // rebuilt from nothing, so no point of the previous frame can be matched again.
    c->AgeTracks();
    c->arena->MarkLow();
    c->pointList = nullptr;
    c->pairedPointCount = 0;
    // Points are put at the head of the list, so walking pts backwards leaves the list in the
    // order the test wrote.
    for (auto it = pts.rbegin(); it != pts.rend(); ++it) {
      CandidateRegion* r = Make(*it);
      r->next = c->pointList;
      c->pointList = r;
      if (it->kind < 64) ++c->pairedPointCount;
    }
    c->AssociateTracks();
    c->ScanModeRequest();
    std::vector<TouchPoint> out;
    // One frame may need several collections, so this drains them until none is left. The points
    // are copied out because the same frame buffer serves the next collection; perCall sees each
    // batch by itself.
    while (sys.CollectPoints(*frame)) {
      std::vector<TouchPoint> call;
      for (TouchPoint* p = frame->points; p; p = p->next) call.push_back(*p);
      if (perCall) perCall(call);
      out.insert(out.end(), call.begin(), call.end());
    }
    return out;
  }

  int CountTracks(uint8_t state) const {
    int n = 0;
    for (Track* t = c->tracks; t; t = t->next) n += t->State() == state;
    return n;
  }
  // Returns null when no Track holds the identifier, so callers check it before use.
  Track* TrackWithId(uint8_t id) const {
    for (Track* t = c->tracks; t; t = t->next)
      if (t->TouchId() == id) return t;
    return nullptr;
  }

  // Declared before sys and therefore destroyed after it, so the blob bytes last as long as the
  // system loaded from them.
  std::vector<uint8_t> blob;
  CTouchSystem sys;
  CTouchCoreT12* c = nullptr;
  FramePointBuffer* frame = nullptr;
  int P = 0;
  // Regions point into these containers. A deque keeps its elements in place when it grows at the
  // end, where a vector could move them and break the outlines of earlier frames.
  std::deque<std::array<VertexNode, 4>> vertices;
  std::deque<StripPolygon> polygons;
  std::deque<PointEstimate> estimates;
  std::deque<CandidateRegion> regions;
};

// Covers a whole touch: 30 frames of contact, then 8 empty ones. The ups counter runs across both
// loops, so a lift during the contact would also spoil the final count of one.
TEST_F(T12Tracking, StillPointGoesDownMovesAndLiftsOnce) {
  const int16_t x = int16_t(c->header.originX + 20 * P), y = int16_t(c->header.originY + 10 * P);
  int downs = 0, ups = 0, moves = 0, firstDown = -1;
  for (int f = 0; f < 30; ++f) {
    for (const TouchPoint& p : Frame({{x, y}})) {
      EXPECT_EQ(p.touchId, 1);
      // Reported coordinates are relative to the frame origin, and half a pitch of deviation is
      // allowed.
      EXPECT_NEAR(p.rawX, x - c->header.originX, P / 2);
      EXPECT_NEAR(p.rawY, y - c->header.originY, P / 2);
      if (p.state == kTouchDown && firstDown < 0) firstDown = f;
      downs += p.state == kTouchDown;
      moves += p.state == kTouchMove;
      ups += p.state == kTouchUp;
    }
  }
  EXPECT_EQ(downs, 1);
  EXPECT_GE(firstDown, 0);
  EXPECT_LE(firstDown, 10);
  EXPECT_GT(moves, 10);
  int liftFrame = -1;
  for (int f = 0; f < 8; ++f) {
    for (const TouchPoint& p : Frame({})) {
      if (p.state == kTouchUp) {
        ++ups;
        liftFrame = f;
      }
    }
  }
  EXPECT_EQ(ups, 1);
  EXPECT_LE(liftFrame, 4);
  EXPECT_EQ(c->tracks, nullptr) << "the ended Track is freed";
  ASSERT_NE(c->liftMemory, nullptr) << "a short-lived touch leaves no memory, a long one does";
}

// With the Tracks 4 pitches apart, the shared point lies 1.5 pitches from a and 2.5 from b. The
// other point is 3 pitches from b, so b prefers the shared one too and has to give it up.
TEST_F(T12Tracking, NearestPairWinsAndTheOtherTrackTakesItsNextCandidate) {
  const int16_t x = int16_t(c->header.originX + 20 * P), y = int16_t(c->header.originY + 10 * P);
  // Two touches 4 pitches apart, until both are reported.
  for (int f = 0; f < 15; ++f) Frame({{x, y}, {int16_t(x + 4 * P), y}});
  Track* a = TrackWithId(1);
  Track* b = TrackWithId(2);
  ASSERT_TRUE(a && b);
  const int16_t ax = a->report.x, bx = b->report.x;
  // Both Tracks' nearest point is the same one, nearer to a; b's other point lies 3 pitches
  // out: a keeps the shared point and b takes its next free one.
  Frame({{int16_t(ax + 3 * P / 2), y}, {int16_t(bx + 3 * P), y}});
  EXPECT_EQ(a->report.x, ax + 3 * P / 2);
  EXPECT_EQ(b->report.x, bx + 3 * P);
  EXPECT_EQ(CountTracks(kTrackReported), 2);
}

// The first frame offers 3 unique against 1, a lead of 2, and the Track moves over; the second
// offers 2 against 1, a lead of 1, and it stays.
TEST_F(T12Tracking, WeakCandidateGivesWayToAStrongNeighbourWithinFourPitches) {
  const int16_t x = int16_t(c->header.originX + 20 * P), y = int16_t(c->header.originY + 10 * P);
  for (int f = 0; f < 15; ++f) Frame({{x, y}});
  Track* t = TrackWithId(1);
  ASSERT_NE(t, nullptr);
  // Nearest point with unique count 1, a free neighbour with unique count 3 two pitches off.
  Frame({{x, y, 1, 4}, {int16_t(x + 2 * P), y, 3, 4}});
  EXPECT_EQ(t->report.x, x + 2 * P);
  // Unique count 2 is not better by more than 1: the Track keeps its own.
  Track* keep = t;
  // The Track now sits two pitches further on, so the second pair of points is laid out around its
  // new position.
  const int16_t kx = keep->report.x;
  Frame({{kx, y, 1, 4}, {int16_t(kx + 2 * P), y, 2, 4}});
  EXPECT_EQ(keep->report.x, kx);
}

TEST_F(T12Tracking, IdentifiersStopAtTheMaximumAndWrap) {
  c->maxTouches = 2;
  const int16_t y = int16_t(c->header.originY + 10 * P);
  std::vector<Pt> three;
  // The points stand at 8, 28 and 48 pitches, too far apart to compete for each other's Tracks.
  for (int i = 0; i < 3; ++i) three.push_back({int16_t(c->header.originX + (8 + 20 * i) * P), y});
  for (int f = 0; f < 15; ++f) Frame(three);
  EXPECT_EQ(CountTracks(kTrackReported), 2);
  EXPECT_EQ(CountTracks(kTrackValid), 1) << "the third Track waits without an identifier";

  // Wrap: with maximum 5 the identifier after 5 is 1 when 1 is free.
  c->maxTouches = 5;
  // With the list empty no identifier is in use, so only the last identifier and the maximum
  // decide the next one.
  c->tracks = nullptr;
  c->lastIdentifier = 4;
  EXPECT_EQ(NextTouchId(*c), 5);
  EXPECT_EQ(NextTouchId(*c), 1);
  c->maxTouches = 0;
  EXPECT_EQ(NextTouchId(*c), 255);
  c->maxTouches = 255;
  c->lastIdentifier = 254;
  EXPECT_EQ(NextTouchId(*c), 1) << "255 is never handed out: it means no identifier";
}

// The point moves half a pitch per frame, so a lost, repeated or reordered sample would show up as
// a wrong coordinate.
TEST_F(T12Tracking, SmoothingOffReportsRawPointsOneNodePerCollection) {
  c->smoothingSteps = 0;
  const int16_t x = int16_t(c->header.originX + 20 * P), y = int16_t(c->header.originY + 10 * P);
  std::vector<int> seen;
  for (int f = 0; f < 20; ++f) {
    // The size check runs per collection, so a frame that delivers several stored points must hand
    // them out one call at a time.
    Frame({{int16_t(x + f * P / 2), y}}, [&](const std::vector<TouchPoint>& call) {
      ASSERT_EQ(call.size(), 1u) << "one point per collection";
      seen.push_back(call[0].rawX);
    });
  }
  // Every raw point of the Track's life, in order, from the first seen one on.
  ASSERT_GE(seen.size(), 20u);
  // Sample 0 is the very first point, although the touch is confirmed later: earlier points are
  // delivered, not dropped. With a pitch of 16, sample 3 is expected 24 units past the start.
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(seen[i], x - c->header.originX + int(i) * (P / 2)) << i;
}

TEST_F(T12Tracking, DeadContactTimeLiftsAStillTouch) {
  c->deadContactTime = 200;
  const int16_t x = int16_t(c->header.originX + 20 * P), y = int16_t(c->header.originY + 10 * P);
  bool down = false, up = false;
  // Stops at the first lift, so whatever the still point does afterwards has no effect on the
  // result; 60 frames is the upper limit.
  for (int f = 0; f < 60 && !up; ++f) {
    for (const TouchPoint& p : Frame({{x, y}})) {
      down |= p.state == kTouchDown;
      up |= p.state == kTouchUp;
    }
  }
  EXPECT_TRUE(down);
  EXPECT_TRUE(up) << "a touch that stays still for the dead-contact time is lifted";
}

// Calls ConfirmTrack and MissTrack directly on hand-made Tracks, one call per row, so each row
// shows a single state step.
TEST_F(T12Tracking, ConfirmationAndMissedFramesMoveTrackStates) {
  // The valid flag is checked apart from the state because they move separately: the first row
  // becomes valid while its state stays 0.
  struct Case {
    const char* what;
    uint8_t state, flags;
    uint16_t lifetime;
    uint8_t matched, quality, kind;
    uint16_t paired;
    uint8_t fast;
    uint32_t still, dead, area;
    uint8_t wantState;
    bool wantValid;
  };
  // Rows often differ in one value to pin a limit: the lone point with kind 0x40 stays at state 1
  // with a lifetime of 40 and reaches 2 with 60.
  const Case cases[] = {
      {"young paired point with strong evidence", 0, 0, 0, 1, 0x84, 0, 1, 0, 0, 0, 100, 0, true},
      {"old enough: confirmed, then valid", 0, 0, 60, 3, 0x02, 0, 1, 0, 0, 0, 100, 2, true},
      {"confirmed, weak evidence: not yet valid", 0, 0, 40, 3, 0x02, 0, 1, 0, 0, 0, 100, 1, false},
      {"unique evidence confirms a lone frame", 0, 0, 0, 1, 0x86, 0, 1, 0, 0, 0, 100, 2, true},
      {"lone point needs 50 ms", 1, 0, 40, 5, 0x04, 0x40, 0, 0, 0, 0, 100, 1, false},
      {"lone point after 60 ms", 1, 0, 60, 5, 0x04, 0x40, 0, 0, 0, 0, 100, 2, true},
      {"fast confirm: lone point needs 6 frames", 1, 0, 70, 5, 0x04, 0x80, 0, 1, 0, 0, 100, 1, false},
      {"fast confirm: quality 0 never", 0, 0, 100, 9, 0x00, 0, 0, 1, 0, 0, 100, 1, false},
      {"dead-contact time reached", 3, 1, 500, 50, 0x84, 0, 1, 0, 200, 200, 100, 4, false},
      {"area above the window", 3, 1, 500, 50, 0x84, 0, 1, 0, 0, 0, 5000, 4, false},
  };
  for (const Case& k : cases) {
    Track t{};
    t.State() = k.state;
    t.flags = k.flags;
    t.lifetime = k.lifetime;
    t.matchedFrames = k.matched;
    t.quality = k.quality;
    t.kind = k.kind;
    t.stillTime = k.still;
    t.report.rawArea = k.area;
    // All core fields that vary are set again for each row, so no row depends on the one before.
    // The area limit stays at 1000, which only the row with 5000 exceeds.
    c->pairedPointCount = k.paired;
    c->fastConfirm = k.fast;
    c->deadContactTime = k.dead;
    c->maxArea = 1000;
    ConfirmTrack(t, *c);
    EXPECT_EQ(t.State(), k.wantState) << k.what;
    EXPECT_EQ((t.flags & kTrackValidFlag) != 0, k.wantValid) << k.what;
  }

  // The unmatched count is the one before the call: a reported Track that enters with 2 is having
  // its third miss and ends in state 7. State 255 marks a Track that is dropped.
  struct Miss {
    const char* what;
    uint8_t state, flags;
    uint16_t lifetime;
    uint8_t matched, unmatched;
    int neighbours;  // other Tracks whose outlines touch this one's
    uint8_t wantState;
  };
  const Miss misses[] = {
      {"new and not valid: dropped", 0, 0, 10, 1, 0, 0, 255},
      {"new, valid, alone: waits for an identifier", 0, 1, 10, 1, 0, 0, 2},
      {"new, valid, crowded by three: dropped", 0, 1, 10, 1, 0, 3, 255},
      {"new, valid, crowded but established", 0, 1, 60, 3, 0, 3, 2},
      {"reported, first miss", 3, 1, 100, 9, 0, 0, 3},
      {"reported, third miss ends it", 3, 1, 100, 9, 2, 0, 7},
      {"young, second miss ends it", 2, 1, 40, 3, 1, 0, 7},
  };
  for (const Miss& m : misses) {
    std::deque<Track> others(size_t(m.neighbours));
    // All Tracks of a row share this box, so every neighbour overlaps the tested one completely.
    // It has bounds but no vertex ring.
    StripPolygon box{0, 0, int16_t(P), int16_t(P), nullptr};
    Track t{};
    t.State() = m.state;
    t.flags = m.flags;
    t.lifetime = m.lifetime;
    t.matchedFrames = m.matched;
    t.unmatchedFrames = m.unmatched;
    t.outline = &box;
    c->tracks = &t;
    for (Track& o : others) {
      o.outline = &box;
      o.next = c->tracks;
      c->tracks = &o;
    }
    MissTrack(t, *c);
    EXPECT_EQ(t.State(), m.wantState) << m.what;
    // The Tracks live on this row's stack, so the core must let go of them before they are
    // destroyed.
    c->tracks = nullptr;
  }
}

// The steps build on each other: each request changes state that the next one reads, so their
// order matters.
TEST_F(T12Tracking, ScanModeWords) {
  c->scanRequestOn = 0;
  // The level bit 0x40000000 joined with zone bits 1 to 28, 0x1FFFFFFE, gives 0x5FFFFFFE.
  c->requestedLevel = 0x40000000u;
  c->ScanModeRequest();
  EXPECT_EQ(c->scanModeWord, 0x5FFFFFFEu) << "level with all 28 zone bits, bit 0 clear";

  c->scanRequestOn = 255;
  c->Rebaseline();
  // Cleared once before the loop, so the repeat of 50 has to come from the request itself. After
  // Rebaseline every request in the 1500 ms asks for everything.
  c->requestRepeat = 0;
  for (int ms = 0; ms < 1500; ms += c->frameInterval) {
    c->ScanModeRequest();
    ASSERT_EQ(c->scanModeWord, 0xFFFFFFFFu) << ms;
    ASSERT_EQ(c->requestRepeat, 50);
  }
  EXPECT_EQ(c->zoneHold, 0);

  // With no zone grid: level switching repeats a low-level request between full scans.
  c->zoneGrid = c->zoneGridEnd = nullptr;
  c->requestRepeat = 0;
  c->ScanModeRequest();
  EXPECT_EQ(c->scanModeWord, 0xFFFFFFFFu);
  EXPECT_EQ(c->requestRepeat, 10);
  // The second request has the top three bits clear, the lowest level, while all zone bits stay
  // set. Turning level switching off brings back the full word.
  c->ScanModeRequest();
  EXPECT_EQ(c->scanModeWord, 0x1FFFFFFFu);
  c->levelSwitching = 0;
  c->ScanModeRequest();
  EXPECT_EQ(c->scanModeWord, 0xFFFFFFFFu);
}

TEST_F(T12Tracking, ZonesAskedForLeaveEveryZoneToOneRequestIn25Ms) {
  // Only the first cell is marked: its zone alone is asked for, but one request in 25 ms names
  // every zone at the same level, so that a finger landing in a dark zone is scanned.
  ASSERT_NE(c->zoneGrid, c->zoneGridEnd);
  // If the first cell covered every zone, a narrowed request could not be told from a whole one.
  ASSERT_NE(c->zoneGrid->zoneBit, kScanZoneMask);
  for (uint8_t iv : {uint8_t(5), uint8_t(10)}) {
    SCOPED_TRACE(testing::Message() << int(iv) << " ms frames");
    c->Rebaseline();
    c->frameInterval = iv;
    // Rebaseline starts a hold during which all zones are requested; clearing it lets the
    // narrowing begin at once.
    c->zoneHold = 0;
    c->levelSwitching = 0;
    c->requestedLevel = kScanLevelMask;
    for (uint8_t* m = c->zoneMarks; m != c->zoneMarksEnd; ++m) *m = 0;
    *c->zoneGrid->rowMark = *c->zoneGrid->columnMark = 255;
    // Holds the frame numbers of the whole-zone requests, whose spacing is checked below.
    std::vector<int> wholeAt;
    for (int f = 0; f < 40; ++f) {
      c->ScanModeRequest();
      if (ScanZonesOf(c->scanModeWord) == kScanZoneMask)
        wholeAt.push_back(f);
      else
        EXPECT_EQ(c->scanModeWord, kScanLevelMask | c->zoneGrid->zoneBit) << f;
      EXPECT_EQ(ScanLevelOf(c->scanModeWord), kScanLevelMask) << f;
    }
    ASSERT_GE(wholeAt.size(), 2u);
    // Spacing comes in whole frames: 5 ms frames reach 25 ms after 5, while 10 ms frames pass it
    // only at the third, giving 30.
    for (size_t i = 1; i < wholeAt.size(); ++i)
      EXPECT_EQ((wholeAt[i] - wholeAt[i - 1]) * iv, iv == 5 ? 25 : 30);
  }
}

TEST_F(T12Tracking, ZoneMappingAndSmoothingSurviveZeroDivisors) {
  // A zone whose axes scaled to nothing is never near, and mapping does not divide by zero.
  TouchZone z{};
  // Both axes are zero, so the mapped point falls back to the zone centre and the distance becomes
  // the largest value.
  z.centreU = 7;
  z.centreV = 9;
  MapPointToZone(100, 100, z);
  EXPECT_EQ(z.beyond, INT32_MAX);
  EXPECT_EQ(z.mappedU, 7);
  EXPECT_EQ(z.mappedV, 9);

  // A pitch of 1 (half pitch 0) and a frame interval of 0 still track and smooth.
  c->header.beamPitch = 1;
  c->frameInterval = 0;
  // P still holds the pitch read in SetUp, so positions and outlines keep their normal size while
  // the core works with a pitch of 1 and later 0.
  const int16_t x = int16_t(c->header.originX + 20 * P), y = int16_t(c->header.originY + 10 * P);
  for (int f = 0; f < 30; ++f) Frame({{int16_t(x + f), y, 6, 6}});
  EXPECT_NE(TrackWithId(1), nullptr);
  c->header.beamPitch = 0;
  // Starts at x + 30, where the first loop left off, so the same touch goes on by one unit per
  // frame when the pitch drops to 0.
  for (int f = 0; f < 10; ++f) Frame({{int16_t(x + 30 + f), y, 6, 6}});
  EXPECT_NE(TrackWithId(1), nullptr);
}

}  // namespace
}  // namespace nuvix
