// Trajectory smoothing of core type 9 on hand-built Tracks (round thresholds, no table
// distance surprises: every input lies on an axis or is far from the gates), and on rendered
// scenes: a Track's positions stay few, and the frame never touches the heap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "sim/ksp/ksp_generator.h"
#include "sim/scene/core_scene_driver.h"
#include "sim/scene/scene.h"
#include "tools/testsupport/heap_counter.h"
#include "touchcore/shared/curve_engine.h"
#include "touchcore/t9/t9_variant_ops.h"
#include "touchcore/tests/t9_hand_tracks.h"
#include "touchcore/variant_table.h"

namespace nuvix {
namespace {

using t9test::HandRig;

struct Point {
  int x, y;
  bool operator==(const Point&) const = default;
};

std::vector<Point> Trajectory(const t9::Track& t) {
  std::vector<Point> out;
  if (!t.trajectory) return out;
  for (const TrailNode* n = t.trajectory->next;; n = n->next) {
    out.push_back({n->x, n->y});
    if (n == t.trajectory) break;
  }
  return out;
}

// t.positions is the newest entry of a ring whose last link leads back to it. The count starts at
// 1 for that entry, so a single entry linked to itself gives 1 without entering the loop.
int PositionCount(const t9::Track& t) {
  if (!t.positions) return 0;
  int n = 1;
  for (const t9::PositionEntry* e = t.positions->next; e != t.positions; e = e->next) ++n;
  return n;
}

struct SmoothRig : HandRig {
  SmoothRig() {
    c->curveGate = 40;
    c->curveStep = 50;
    c->mergeStep = 15;
    c->curveGateSq = 100 * 100;
    c->stepLimit = 1000;
    c->speedLow = 30000;  // no speed lag
    c->speedHigh = 1000;
    c->smoothing = 6;
  }
  // Appends a position behind the Track's newest.
  void Pos(t9::Track& t, int x, int y, uint16_t time = 10, uint8_t evidence = 0, uint8_t repeats = 1) {
    // The entry lives in the core's arena and not on the heap, so the test never deletes it.
    auto* e = new (c->arena->TakeLow(ArenaKind::Header, sizeof(t9::PositionEntry)))
        t9::PositionEntry{int16_t(x), int16_t(y), time, evidence, repeats, nullptr};
    if (!t.positions) {
      e->next = e;
    } else {
      // The oldest entry has to be read from the newest one's next before that link is
      // overwritten. Afterwards the new entry points to the oldest, the former newest points to
      // the new entry, and the ring is closed again.
      e->next = t.positions->next;
      t.positions->next = e;
    }
    t.positions = e;
  }
  // A Track whose curve has started at (x, y).
  t9::Track& Started(int x, int y) {
    t9::Track& t = Track(x - 5, y - 5, x + 5, y + 5);
    c->StartSmoothing(int16_t(x), int16_t(y), t);
    return t;
  }
  // Feeds one input straight into the curve, past the Track's positions list. The entry is a local
  // with a null next and is gone when this returns.
  void Feed(t9::Track& t, int x, int y, uint16_t time = 10) {
    t9::PositionEntry e{int16_t(x), int16_t(y), time, 0, 1, nullptr};
    c->FeedPoint(e, t);
  }
};

TEST(T9Smoothing, SmoothingOffCopiesThePositionsInOrder) {
  SmoothRig r;
  r.c->smoothing = 0;
  t9::Track& t = r.Track(0, 0, 10, 10);
  t.id = 1;
  r.Pos(t, 10, 10);
  r.Pos(t, 20, 10, 0);
  r.Pos(t, 30, 12, 10, 80, 3);
  r.c->SmoothTracks();
  EXPECT_EQ(Trajectory(t), (std::vector<Point>{{10, 10}, {20, 10}, {30, 12}}));
  EXPECT_EQ(t.positions, nullptr);
  EXPECT_EQ(t.report.rearm, t.trajectory->next) << "the first new point re-arms the cursor";
  EXPECT_EQ(t.report.newest, t.trajectory);
  EXPECT_EQ(r.c->reportFlags, 0xFFFF);
}

TEST(T9Smoothing, ATrackWithoutIdentifierIsNeverArmed) {
  SmoothRig r;
  r.c->smoothing = 0;
  // One rig serves every case, and each case adds its own Track. The state 3 cases have only a
  // stored position, which SmoothTracks copies out. The others get a curve at (5, 5) first, the
  // very place of their stored position, so nothing new comes out and the reported down decides.
  struct Case {
    uint8_t state, id;
    bool downReported;
    bool armed;
  };
  // A lifting touch whose curve gives nothing new is armed at its newest point only when its
  // down went out (its up is owed).
  for (const Case& k : {Case{3, 1, false, true}, Case{3, 0, false, false}, Case{2, 0, false, false},
                        Case{7, 2, true, true}, Case{7, 2, false, false}}) {
    t9::Track& t = r.Track(0, 0, 10, 10);
    t.state = k.state;
    t.id = k.id;
    t.report.reportFlags = k.downReported ? kReportedDown : 0;
    r.Pos(t, 5, 5);
    if (k.state != 3) r.c->StartSmoothing(5, 5, t);  // an ending touch with a trajectory
    r.c->SmoothTracks();
    EXPECT_EQ(t.report.rearm != nullptr, k.armed) << int(k.state) << "/" << int(k.id);
    // Unlinks this case's Track, so that the next SmoothTracks call meets only the Track of its
    // own case.
    r.c->tracks = nullptr;
  }
}

TEST(T9Smoothing, TheFirstInputsMoveHalfWayBackBeforeTheyEnterTheRing) {
  SmoothRig r;
  t9::Track& t = r.Started(0, 0);
  r.Feed(t, 20, 0);
  r.Feed(t, 40, 0);
  r.Feed(t, 60, 0);
  EXPECT_EQ(t.smoothCount, 4);
  EXPECT_EQ(t.ringIndex, 3);
  // Each entry is the mean of the input and the entry before it: (0 + 20) / 2 = 10, then (10 + 40)
  // / 2 = 25, then (25 + 60) / 2 = 42.5, which is kept as 43.
  EXPECT_EQ(std::vector<int>(t.histX, t.histX + 4), (std::vector<int>{0, 10, 25, 43}));
  EXPECT_EQ(t.smoothDt, 10) << "half of the two steps";
  // The start point and one output point per input.
  EXPECT_EQ(Trajectory(t).size(), 4u);
}

TEST(T9Smoothing, AGapOfMoreThanOneAndAHalfStepsIsFilledAlongTheCurve) {
  struct Case {
    const char* what;
    uint16_t gapTime;
    uint8_t prevDt;
    size_t minPoints;
  };
  const Case cases[] = {
      {"no gap", 10, 10, 1},
      {"a gap of 40 ms", 40, 10, 3},
      {"a gap after a step of 0", 40, 0, 3},  // the step counts as 1 ms; the fill still ends
  };
  for (const Case& k : cases) {
    SmoothRig r;
    t9::Track& t = r.Started(0, 0);
    for (int x = 10; x <= 50; x += 10) r.Feed(t, x, 0);
    // Overrides the step time the five feeds left behind, so the case alone sets the limit. With
    // 10 ms the limit is 15 ms: a step of 10 stays under it and one of 40 is filled.
    t.prevDt = k.prevDt;
    const size_t before = Trajectory(t).size();
    // The input moves 1 unit per ms whatever the gap, to x = 60 after 10 ms and to x = 90 after 40
    // ms. The speed along the line therefore stays the same, and only the time between inputs
    // differs.
    r.Feed(t, 50 + 10 * k.gapTime / 10, 0, k.gapTime);
    const std::vector<Point> points = Trajectory(t);
    EXPECT_GE(points.size() - before, k.minPoints) << k.what;
    for (size_t i = before; i < points.size(); ++i) {
      EXPECT_EQ(points[i].y, 0) << k.what;
      EXPECT_GE(points[i].x, points[i - 1].x) << k.what << ": along the line";
    }
    EXPECT_NE(t.smoothDt, 0) << k.what;
  }
}

TEST(T9Smoothing, AStrayPointWaitsAndIsConfirmedOnlyByAPointInItsOwnDirection) {
  struct Case {
    const char* what;
    int nextX, nextY;
    bool confirmed;
  };
  // The curve runs along x by 10 per 10 ms; the stray point jumps 150 across.
  const Case cases[] = {
      {"the next point goes on along the old path", 70, 0, false},
      {"the next point goes on in the stray one's direction", 60, 300, true},
  };
  for (const Case& k : cases) {
    SmoothRig r;
    t9::Track& t = r.Started(0, 0);
    for (int x = 10; x <= 40; x += 10) r.Feed(t, x, 0);
    const size_t before = Trajectory(t).size();
    // From (40, 0) to (50, 150) is a jump of about 150 units, beyond the 100 whose square the rig
    // puts in curveGateSq.
    r.Feed(t, 50, 150);
    // The pending mark is a bit kept in smoothCount beside the count, so it has to be masked out
    // and not compared as a whole value.
    EXPECT_TRUE(t.smoothCount & curve::kOutlierPending) << k.what;
    EXPECT_EQ(Trajectory(t).size(), before) << k.what << ": nothing output while it waits";
    t9::PositionEntry next{int16_t(k.nextX), int16_t(k.nextY), 10, 0, 1, nullptr};
    // The step from the stray point to (60, 300) is again (10, 150), the same direction as the
    // jump, so it confirms. The point (70, 0) falls back to the old path, and the pending bit
    // stays set.
    EXPECT_EQ(r.c->ConfirmOutlier(next, t), k.confirmed) << k.what;
    EXPECT_EQ((t.smoothCount & curve::kOutlierPending) != 0, !k.confirmed) << k.what;
  }
}

TEST(T9Smoothing, SmoothStepsWaitsForLaterPositionsOfADoubtfulOne) {
  SmoothRig r;
  t9::Track& t = r.Started(0, 0);
  for (int x = 10; x <= 40; x += 10) r.Feed(t, x, 0);
  r.Pos(t, 50, 0, 10, 64);  // poorly seen, nothing after it
  r.c->SmoothSteps(t);
  EXPECT_EQ(PositionCount(t), 1) << "waits";
  r.Pos(t, 60, 0, 40);  // a good one after it, 40 ms later
  r.c->SmoothSteps(t);
  EXPECT_EQ(t.positions, nullptr) << "both fed";
}

TEST(T9Smoothing, AStillTouchStartsAfter100MsAtTheMeanOfItsGoodPositions) {
  struct Case {
    const char* what;
    uint16_t time;  // of each of the four positions
    bool started;
  };
  const Case cases[] = {{"80 ms in all", 20, false}, {"120 ms in all", 30, true}};
  for (const Case& k : cases) {
    SmoothRig r;
    t9::Track& t = r.Track(0, 0, 10, 10);
    t.id = 1;
    r.Pos(t, 100, 100, k.time);
    r.Pos(t, 110, 100, k.time, 90);  // poorly seen: not in the mean
    r.Pos(t, 104, 106, k.time);
    r.Pos(t, 102, 100, k.time);
    r.c->StartCurve(t);
    EXPECT_EQ(t.smoothCount != curve::kCurveIdle, k.started) << k.what;
    if (!k.started) {
      EXPECT_EQ(PositionCount(t), 4) << k.what;
      continue;
    }
    // The good positions give x = (100 + 104 + 102) / 3 = 102 and y = (100 + 106 + 100) / 3 = 102.
    // With the poorly seen one, x would be 104. Its time still counts: the three good ones alone
    // add up to 90 ms, short of the 100 needed.
    EXPECT_EQ(Trajectory(t), (std::vector<Point>{{102, 102}})) << k.what;
    EXPECT_EQ(t.positions, nullptr) << k.what;
  }
}

TEST(T9Smoothing, AMovingTouchStartsAtItsOldestPointAndFeedsTheRest) {
  SmoothRig r;
  t9::Track& t = r.Track(0, 0, 10, 10);
  t.id = 1;
  // The positions run from x = 100 to x = 250 in 50 ms altogether. That is less than the 100 ms a
  // still touch waits, so it is the movement that starts this curve.
  for (int i = 0; i < 6; ++i) r.Pos(t, 100 + 30 * i, 100, i ? 10 : 0);  // the first of a Track: 0 ms
  r.c->StartCurve(t);
  ASSERT_NE(t.smoothCount, curve::kCurveIdle);
  EXPECT_EQ(t.positions, nullptr) << "every position fed";
  const std::vector<Point> points = Trajectory(t);
  ASSERT_GE(points.size(), 4u);
  EXPECT_LT(points.front().x, 120);
  for (size_t i = 1; i < points.size(); ++i) EXPECT_GE(points[i].x, points[i - 1].x);
  EXPECT_NE(t.prevDt, 0);
}

TEST(T9Smoothing, TheFollowerNeverLagsTheInputByMoreThanStepLimit) {
  SmoothRig r;
  r.c->stepLimit = 12;
  r.c->curveGateSq = 1000 * 1000;
  t9::Track& t = r.Started(0, 0);
  for (int i = 1; i <= 20; ++i) {
    // Each input is about 47 units from the last, nearly four times the stepLimit of 12, so a
    // follower without the limit could fall well behind.
    r.Feed(t, 40 * i, 25 * i);
    const int32_t lag = r.c->Dist(t.smoothX - t.lagX, t.smoothY - t.lagY);
    EXPECT_LE(lag, r.c->stepLimit + 1) << "input " << i;
  }
}

TEST(T9Smoothing, FinishingAStillTouchThatNeverStartedGivesItsMeanAndAnEnd) {
  SmoothRig r;
  t9::Track& t = r.Track(0, 0, 10, 10);
  t.id = 1;
  t.state = t9::state::kLifted;
  r.Pos(t, 200, 300, 0, 70);  // poorly seen at the start: dropped
  r.Pos(t, 100, 100, 10);
  r.Pos(t, 104, 100, 10);
  r.c->SmoothTracks();
  const std::vector<Point> points = Trajectory(t);
  ASSERT_GE(points.size(), 1u);
  // The mean covers only (100, 100) and (104, 100). With the dropped first position, x would be
  // 404 / 3, about 134.
  EXPECT_EQ(points.front(), (Point{102, 100}));
  EXPECT_EQ(t.report.rearm, t.trajectory->next);
  EXPECT_EQ(t.positions, nullptr);
}

// Rendered scenes through the touch system: a moving Track's positions are consumed every
// frame, and neither the frame nor the collection allocates.
TEST(T9Smoothing, ScenePositionsStayFewAndFramesAllocateNothing) {
  // The destructor undoes the registration even when a failed ASSERT leaves the test early, so
  // later tests find the variant table as it was.
  struct Installed {  // not built in yet
    Installed() { RegisterVariant(9, &T9VariantOps()); }
    ~Installed() { ResetRegisteredVariants(); }
  } installed;
  sim::KspProfile p;
  p.coreType = 9;
  const sim::KspResult k = sim::GenerateKsp(p);
  ASSERT_TRUE(k.ok) << k.error;
  const bool counting = test::heap_counter::Available();
  for (const char* name : {"drag", "pinch", "fingers", "hold"}) {
    sim::Scene scene;
    std::string err;
    ASSERT_TRUE(sim::LoadScene(name, &scene, &err)) << err;
    sim::CoreSceneDriver driver;
    ASSERT_TRUE(driver.Load(k.blob, scene, {}, &err)) << err;
    uint64_t allocations = 0;
    int most = 0;
    size_t points = 0;
    for (uint32_t f = 0; f < driver.Player().FrameCount(); ++f) {
      ASSERT_TRUE(driver.Feed());
      // Counting covers Step and Collect only. Feeding the frame and the bookkeeping below stay
      // outside it.
      if (counting) test::heap_counter::Start();
      driver.Step();
      points += driver.Collect();
      if (counting) allocations += test::heap_counter::Stop();
      // Tracks whose curve is idle are left out, because they may rightly hold more positions
      // while they wait to start.
      for (const t9::Track* t = driver.CoreAs<CTouchCoreT9>()->tracks; t; t = t->next)
        if (t->state == t9::state::kReported && t->smoothCount != curve::kCurveIdle)
          most = std::max(most, PositionCount(*t));
    }
    EXPECT_GT(points, 0u) << name;
    EXPECT_LE(most, 2) << name << ": a smoothed Track keeps at most a waiting position or two";
    EXPECT_EQ(allocations, 0u) << name;
  }
}

}  // namespace
}  // namespace nuvix
