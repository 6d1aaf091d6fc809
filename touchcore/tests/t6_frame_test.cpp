// The first two frame stages of core type 6: Track ageing (release sequences, taps, prediction,
// the arena's low end) and the beam status (baselines, blocking, dim beams, re-baseline).
#include <gtest/gtest.h>

#include <algorithm>
#include <new>

#include "touchcore/t6/t6_variant_ops.h"
#include "touchcore/tests/t6_support.h"
#include "touchcore/touch_system.h"

namespace nuvix {
namespace {

using namespace t6;
using namespace t6test;

class T6Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rig.Create(), 0u);
    c = rig.Core();
    c->beamData = rig.handle.currentInput->data;
  }
  Track* NewTrack(uint8_t state, int16_t x = 100, int16_t y = 200) {
    auto* t = new (c->arena->TakeLow(ArenaKind::Record, sizeof(Track))) Track{};
    t->report.state = state;
    auto* n = static_cast<TrailNode*>(c->arena->TakeLow(ArenaKind::Node, sizeof(TrailNode)));
    *n = TrailNode{x, y, n};
    t->report.newest = t->report.cursor = t->report.rearm = n;
    t->smoother = &t->smootherRecord;
    t->next = c->tracks;
    c->tracks = t;
    return t;
  }
  // Appends a trail point to a Track's ring.
  void AddTrail(Track* t, int16_t x, int16_t y) {
    auto* n = static_cast<TrailNode*>(c->arena->TakeLow(ArenaKind::Node, sizeof(TrailNode)));
    TrailNode* newest = t->report.newest;
    *n = TrailNode{x, y, newest->next};
    newest->next = n;
    t->report.newest = n;
  }
  Rig6 rig{Blob6(Profile6(4, 60, 40))};
  CTouchCoreT6* c = nullptr;
};

TEST_F(T6Frame, ShortReleaseLeavesATapPositionASecondThereClearsIt) {
  Track* t = NewTrack(track_state::kRelease1, 300, 400);
  t->age = 150;
  c->AgeTracks();
  EXPECT_EQ(t->report.state, track_state::kRelease2);
  EXPECT_EQ(c->tapX, 300);
  EXPECT_EQ(c->tapY, 400);
  EXPECT_EQ(c->tapCountdown, 700);
  c->frameInterval = 100;
  for (int i = 0; i < 6; ++i) c->AgeTracks();  // 8 -> 9 -> freed; the countdown runs
  EXPECT_EQ(c->tracks, nullptr);
  EXPECT_EQ(c->tapCountdown, 100);
  c->frameInterval = 50;  // still running when the second release comes
  Track* again = NewTrack(track_state::kRelease1, 300, 400);
  again->age = 150;
  c->AgeTracks();
  EXPECT_EQ(c->tapCountdown, 0);
  // With no countdown running nothing is remembered, so a tap at the frame's origin (the
  // position's initial value) is remembered as any other.
  c->tapX = c->tapY = 0;
  for (int i = 0; i < 4; ++i) c->AgeTracks();
  Track* origin = NewTrack(track_state::kRelease1, 0, 0);
  origin->age = 150;
  c->AgeTracks();
  EXPECT_EQ(c->tapCountdown, 700);

  // Long contacts, moved ones and a switched-off snap remember nothing.
  const struct {
    uint32_t age, flags;
    bool snapOff;
  } none[] = {{200, 0, false}, {150, track_flag::kMoved, false}, {150, 0, true}};
  for (auto n : none) {
    c->tapCountdown = 0;
    c->t.tapSnapRadius2 = n.snapOff ? 0 : 100;
    Track* tr = NewTrack(track_state::kRelease1, 1, 2);
    tr->age = n.age;
    tr->flags = n.flags;
    c->AgeTracks();
    EXPECT_EQ(c->tapCountdown, 0);
  }
}

TEST_F(T6Frame, LiftSequenceReturnsToReportableWithoutIdentifier) {
  Track* t = NewTrack(track_state::kLift1);
  t->report.touchId = 4;
  t->report.reportFlags = kReportedDown;
  t->flags = track_flag::kValid | track_flag::kMoved | 0x100;
  t->smootherRecord.windowCount = 5;
  t->smootherRecord.phase = 2;
  t->smootherRecord.length = 77;
  c->AgeTracks();
  EXPECT_EQ(t->report.state, track_state::kLift2);
  c->AgeTracks();
  EXPECT_EQ(t->report.state, track_state::kLift3);
  EXPECT_EQ(t->report.touchId, 4);
  c->AgeTracks();
  EXPECT_EQ(t->report.state, track_state::kReportable);
  EXPECT_EQ(t->report.touchId, 0);
  EXPECT_EQ(t->flags, track_flag::kValid);
  EXPECT_EQ(t->report.reportFlags, 0);
  EXPECT_EQ(t->smootherRecord.windowCount, 0);
  EXPECT_EQ(t->smootherRecord.phase, 0xFFFF);
  EXPECT_EQ(t->smootherRecord.length, 0);
  // A reportable Track keeps no trail.
  EXPECT_EQ(t->report.newest, nullptr);
  EXPECT_EQ(t->report.cursor, nullptr);
}

