// Beam status of core type 9: baseline adaptation, attenuation, the blocked hysteresis, the
// whole-frame re-baseline and the baselines following the whole frame's light.
#include <gtest/gtest.h>

#include "touchcore/tests/t9_support.h"

namespace nuvix {
namespace {

using namespace t9::beam;
using t9test::BuildBlob9;
using t9test::Rig9;
using t9test::Spec9;

constexpr uint32_t Word(uint32_t flags, int baseline, int floor, int counter = 0) {
  return flags | uint32_t(counter) << 16 | uint32_t(floor) << 8 | uint32_t(baseline);
}
constexpr int Baseline(uint32_t w) { return int(w & 0xFF); }
constexpr int Counter(uint32_t w) { return int((w >> 16) & 0xFF); }

struct BeamRig {
  Rig9 rig;
  CTouchCoreT9* c = nullptr;
  std::vector<uint8_t> levels;
  explicit BeamRig(Spec9 spec = {}) : rig(BuildBlob9(spec).bytes) {
    EXPECT_EQ(rig.Create(), 0u);
    c = rig.Core();
    levels.assign(c->beamCount, 0);
    c->levels = levels.data();
  }
  // One frame with every beam at `level`; returns beam 0's attenuation.
  int Frame(uint8_t level) {
    std::fill(levels.begin(), levels.end(), level);
    c->UpdateBeamStatus();
    return levels[0];
  }
};

TEST(T9BeamStatus, ReadaptingBeamsLearnTheirBaselineAndLeaveTheirPhase) {
  BeamRig k;
  // A fresh core re-adapts every beam; one lit above twice its baseline reads free.
  EXPECT_EQ(k.Frame(150), 0);
  int frames = 1;
  while ((k.c->beamStatus[0] & kReadapt) && frames < 1000) {
    EXPECT_EQ(k.Frame(150), 0);
    ++frames;
  }
  EXPECT_LT(frames, 100);
  EXPECT_GT(Baseline(k.c->beamStatus[0]), 20);
  // Out of the phase the baseline rises to the level without the beam ever blocking.
  for (int i = 0; i < 400; ++i) EXPECT_EQ(k.Frame(150), 0);
  EXPECT_EQ(Baseline(k.c->beamStatus[0]), 150);
  EXPECT_EQ(k.c->beamStatus[0] & kBlocked, 0u);
  // A dark beam while re-adapting is strongly blocked.
  k.c->beamStatus[0] = Word(kReadapt, 5, 0);
  EXPECT_EQ(k.Frame(8), 128);
  EXPECT_GE(k.c->beamStatus[0], kStrong);
}

TEST(T9BeamStatus, ShortIntervalsNeverAdvanceTheCounter) {
  BeamRig k;
  for (uint8_t interval : {uint8_t(0), uint8_t(1), uint8_t(3)}) {
    k.c->frameInterval = interval;
    k.c->beamStatus[0] = Word(kBelow | kNewFloor, 100, 0);
    for (int i = 0; i < 500; ++i) k.Frame(90);
    EXPECT_EQ(Counter(k.c->beamStatus[0]), 0) << int(interval);
    EXPECT_EQ(Baseline(k.c->beamStatus[0]), 100) << int(interval);
  }
  // At 10 ms the step is 5 (4 after the lowest bit goes): the hold ends and the baseline drops.
  k.c->frameInterval = 10;
  for (int i = 0; i < 60; ++i) k.Frame(90);
  EXPECT_LT(Baseline(k.c->beamStatus[0]), 100);
}

TEST(T9BeamStatus, BlockedHysteresisAroundTheSensitivity) {
  // Baseline 128, floor 0 held (new-floor bit): attenuation = 128 - level exactly.
  BeamRig k;
  const int S = k.c->sensitivity;
  struct Case {
    bool blockedBefore;
    int attenuation;
    bool blockedAfter;
  };
  const Case cases[] = {
      {false, S + 9, false}, {false, S + 10, true}, {true, S, true}, {true, S - 1, false}, {false, 0, false},
  };
  for (const Case& c : cases) {
    k.c->beamStatus[0] = Word(kNewFloor | (c.blockedBefore ? kBlocked : 0u), 128, 0);
    EXPECT_EQ(k.Frame(uint8_t(128 - c.attenuation)), c.attenuation);
    EXPECT_EQ((k.c->beamStatus[0] & kBlocked) == kBlocked, c.blockedAfter) << c.attenuation;
    if (c.blockedBefore && !c.blockedAfter) {
      EXPECT_EQ(k.c->beamStatus[0] & kBlocked, kWasBlocked);
    }
  }
  // At the baseline the beam is free with attenuation 0 and its counter restarts.
  k.c->beamStatus[0] = Word(kNewFloor, 128, 0, 40);
  EXPECT_EQ(k.Frame(128), 0);
  EXPECT_EQ(Counter(k.c->beamStatus[0]), 0);
  // At or under the floor a beam is blocked at 128 whatever the sensitivity.
  k.c->sensitivity = 120;
  k.c->beamStatus[0] = Word(0, 128, 50);
  EXPECT_EQ(k.Frame(40), 128);
  EXPECT_EQ(k.c->beamStatus[0] & kBlocked, kBlocked);
}

TEST(T9BeamStatus, ManyPartlyDimmedBeamsRebaselineTheFrame) {
  struct Case {
    int partial;
    bool autoReset;
    bool rebaselined;
  };
  const Case cases[] = {{51, true, true}, {50, true, false}, {51, false, false}};
  for (const Case& c : cases) {
    Spec9 spec;
    spec.x = 100;
    spec.y = 51;
    BeamRig k(spec);
    k.c->rebaselineHold = c.autoReset ? 0 : 0xFFFFFFFFu;
    // Partial beams: level 80 on baseline 128 (attenuation 48); the others at the baseline.
    for (uint16_t i = 0; i < k.c->beamCount; ++i) k.c->beamStatus[i] = Word(kNewFloor, 128, 0);
    for (uint16_t i = 0; i < k.c->beamCount; ++i) k.levels[i] = i < c.partial ? 80 : 128;
    k.c->UpdateBeamStatus();
    EXPECT_EQ((k.c->beamStatus[k.c->beamCount - 1] & kReadapt) != 0, c.rebaselined) << c.partial;
    if (c.rebaselined) {
      EXPECT_EQ(k.c->rebaselineHold, 10000u);
    }
  }
  // 100 x 51 / (100 + 102) = 25 for 51 partial beams; 50 is not above 50.
}

TEST(T9BeamStatus, AStepOfTheWholeLightMovesEveryBaselineInsteadOfRelearning) {
  Spec9 spec;
  spec.x = 100;
  spec.y = 51;
  BeamRig k(spec);
  k.c->frameInterval = 10;
  k.c->rebaselineHold = 0;
  for (int i = 0; i < 600; ++i) k.Frame(160);
  ASSERT_EQ(Baseline(k.c->beamStatus[0]), 160);
  // A quarter less light on every beam (every one read partly dimmed against its old baseline
  // would re-learn the frame): the baselines come down with it and no beam blocks.
  EXPECT_EQ(k.Frame(120), 0);
  for (uint16_t i = 0; i < k.c->beamCount; ++i) {
    EXPECT_EQ(Baseline(k.c->beamStatus[i]), 120) << i;
    EXPECT_EQ(k.c->beamStatus[i] & (kBlocked | kReadapt), 0u) << i;
  }
  // Up again by a third: the same the other way (the factor rounds down by a level).
  EXPECT_EQ(k.Frame(160), 0);
  EXPECT_NEAR(Baseline(k.c->beamStatus[0]), 160, 1);
}

TEST(T9BeamStatus, TheHoldCountsDownByTheInterval) {
  BeamRig k;
  k.c->frameInterval = 10;
  k.c->rebaselineHold = 25;
  k.Frame(0);
  EXPECT_EQ(k.c->rebaselineHold, 15u);
  k.Frame(0);
  k.Frame(0);
  EXPECT_EQ(k.c->rebaselineHold, 0u);
}

}  // namespace
}  // namespace nuvix
