// The frame step of core type 8: its beam stage results and re-baseline, and the way an
// unmatched Track coasts and ends.
#include <gtest/gtest.h>

#include <new>

#include "touchcore/shared/scan_level/tracking.h"
#include "touchcore/shared/track_points.h"
#include "touchcore/tests/t8_support.h"
#include "touchcore/variant_table.h"

namespace nuvix {
namespace {

using namespace t12;
using namespace scan_level;
using t8test::Blob8;
using t8test::Profile8;
using t8test::Rig8;

class T8Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rig.Create(), 0u);
    c = rig.Core();
    ASSERT_GE(c->beamCount, 452);
    c->rebaselineHold = 0;
  }
  // Beams 0.. of the frame: `mid` mid-attenuated (baseline 200, level 130), `dark` dark
  // (level 25), `free` at full light; every other beam is not read this frame (level 0).
  void SetBeams(int mid, int dark, int free) {
    for (uint16_t i = 0; i < c->beamCount; ++i) {
      c->beamStatus[i] = (c->beamStatus[i] & beam::kNoLine) | (50u << 8) | 200u;
      const int k = i;
      c->beamData[i] = k < mid ? 130 : k < mid + dark ? 25 : k < mid + dark + free ? 210 : 0;
    }
  }
  bool AnyLearning() const {
    for (uint16_t i = 0; i < c->beamCount; ++i)
      if (c->beamStatus[i] & beam::kLearning) return true;
    return false;
  }
  Rig8 rig{Blob8(Profile8(128, 80))};
  CTouchCoreT8* c = nullptr;
};

TEST_F(T8Frame, MostlyDarkFrameIsReportedOnlyOutsideTheHold) {
  // 200 beams counted: 40 mid-attenuated, 140 dark (70 %), 20 free.
  SetBeams(40, 140, 20);
  EXPECT_EQ(c->UpdateBeamStatus(), 107u);
  EXPECT_FALSE(AnyLearning());      // 40 mid beams are too few to re-learn
  EXPECT_EQ(c->beamData[0], 59);    // (200 - 130) x 128 / (200 - 50)
  EXPECT_EQ(c->beamData[40], 128);  // below the minimum: blocked

  SetBeams(40, 140, 20);
  c->rebaselineHold = 1000;
  EXPECT_EQ(c->UpdateBeamStatus(), 106u);
  EXPECT_EQ(c->rebaselineHold, 1000u - c->frameInterval);

  // The frame step carries 107 through while its later stages still run.
  SetBeams(40, 140, 20);
  c->rebaselineHold = 0;
  EXPECT_EQ(CTouchCoreT8::FrameStep(&rig.handle) & 0xFF, 107u);
}

TEST_F(T8Frame, FeedHandsBackTheOutgoingModeThatTheFrameResets) {
  const VariantOps* ops = FindVariant(8);
  ASSERT_NE(ops, nullptr);
  ASSERT_NE(rig.handle.currentInput, nullptr);
  c->outgoingMode = 7;
  FeedReply reply;
  ops->feed(&rig.handle, &reply);
  EXPECT_EQ(reply.modeByte, 7);
  SetBeams(0, 0, 300);
  CTouchCoreT8::FrameStep(&rig.handle);
  EXPECT_EQ(c->outgoingMode, 255);
  ops->feed(&rig.handle, &reply);
  EXPECT_EQ(reply.modeByte, 255);
}

TEST_F(T8Frame, ManyMidAttenuatedBeamsRelearnOncePerHold) {
  SetBeams(60, 0, 240);  // 60 of 300
  EXPECT_EQ(c->UpdateBeamStatus(), 106u);
  EXPECT_TRUE(AnyLearning());
  EXPECT_EQ(c->rebaselineHold, 3000u);
  const int frames = 3000 / c->frameInterval;
  for (int f = 0; f < frames; ++f) {
    SetBeams(60, 0, 240);
    c->UpdateBeamStatus();
    ASSERT_FALSE(AnyLearning()) << "frame " << f;
  }
  EXPECT_EQ(c->rebaselineHold, 0u);
  SetBeams(60, 0, 240);
  c->UpdateBeamStatus();
  EXPECT_TRUE(AnyLearning());

  // Below 15 % of the weighted count nothing re-learns.
  c->rebaselineHold = 0;
  SetBeams(52, 0, 400);
  c->UpdateBeamStatus();
  EXPECT_FALSE(AnyLearning());
}

Track* AddTrack(CTouchCoreT8* c, uint8_t state, uint16_t lifetime, uint8_t missed, bool valid) {
  void* mem = c->arena->TakeLow(ArenaKind::Record, kTrackRecordSize);
  EXPECT_NE(mem, nullptr);
  auto* t = new (mem) Track{};
  t->State() = state;
  t->TouchId() = state >= 3 ? 1 : 255;
  t->flags = valid ? kTrackValidFlag : 0;
  t->lifetime = lifetime;
  t->unmatchedFrames = missed;
  t->matchedFrames = 10;
  t->meanX = t->report.x = 100;
  t->meanY = t->report.y = 100;
  t->predictedX = 140;
  t->predictedY = 61;
  t->next = c->tracks;
  c->tracks = t;
  return t;
}