TEST_F(T6Frame, ReportedTracksKeepTheirNewestTrailPointAndFlagsClear) {
  Track* t = NewTrack(track_state::kReported, 1, 1);
  AddTrail(t, 2, 2);
  AddTrail(t, 3, 3);
  t->flags = track_flag::kReportable | track_flag::kValid;
  const size_t freeBefore = c->arena->FreeListLength(true, ArenaKind::Node);
  c->AgeTracks();
  EXPECT_EQ(t->flags, track_flag::kValid);
  ASSERT_NE(t->report.newest, nullptr);
  EXPECT_EQ(t->report.newest->x, 3);
  EXPECT_EQ(t->report.newest->next, t->report.newest);
  EXPECT_EQ(t->report.cursor, t->report.newest);
  EXPECT_EQ(c->arena->FreeListLength(true, ArenaKind::Node), freeBefore + 2);
}

TEST_F(T6Frame, PredictionFromVelocityAndAcceleration) {
  Track* t = NewTrack(track_state::kReported);
  c->frameInterval = 16;
  t->currentX = 1000;
  t->currentY = -500;
  t->velocityX = 64;
  t->velocityY = -32;
  t->accelX = 2048;
  t->accelY = -100;
  t->sinceMeasurement = 20;
  TrackBranch branch{};
  branch.x = 10, branch.y = 20, branch.velocityX = 32;
  t->branch = &branch;
  c->AgeTracks();
  EXPECT_EQ(branch.predictedX, 10 + 16 * 32 / 32);
  EXPECT_EQ(branch.predictedY, 20);
  const int b = 16 + 20 / 2;
  EXPECT_EQ(t->predictedX, b * b * 2048 / 2048 + b * 64 / 32 + 1000);
  EXPECT_EQ(t->predictedY, b * b * -100 / 2048 + b * -32 / 32 - 500);  // truncated toward zero
  EXPECT_EQ(t->sinceMeasurement, 36);
  t->branch = nullptr;
}

// Velocity and acceleration of a jump measured over 6 ms, taken over a 66 ms frame: the
// prediction moves no farther than the gate radius, on each axis, either way.
TEST_F(T6Frame, PredictionReachesNoFartherThanTheGateRadius) {
  const int32_t reach = 800 * c->header.beamPitch / c->header.pitchTenthsMm;  // the gate radius, 800 P / U
  ASSERT_GT(reach, 0);
  Track* t = NewTrack(track_state::kReported);
  c->frameInterval = 66;
  t->currentX = 100, t->currentY = -200;
  t->velocityX = 601, t->velocityY = -601;
  t->accelX = 3237, t->accelY = -3237;
  ASSERT_GT(66 * 66 * 3237 / 2048 + 66 * 601 / 32, reach);
  TrackBranch branch{};
  branch.x = 10, branch.y = 20, branch.velocityX = 32767, branch.accelY = 32767;
  t->branch = &branch;
  t->sinceMeasurement = 4000;  // a branch predicts over half of it more
  c->AgeTracks();
  EXPECT_EQ(t->predictedX, 100 + reach);
  EXPECT_EQ(t->predictedY, -200 - reach);
  EXPECT_EQ(branch.predictedX, 10 + reach);
  EXPECT_EQ(branch.predictedY, 20 + reach);
  t->branch = nullptr;
}

