// The beam stage of core type 3: one beam's transitions on byte levels, the frame-wide
// re-baseline and its hold, and the beam-group check.
#include <gtest/gtest.h>

#include <vector>

#include "sim/scene/core_families.h"
#include "touchcore/tests/t3_support.h"

namespace nuvix {
namespace {

using namespace t3;
using t3test::MakeRig3;

uint32_t Word(uint32_t flags, int L, int M = 0, int C = 0) {
  return flags | uint32_t(C) << 16 | uint32_t(M) << 8 | uint32_t(L);
}

class T3Beams : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rig.Create(), 0u);
    c = rig.Core();
    levels.assign(c->inputCapacity, 0);
    c->beamLevels = levels.data();
    c->frameInterval = 10;
  }
  // Every beam settled at level 200 with its minimum at 50, unblocked.
  void Settle() {
    for (uint16_t i = 0; i < c->beamCount; ++i) {
      c->beamStatus[i].status = Word(beam3::kAttenuated, 200, 50);
      levels[i] = 200;
    }
  }
  t3test::Rig3 rig = MakeRig3(t3test::Blob3(t3test::Profile3(32, 18)));
  CTouchCoreT3* c = nullptr;
  std::vector<uint8_t> levels;
};

TEST_F(T3Beams, OneBeamTransitions) {
  struct Case {
    const char* name;
    uint32_t status;
    uint8_t x, threshold;
    uint32_t want;
    uint8_t attenuation;
  };
  using namespace beam3;
  const Case cases[] = {
      {"level 0 clears the blocked bits", Word(kBlocked | kHeld, 100, 20, 40), 0, 64,
       Word(kHeld, 100, 20, 40), 0},
      {"(100 - 60) x 128 / 80 = 64 blocks at threshold 51", Word(kBelowSeen, 100, 20), 60, 51,
       Word(kBelowSeen | kBlocked, 100, 21, 4), 64},
      {"64 keeps a blocked beam at threshold 51", Word(kBelowSeen | kBlocked, 100, 20), 60, 51,
       Word(kBelowSeen | kBlocked, 100, 21, 4), 64},
      {"64 only marks an unblocked beam at threshold 60, as shaded", Word(kBelowSeen, 100, 20), 60, 60,
       Word(kBelowSeen | kShaded | kAttenuated, 100, 21, 4), 64},
      {"below the minimum: fully dark", Word(0, 100, 20), 15, 64,
       Word(kBelowSeen | kBlocked | kMinLowered, 100, 15), 128},
      {"above the reference counts up", Word(0, 100, 25, 20), 120, 64, Word(kAttenuated, 100, 25, 24), 0},
      {"the count full moves the reference a quarter", Word(0, 100, 25, 76), 120, 64,
       Word(kAttenuated, 105, 26, 80), 0},
      {"re-adapting: light well above the reference marks", Word(kReadapt, 3, 0, 10), 200, 64,
       Word(kReadapt | kAttenuated, 4, 0, 14), 0},
      {"re-adapting: a dark beam blocks", Word(kReadapt, 3, 0, 10), 8, 64,
       Word(kReadapt | kBlocked, 4, 0, 14), 128},
      {"re-adaptation ends above 10", Word(kReadapt | kMinLowered, 9, 7, 76), 200, 64,
       Word(kAttenuated, 32, 1, 80), 0},
  };
  for (const Case& k : cases) {
    c->beamStatus[0].status = k.status;
    c->sensitivityByte = k.threshold;
    levels[0] = k.x;
    c->rebaselineHold = kRebaselineOff;
    c->UpdateBeamStatus();
    EXPECT_EQ(c->beamStatus[0].status, k.want) << k.name << std::hex << " got 0x" << c->beamStatus[0].status;
    EXPECT_EQ(levels[0], k.attenuation) << k.name;
  }
}

TEST_F(T3Beams, RebaselineTriggersHoldsAndRetriggers) {
  // Weak beams read 150 of 200 over a minimum of 50: attenuation 64, weak (35 < 64 < 80).
  auto frame = [&](int weak, int counted) {
    Settle();
    for (int i = 0; i < c->beamCount; ++i) levels[i] = i < weak ? 150 : i < weak + counted ? 200 : 0;
    c->UpdateBeamStatus();
  };
  ASSERT_GE(c->beamCount, 96);
  // The generated frame has fewer than 260 beams: the shares are made on part of them.
  c->rebaselineHold = 0;
  frame(50, 40);  // 50 x 100 / 140 = 35, but fewer than 51 weak beams
  EXPECT_EQ(c->rebaselineHold, 0u);
  frame(52, 40);
  EXPECT_EQ(c->rebaselineHold, kRebaselineHoldMs);
  for (uint16_t i = 0; i < c->beamCount; ++i)
    EXPECT_EQ(c->beamStatus[i].status & ~uint32_t(0xFFFFFF), beam3::kReadapt) << "beam " << i << " re-learns";

  // While it runs: calm frames count it down, a frame with 31 weak beams restarts it.
  frame(5, 90);
  EXPECT_EQ(c->rebaselineHold, kRebaselineHoldMs - 10);
  frame(31, 60);
  EXPECT_EQ(c->rebaselineHold, kRebaselineHoldMs);
  c->rebaselineHold = 5;
  frame(0, 90);
  EXPECT_EQ(c->rebaselineHold, 0u) << "counts down to 0 at most";
}