TEST_F(T8Frame, UnmatchedTracksCoastAQuarterAndEndByTheirMisses) {
  struct Case {
    uint8_t state;
    uint16_t lifetime;
    uint8_t missed;
    bool valid;
    uint8_t after;
  };
  const Case cases[] = {
      {3, 200, 2, true, 3},  // two missed frames: still alive
      {3, 200, 3, true, 7},  // the third ends it
      {3, 40, 0, true, 3},   // a young Track survives its first miss
      {3, 40, 1, true, 7},   // but not the second
      {0, 10, 0, true, 3},   // a new valid Track goes on (2) and takes an identifier (3)
      {0, 10, 0, false, 255},
  };
  for (const Case& k : cases) {
    ASSERT_EQ(rig.Create(), 0u);
    c = rig.Core();
    Track* t = AddTrack(c, k.state, k.lifetime, k.missed, k.valid);
    std::fill(c->beamData, c->beamData + c->beamCount, uint8_t(0));  // nothing scanned
    CTouchCoreT8::FrameStep(&rig.handle);
    EXPECT_EQ(t->State(), k.after) << int(k.state) << "/" << k.lifetime << "/" << int(k.missed);
    if (k.state != 0) {
      EXPECT_EQ(t->unmatchedFrames, k.missed + 1);
    }
    if (t->State() != 255) {
      // A quarter of the way to the prediction (truncated toward zero), which keeps its offset.
      EXPECT_EQ(t->meanX, 110);
      EXPECT_EQ(t->meanY, 91);
      EXPECT_EQ(t->report.x, 110);
      EXPECT_EQ(t->predictedX, 150);
      EXPECT_EQ(t->predictedY, 52);
    }
  }
}

// Frames until a still, valid Track's filter shows its first point (the filter is made in the
// first frame).
int FramesToFirstPoint(CTouchCoreT8* c, bool liftNearby) {
  Track* t = AddTrack(c, 3, 500, 0, true);
  t->meanX = t->predictedX = t->report.x = 500;
  t->meanY = t->predictedY = t->report.y = 400;
  t->unmatchedFrames = 0;
  LiftMemory lift{500, 400, 0, nullptr};
  c->liftMemory = liftNearby ? &lift : nullptr;
  int frames = 0;
  while (!t->Trail() && frames < 100) {
    FilterTrack(*t, *c);
    ++frames;
  }
  c->liftMemory = nullptr;
  return frames;
}

TEST_F(T8Frame, StillTouchSettlesAfter25MsOrBesideALiftAfter200) {
  ASSERT_EQ(c->frameInterval, 10);
  EXPECT_EQ(FramesToFirstPoint(c, false), 1 + 3);  // hold 10, 20, 30
  EXPECT_EQ(FramesToFirstPoint(c, true), 1 + 20);  // hold 200
  c->profile = &kT12Profile;
  EXPECT_EQ(FramesToFirstPoint(c, false), 1 + 6);  // core types 1 and 2: 60 ms
}

TEST_F(T8Frame, YoungTrackBesideALiftGatesTwiceAsWide) {
  const int P = c->header.beamPitch;
  for (bool lift : {false, true}) {
    ASSERT_EQ(rig.Create(), 0u);
    c = rig.Core();
    Track* t = AddTrack(c, 3, 50, 0, true);
    auto* k = new (c->arena->TakeScratch(ArenaKind::Record, sizeof(CandidateRegion))) CandidateRegion{};
    // 30P beside the prediction: outside the 25P gate, inside the doubled one.
    k->estimate = new (c->arena->TakeScratch(ArenaKind::Header, sizeof(PointEstimate))) PointEstimate{
        int16_t(t->predictedX + 30 * P), t->predictedY, int16_t(P), int16_t(P), uint32_t(P * P)};
    c->pointList = k;
    LiftMemory memory{t->predictedX, t->predictedY, 0, nullptr};
    c->liftMemory = lift ? &memory : nullptr;
    BuildPairs(*c);
    ASSERT_EQ(t->pairs != nullptr, lift) << lift;
    if (lift) {
      EXPECT_EQ(static_cast<TrackPair*>(t->pairs)->distance, uint32_t(900 * P * P));
    }
    c->liftMemory = nullptr;
    c->pointList = nullptr;
  }
}

TEST(T8TrackPoints, NewTrajectoryIsARingOfTwoThenGrowsAtTheHead) {
  std::vector<uint64_t> block(4096);
  CoreArena* arena = CoreArena::Initialise(block.data(), block.size() * 8, 64);
  ASSERT_NE(arena, nullptr);
  TrailNode* head = nullptr;
  ASSERT_TRUE(AppendTrackPoint(arena, head, 5, 6));
  ASSERT_NE(head, nullptr);
  ASSERT_NE(head->next, head);
  EXPECT_EQ(head->next->next, head);
  EXPECT_EQ(head->next->x, 5);
  EXPECT_EQ(head->x, 5);
  TrailNode* oldest = head->next;
  ASSERT_TRUE(AppendTrackPoint(arena, head, 7, 8));
  EXPECT_EQ(head->x, 7);
  EXPECT_EQ(head->next, oldest);  // the ring still closes on its oldest node

  // With no node left the point is dropped and the ring is untouched.
  while (arena->TakeLow(ArenaKind::Node, sizeof(TrailNode))) {
  }
  TrailNode* before = head;
  EXPECT_FALSE(AppendTrackPoint(arena, head, 9, 9));
  EXPECT_EQ(head, before);
}

}  // namespace
}  // namespace nuvix