// An unmatched Track coasts by dead reckoning: onto the edge of the touch area at most, by
// the gate radius at most, and no farther off the area than it already is.
TEST_F(T6Frame, CoastingTrackStaysOnTheArea) {
  const int32_t reach = 800 * c->header.beamPitch / c->header.pitchTenthsMm;  // the gate radius, 800 P / U
  struct Case {
    const char* name;
    int16_t x, y, vx, vy, ax, ay;
    int16_t wantX, wantY;
  } cases[] = {
      {"leaving across two edges", int16_t(c->header.rowXMax - 10), int16_t(c->header.rowYMin + 10), 601,
       -601, 3237, -3237, c->header.rowXMax, c->header.rowYMin},
      {"already off the area, moving out", int16_t(c->header.rowXMax + 30), 0, 601, 0, 3237, 0,
       int16_t(c->header.rowXMax + 30), 0},
      {"off the area, moving back", int16_t(c->header.rowXMax + 30), 0, -601, 0, -3237, 0,
       int16_t(c->header.rowXMax + 30 - reach), 0},
      {"slow, inside", 0, 0, 32, -64, 0, 0, 33, -66},  // 33 ms of dead reckoning
  };
  for (const Case& k : cases) {
    Track* t = NewTrack(track_state::kReported);
    t->currentX = t->report.x = k.x;
    t->currentY = t->report.y = k.y;
    t->velocityX = k.vx, t->velocityY = k.vy;
    t->accelX = k.ax, t->accelY = k.ay;
    t->sinceMeasurement = 66;
    c->CoastTrack(t);
    EXPECT_EQ(t->currentX, k.wantX) << k.name;
    EXPECT_EQ(t->currentY, k.wantY) << k.name;
    EXPECT_EQ(t->previousX, k.x) << k.name;
    EXPECT_EQ(t->sinceMeasurement, 0) << k.name;
  }
}

TEST_F(T6Frame, FreedTracksGiveTheirRecordsBackAndTheLowEndIsReclaimed) {
  CoreArena* a = c->arena;
  Track* keep = NewTrack(track_state::kReported);
  Track* gone = NewTrack(track_state::kRelease3);
  AddTrail(gone, 5, 5);
  (void)keep;
  c->AgeTracks();
  EXPECT_EQ(c->tracks, keep);
  EXPECT_EQ(keep->next, nullptr);
  EXPECT_EQ(a->FreeListLength(true, ArenaKind::Record), 1u);
  EXPECT_GE(a->FreeListLength(true, ArenaKind::Node), 2u);
  EXPECT_NE(a->lowNext, a->lowStart);
  keep->report.state = track_state::kFree;
  c->AgeTracks();
  EXPECT_EQ(c->tracks, nullptr);
  EXPECT_EQ(a->lowNext, a->lowStart);
  EXPECT_EQ(a->FreeListLength(true, ArenaKind::Record), 0u);
  EXPECT_EQ(a->scratchTop, a->configTop);
}