TEST_F(T3Beams, WeakShareIsMadeInThirtyTwoBits) {
  // 700 weak beams of a palm on a large frame: 70,000 wraps a 16-bit product to 4,464.
  auto rig = MakeRig3(t3test::Blob3(sim::LargeFrameProfile(3)));
  ASSERT_EQ(rig.Create(), 0u);
  CTouchCoreT3* big = rig.Core();
  ASSERT_GE(big->beamCount, 700);
  std::vector<uint8_t> lv(big->inputCapacity, 0);
  big->beamLevels = lv.data();
  for (uint16_t i = 0; i < 700; ++i) {
    big->beamStatus[i].status = Word(beam3::kAttenuated, 200, 50);
    lv[i] = 150;
  }
  big->rebaselineHold = 0;
  big->UpdateBeamStatus();
  EXPECT_EQ(big->weakBeams, 700u);
  EXPECT_EQ(big->rebaselineHold, kRebaselineHoldMs) << "700 x 100 / 1400 = 50 triggers";
}

TEST_F(T3Beams, ResetBeamsEndsYoungTracksAndLiftsValidOnes) {
  id_ring::Track tracks[3] = {};
  uint8_t states[3] = {1, 2, 3};
  for (int i = 0; i < 3; ++i) {
    tracks[i].report.state = states[i];
    tracks[i].next = i < 2 ? &tracks[i + 1] : nullptr;
  }
  c->tracks = &tracks[0];
  c->beamStatus[0].status = Word(beam3::kNoLine | beam3::kBlocked, 100, 20, 30);
  c->ResetBeams();
  EXPECT_EQ(c->beamStatus[0].status, beam3::kNoLine | beam3::kReadapt);
  EXPECT_EQ(tracks[0].report.state, 255);
  EXPECT_EQ(tracks[1].report.state, 7);
  EXPECT_EQ(tracks[2].report.state, 3);
  c->tracks = nullptr;
}

TEST_F(T3Beams, BeamGroupCheck) {
  // A hand-made trailer over the first line: two groups of 10 consecutive beams, same kind.
  const id_ring::ScanLine& l = *c->scanLines[0];
  ASSERT_GE((l.lastBeam - l.beams) / 2 + 1, 22);
  const int first = int(l.beams - c->scanLineTable) + 2;  // the line's second beam
  std::vector<uint8_t> trailer = {2, 0};
  for (int g = 0; g < 2; ++g) {
    trailer.push_back(0x05);
    trailer.push_back(10);
    for (int k = 0; k < 10; ++k) {
      const int o = first + 2 * (10 * g + k);
      trailer.push_back(uint8_t(o));
      trailer.push_back(uint8_t(o >> 8));
    }
  }
  uint8_t groups[4] = {0, 5, 0, 5};
  c->beamGroupTrailer = trailer.data();
  c->beamGroupFirst = groups;
  c->beamGroupLast = groups + 2;
  auto beam = [&](int k) { return LoadU16(l.beams + 2 * (k + 1)) & 0x3FFF; };
  auto block = [&](int k) { c->beamStatus[beam(k)].status = Word(beam3::kBlocked, 200, 50); };
  auto clearAll = [&] {
    for (uint16_t i = 0; i < c->beamCount; ++i) c->beamStatus[i].status = Word(beam3::kAttenuated, 200, 50);
  };

  clearAll();
  for (int k = 0; k < 8; ++k) block(k);
  c->CheckBeamGroups();
  EXPECT_EQ(groups[0], 1) << "8 of 10 blocked passes";
  block(7 + 0);
  c->beamStatus[beam(7)].status = Word(beam3::kAttenuated, 200, 50);
  c->CheckBeamGroups();
  EXPECT_EQ(groups[0], 0) << "7 of 10 clears the counter";

  // A dark run that goes on past both ends of the group is a touch, not a dark group; past
  // one end only it still counts.
  clearAll();
  for (int k = -1; k < 10; ++k) block(k);
  c->CheckBeamGroups();
  EXPECT_EQ(groups[0], 1) << "one blocked neighbour outside";
  block(10);
  c->CheckBeamGroups();
  EXPECT_EQ(groups[0], 0) << "blocked neighbours outside at both ends";

  // A group dark on its own for four frames next to a counting group of its kind re-learns.
  clearAll();
  for (int k = 0; k < 10; ++k) block(k);
  groups[0] = 4;
  groups[2] = 0;
  c->CheckBeamGroups();
  EXPECT_FALSE(c->beamStatus[beam(0)].status & beam3::kReadapt) << "its partner has not counted";
  groups[2] = 1;
  c->CheckBeamGroups();
  for (int k = 0; k < 10; ++k) EXPECT_TRUE(c->beamStatus[beam(k)].status & beam3::kReadapt) << k;
  c->beamGroupTrailer = nullptr;
  c->beamGroupFirst = c->beamGroupLast = nullptr;
}

}  // namespace
}  // namespace nuvix
