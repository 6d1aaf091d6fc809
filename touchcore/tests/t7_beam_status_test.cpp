// Beam status of core type 7: learning, blocking, spike marks and the re-baseline rule.
#include <gtest/gtest.h>

#include "touchcore/tests/t7_support.h"

namespace nuvix {
namespace {

using namespace t7::beam;
using t7test::Generate;
using t7test::Rig7;

struct Beams {
  explicit Beams(const char* name = "t7-4edge") : rig(Generate(name).blob) {
    created = rig.Create();
    c = rig.Core();
    levels.assign(c->beamCount, 0);
    c->levels = levels.data();
  }
  Rig7 rig;
  uint32_t created = 0;
  CTouchCoreT7* c = nullptr;
  std::vector<uint8_t> levels;

  // A settled beam: baseline b, running minimum m, no phase bits.
  void Settle(uint16_t i, int b, int m) { c->beamStatus[i] = uint32_t(b) | uint32_t(m) << 8; }
  int Counter(uint16_t i) const { return int((c->beamStatus[i] & kCounter) >> 16); }
};

TEST(T7BeamStatus, DarkBeamsAreCountedNowhere) {
  Beams k;
  ASSERT_EQ(k.created, 0u);
  k.c->rebaselineHold = 0;
  for (uint16_t i = 0; i < k.c->beamCount; ++i) k.Settle(i, 100, 25);
  k.c->beamStatus[0] |= kBlocked;
  k.c->UpdateBeamStatus();  // every level 0
  EXPECT_EQ(k.c->beamStatus[0] & kBlocked, 0u);
  EXPECT_EQ(k.c->levels[0], t7::kUnlitBeam);  // the Shadow stage knows it was not lit
  EXPECT_EQ(k.c->scanMode, 0xE0000000u);
  EXPECT_EQ(k.c->rebaselineHold, 0u);  // no re-baseline on a dark frame
}

TEST(T7BeamStatus, HalfShadowedBeamsRebaseline) {
  // 60 half-shadowed among 100 lit (N = 40): R = 6000 / 160 = 37; 50 of them: H is not above 50.
  for (const auto& [half, expect] : {std::pair{60, true}, std::pair{50, false}}) {
    Beams k;
    k.c->rebaselineHold = 0;
    k.c->zoneHold = 0;
    for (uint16_t i = 0; i < 100; ++i) {
      k.Settle(i, 100, 25);
      k.levels[i] = i < half ? 60 : 100;  // 60: attenuation 128 x 40 / 75 = 68
    }
    k.c->UpdateBeamStatus();
    EXPECT_EQ(k.c->zoneHold == 1500, expect) << half;
    EXPECT_EQ(k.c->rebaselineHold, expect ? 10000u : 0u) << half;
    if (expect) {
      EXPECT_EQ(k.c->beamStatus[0], kReadapt);
      EXPECT_EQ(*k.c->lastBeamStatus, kReadapt);
    } else {
      EXPECT_EQ(k.levels[0], 68);
      EXPECT_EQ(k.levels[99], 0);
    }
  }
  // All ones never re-baselines; a running hold runs down by the interval.
  Beams k;
  k.c->frameInterval = 20;
  for (uint32_t hold : {0xFFFFFFFFu, 30u}) {
    k.c->rebaselineHold = hold;
    for (uint16_t i = 0; i < 100; ++i) {
      k.Settle(i, 100, 25);
      k.levels[i] = 60;
    }
    k.c->UpdateBeamStatus();
    EXPECT_EQ(k.c->rebaselineHold, hold == 30 ? 10u : hold);
  }
}

TEST(T7BeamStatus, Classification) {
  Beams k;
  k.c->rebaselineHold = 0xFFFFFFFFu;
  k.c->sensitivity = 64;
  struct Case {
    uint32_t word;  // baseline, minimum 25 and flags
    uint8_t level;
    uint8_t attenuation;
    uint32_t blockedBits;
  } cases[] = {
      {100, 100, 0, 0},                     // at the baseline: clear
      {100 | kBlocked, 120, 0, kReleased},  // above: a blocked beam is released
      {100, 20, 128, kBlocked},             // at or below the minimum: blocked
      {100, 52, 81, kBlocked},              // A = 128 x 48 / 75 = 81 >= 64 + 10
      {100, 57, 73, 0},                     // 73 is below 74: stays clear
      {100 | kBlocked, 57, 73, kBlocked},   // and a blocked beam stays blocked (73 >= 64)
      {100 | kBlocked, 65, 59, kReleased},  // 59 < 64: released
      {20 | kReadapt, 150, 0, 0},           // re-adapting: clear only well above the baseline
      {20 | kReadapt, 30, 128, kBlocked},
  };
  for (size_t n = 0; n < std::size(cases); ++n) {
    const Case& cs = cases[n];
    k.c->beamStatus[0] = cs.word | 25 << 8;
    k.levels.assign(k.c->beamCount, 0);
    k.levels[0] = cs.level;
    k.c->UpdateBeamStatus();
    EXPECT_EQ(k.levels[0], cs.attenuation) << n;
    EXPECT_EQ(k.c->beamStatus[0] & kBlocked, cs.blockedBits) << n;
  }
  // A re-adapting beam whose baseline is above 30 leaves re-adapt; its minimum starts again
  // from 0 and drifts toward a quarter of the baseline.
  k.c->beamStatus[0] = 40 | kReadapt | 25 << 8;
  k.levels[0] = 80;
  k.c->UpdateBeamStatus();
  EXPECT_EQ(k.c->beamStatus[0] & kReadapt, 0u);
  EXPECT_EQ(k.c->beamStatus[0] & kMinimum, 1u << 8);
}

TEST(T7BeamStatus, AdaptationStepFollowsTheInterval) {
  // A beam reading above its baseline counts its adaptation up by the step; the counter's low
  // bit is the frame's spike mark, cleared with every update.
  const std::pair<uint8_t, int> table[] = {{50, 20}, {3, 2}, {30, 14}, {40, 20}, {41, 20}};
  for (auto [interval, counter] : table) {
    Beams k;
    k.c->rebaselineHold = 0xFFFFFFFFu;
    k.c->frameInterval = interval;
    k.Settle(0, 100, 25);
    k.levels[0] = 150;
    k.c->UpdateBeamStatus();
    EXPECT_EQ(k.Counter(0), counter) << int(interval);
    EXPECT_EQ(k.c->beamStatus[0] & kBaseline, 100u);
  }
  // Once counted up, the baseline moves a quarter of the way (3/4 of the level when zones
  // restrict the frame).
  Beams k;
  k.c->rebaselineHold = 0xFFFFFFFFu;
  k.c->beamStatus[0] = 100 | 25 << 8 | 80 << 16;
  k.levels[0] = 180;
  k.c->UpdateBeamStatus();
  EXPECT_EQ(k.c->beamStatus[0] & kBaseline, 120u);
  k.c->frameZones = 0x6;
  k.c->beamStatus[0] = 100 | 25 << 8 | 80 << 16;
  k.levels[0] = 180;
  k.c->UpdateBeamStatus();
  EXPECT_EQ(k.c->beamStatus[0] & kBaseline, 108u);  // M = 135
}

TEST(T7BeamStatus, NarrowBaselineDipsAreSpikeMarked) {
  Beams k("t7-large");
  ASSERT_EQ(k.created, 0u);
  const t7::ScanLine& line = *k.c->group1Lines;  // the straight line of 240 beams
  auto beamAt = [&](int i) { return LoadU16(line.firstBeam + 2 * i) & 0x3FFF; };
  for (const auto& [width, marked] : {std::pair{2, true}, std::pair{30, false}}) {
    for (int i = 0; i < 10 + width + 10; ++i) k.Settle(uint16_t(beamAt(i)), 200, 50);
    for (int i = 0; i < width; ++i) k.Settle(uint16_t(beamAt(10 + i)), 20, 5);
    // The rest of the line is dark, the dip's right plateau ends with a fall.
    for (int i = 10 + width + 10; i < 240; ++i) k.Settle(uint16_t(beamAt(i)), 0, 0);
    k.c->MarkSpikes(line);
    for (int i = 0; i < 10 + width + 10; ++i) {
      const bool inDip = i >= 10 && i < 10 + width;
      EXPECT_EQ((k.c->beamStatus[beamAt(i)] & kSpikeMark) != 0, inDip && marked) << width << " " << i;
    }
    for (int i = 0; i < 240; ++i) k.c->beamStatus[beamAt(i)] &= ~kSpikeMark;
  }
}

}  // namespace
}  // namespace nuvix