// What CollectPoints reads of a Track: the output point less the origin, size and identifier,
// the down and up of a released Track one frame apart, and the outline as the point's trail.
TEST(T6Collect, TracksBecomePointsWithTheirOutlineAsTrail) {
  RegisterVariant(6, &T6VariantOps());
  CTouchSystem ts;
  CoreSettings settings;
  settings.maxTouches = 10;
  const bool loaded = ts.Load(Blob6(), &settings);
  ResetRegisteredVariants();
  ASSERT_TRUE(loaded);
  auto* c = static_cast<CTouchCoreT6*>(ts.Handle()->variant);
  FramePointBuffer* frame = ts.NewPointFrame();
  ASSERT_NE(frame, nullptr);

  Track t{};
  TrailNode out{500, 300, nullptr};
  out.next = &out;
  t.report.newest = t.report.cursor = t.report.rearm = &out;
  t.report.x = 480;  // measured position
  t.report.y = 290;
  t.report.touchId = 3;
  t.report.state = track_state::kReported;
  t.report.rawWidth = 40;
  t.report.rawHeight = 30;
  t.report.rawArea = 1200;
  VertexNode v[3] = {{470, 280, nullptr}, {490, 280, nullptr}, {480, 300, nullptr}};
  v[0].next = &v[1];
  v[1].next = &v[2];
  v[2].next = &v[0];
  StripPolygon outline{470, 280, 490, 300, &v[2]};
  t.outline = &outline;
  c->tracks = &t;
  c->collectFlags = 0xFFFF;
  ASSERT_TRUE(ts.CollectPoints(*frame));
  ASSERT_EQ(frame->pointCount, 1);
  const TouchPoint* p = frame->points;
  EXPECT_EQ(p->rawX, 500 - c->header.originX);
  EXPECT_EQ(p->rawY, 300 - c->header.originY);
  EXPECT_EQ(p->touchId, 3);
  EXPECT_EQ(p->state, kTouchDown);
  EXPECT_EQ(p->rawArea, 1200u);
  std::vector<std::pair<int, int>> trail;
  for (const TouchTrailPoint* q = p->trail; q; q = q->next) trail.push_back({q->rawX, q->rawY});
  // Shifted by the output point less the measured position, in the point's own frame.
  const int dx = 20 - c->header.originX, dy = 10 - c->header.originY;
  std::vector<std::pair<int, int>> want = {{470 + dx, 280 + dy}, {490 + dx, 280 + dy}, {480 + dx, 300 + dy}};
  std::sort(trail.begin(), trail.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(trail, want);
  EXPECT_FALSE(ts.CollectPoints(*frame));  // nothing more this frame

  // Released without ever going down: down first, stepped back, and up one frame later.
  t.report.reportFlags = 0;
  t.report.state = track_state::kRelease3;
  c->collectFlags = 0xFFFF;
  ASSERT_TRUE(ts.CollectPoints(*frame));
  EXPECT_EQ(frame->points->state, kTouchDown);
  EXPECT_EQ(t.report.state, track_state::kRelease2);
  c->collectFlags = 0xFFFF;
  ASSERT_TRUE(ts.CollectPoints(*frame));
  EXPECT_EQ(frame->points->state, kTouchUp);
  c->tracks = nullptr;
}

// ---------------------------------------------------------------------------------------
// Beam status

uint32_t Word(int level, int dark = 0, int counter = 0, uint32_t flags = 0) {
  return flags | uint32_t(counter) << 16 | uint32_t(dark) << 8 | uint32_t(level);
}
int Counter(uint32_t w) { return int((w >> 16) & 0xFF); }

TEST_F(T6Frame, CounterStepFollowsTheFrameInterval) {
  const struct {
    uint8_t interval;
    int step;
  } rows[] = {{3, 2}, {4, 2}, {5, 2}, {30, 15}, {40, 20}, {41, 20}, {100, 20}};
  for (auto r : rows) {
    c->frameInterval = r.interval;
    c->beamStatus[0] = Word(100);
    c->beamData[0] = 150;  // a rise that waits for the counter
    c->UpdateBeamStatus();
    EXPECT_EQ(Counter(c->beamStatus[0]), r.step) << int(r.interval);
    EXPECT_EQ(c->beamStatus[0] & 0xFF, 100u);
  }
}

// In a partial scan a settled beam follows three quarters of a rising level only.
TEST_F(T6Frame, PartialScanRaisesTheBaselineTowardThreeQuartersOfTheLevel) {
  c->frameInterval = 30;
  for (bool partial : {false, true}) {
    c->scannedZoneMask[2] = partial ? 0x0F : 0xFFFFFFFFu;
    c->beamStatus[0] = Word(100, 0, 70);
    c->beamData[0] = 120;  // 3/4 of it is 90, below the baseline
    c->UpdateBeamStatus();
    EXPECT_EQ(Counter(c->beamStatus[0]), partial ? 0 : 85) << partial;
    c->beamStatus[0] = Word(100, 0, 80);
    c->beamData[0] = 200;  // the counter is full: the baseline moves a quarter of the way
    c->UpdateBeamStatus();
    EXPECT_EQ(c->beamStatus[0] & 0xFF, partial ? 112u : 125u) << partial;
  }
}

TEST_F(T6Frame, BlockingThresholdsAndLevelZero) {
  // Baseline 128, dark level 0 held: the attenuation is 128 - level.
  c->t.blockingThreshold = 64;
  const uint32_t clear = Word(128, 0, 0, beam::kDarkLowered);
  const uint32_t blocked = clear | beam::kBlocked;
  const struct {
    uint32_t before;
    uint8_t level;
    uint32_t blockBits;
    uint8_t attenuation;
  } rows[] = {
      {clear, 55, 0, 73},                  // below 64 + 10
      {clear, 54, beam::kBlocked, 74},     // blocks at 74
      {blocked, 64, beam::kBlocked, 64},   // stays blocked at 64
      {blocked, 65, beam::kReleased, 63},  // released below 64
      {blocked, 0, 0, 0},                  // level 0: never blocked
      {clear, 200, 0, 0},                  // brighter than the baseline
      {clear | beam::kReleased, 0, 0, 0},
  };
  for (auto r : rows) {
    c->beamStatus[0] = r.before;
    c->beamData[0] = r.level;
    c->UpdateBeamStatus();
    EXPECT_EQ(c->beamStatus[0] & beam::kBlockedMask, r.blockBits) << int(r.level);
    EXPECT_EQ(c->beamData[0], r.attenuation) << int(r.level);
  }
  // A beam still re-adapting (baseline 15 or less) is blocked unless its level is above 15 and
  // more than twice its baseline.
  c->beamStatus[0] = Word(10, 0, 0, beam::kReadapt);
  c->beamData[0] = 15;
  c->UpdateBeamStatus();
  EXPECT_EQ(c->beamStatus[0] & beam::kBlockedMask, beam::kBlocked);
  EXPECT_EQ(c->beamData[0], 128);
  c->beamData[0] = 30;
  c->UpdateBeamStatus();
  EXPECT_EQ(c->beamStatus[0] & beam::kBlockedMask, beam::kReleased);
  EXPECT_EQ(c->beamData[0], 0);
}

TEST_F(T6Frame, HalfAttenuatedBeamsStartARebaseline) {
  ASSERT_GE(c->beamCount, 200);
  for (int halfCount : {60, 50}) {
    c->t.rebaselineHold = 0;
    for (uint16_t i = 0; i < c->beamCount; ++i) {
      c->beamStatus[i] = Word(128, 0, 0, beam::kDarkLowered);
      c->beamData[i] = i < halfCount ? 64 : i < 200 ? 128 : 0;  // half, lit, not read
    }
    c->scanRequestByte = 5;
    c->UpdateBeamStatus();
    if (halfCount == 60) {
      EXPECT_EQ(c->t.rebaselineHold, 10000u);
      EXPECT_EQ(c->scanRequestByte, 255);
      for (uint16_t i = 0; i < c->beamCount; ++i) ASSERT_EQ(c->beamStatus[i], beam::kReadapt) << i;
    } else {
      EXPECT_EQ(c->t.rebaselineHold, 0u);
      EXPECT_EQ(c->scanRequestByte, 5);
    }
  }
  // The hold counts down and all ones never does.
  c->frameInterval = 30;
  c->t.rebaselineHold = 40;
  c->UpdateBeamStatus();
  EXPECT_EQ(c->t.rebaselineHold, 10u);
  c->UpdateBeamStatus();
  EXPECT_EQ(c->t.rebaselineHold, 0u);
  c->t.rebaselineHold = 0xFFFFFFFFu;
  c->UpdateBeamStatus();
  EXPECT_EQ(c->t.rebaselineHold, 0xFFFFFFFFu);
}

TEST_F(T6Frame, DarkRunAmongBrightNeighboursIsDim) {
  const std::vector<const uint8_t*> beams = Entries(*c->lines[0]);
  ASSERT_GE(beams.size(), 20u);
  for (uint16_t i = 0; i < c->beamCount; ++i) c->beamStatus[i] = Word(200), c->beamData[i] = 200;
  for (size_t k = 8; k < 11; ++k) {
    c->beamStatus[IndexOf(beams[k])] = Word(20);
    c->beamData[IndexOf(beams[k])] = 20;
  }
  c->UpdateBeamStatus();
  for (size_t k = 0; k < beams.size(); ++k) {
    const bool dark = k >= 8 && k < 11;
    EXPECT_EQ((c->beamStatus[IndexOf(beams[k])] & beam::kDim) != 0, dark) << k;
    EXPECT_EQ(c->beamStatus[IndexOf(beams[k])] & beam::kDimMark, 0u) << k;
  }
  // A dim beam that stays dim starts re-adapting once its counter reaches 180.
  c->frameInterval = 100;
  const uint16_t dim = IndexOf(beams[9]);
  for (int f = 0; f < 10 && !(c->beamStatus[dim] & beam::kReadapt); ++f) {
    for (size_t k = 0; k < beams.size(); ++k) c->beamData[IndexOf(beams[k])] = k >= 8 && k < 11 ? 20 : 200;
    c->UpdateBeamStatus();
  }
  EXPECT_NE(c->beamStatus[dim] & beam::kReadapt, 0u);
}

TEST_F(T6Frame, ReadaptingBeamLearnsItsBaseline) {
  c->frameInterval = 10;
  c->beamStatus[0] = beam::kReadapt;
  int frames = 0;
  while ((c->beamStatus[0] & beam::kReadapt) && frames < 200) {
    c->beamData[0] = 180;  // the stage writes the attenuation over the level
    c->UpdateBeamStatus();
    ++frames;
  }
  EXPECT_LT(frames, 200);
  EXPECT_GT(int(c->beamStatus[0] & 0xFF), 15);
  EXPECT_EQ(c->beamStatus[0] & (beam::kDim | beam::kDarkLowered), 0u);
}

}  // namespace
}  // namespace nuvix
