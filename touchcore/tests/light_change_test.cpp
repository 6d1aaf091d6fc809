// The frame-wide light meter: a change of the whole frame's light gives one factor for the
// references; noise, a landing palm and random light give none.
#include "touchcore/shared/light_change.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace nuvix {
namespace {

constexpr uint32_t kBeams = 400;

// Lit beams with references at the foot of their noise (level 2000 + 5 i mod 800), each read at
// gain x its reference plus noise 0..noise; `shaded` of every 10 beams read at the leak.
LightChangeMeter Frame(double gain, uint32_t noise, uint32_t shaded = 0, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  LightChangeMeter m;
  for (uint32_t i = 0; i < kBeams; ++i) {
    const uint32_t L = 2000 + (5 * i) % 800;
    uint32_t x = uint32_t(gain * L) + (noise ? rng() % (noise + 1) : 0);
    if (i % 10 < shaded) x = L / 50;
    m.Add(x, L);
  }
  return m;
}

TEST(LightChangeMeter, SteadyLightAndShadesGiveNoFactor) {
  EXPECT_EQ(Frame(1.0, 0).Factor(), LightChangeMeter::kUnit);
  EXPECT_EQ(Frame(1.0, 12).Factor(), LightChangeMeter::kUnit);
  // A palm lands on four beams in ten: the rest hold their light.
  EXPECT_EQ(Frame(1.0, 12, 4).Factor(), LightChangeMeter::kUnit);
  // Every beam random: no one share of the level.
  std::mt19937 rng(3);
  LightChangeMeter garbage;
  for (uint32_t i = 0; i < kBeams; ++i) garbage.Add(1 + rng() % 255 * 16, 2000 + i);
  EXPECT_EQ(garbage.Factor(), LightChangeMeter::kUnit);
}

TEST(LightChangeMeter, FallMovesTheReferencesUnderTheLight) {
  struct Case {
    double gain;
    uint32_t shaded;
  };
  for (const Case c : {Case{0.9875, 0}, Case{0.75, 0}, Case{0.7, 3}, Case{0.998, 0}}) {
    const uint32_t f = Frame(c.gain, 6, c.shaded).Factor();
    // At or under the light, by less than a noise step more.
    EXPECT_LE(f, uint32_t(c.gain * LightChangeMeter::kUnit) + 2) << c.gain;
    EXPECT_GE(f, uint32_t((c.gain - 0.004) * LightChangeMeter::kUnit)) << c.gain;
  }
  // More than 37.5 % at once is no change of the light.
  EXPECT_EQ(Frame(0.55, 6).Factor(), LightChangeMeter::kUnit);
}

// Noise of a fifth of the level spreads a fall's drops wider than the band: only the meter told
// that the light is noisy follows it, and still not steady light, a palm or random light.
TEST(LightChangeMeter, NoisyLightSpreadsAFallOverTwiceTheBand) {
  const LightChangeMeter fall = Frame(0.72, 450);
  EXPECT_EQ(fall.Factor(), LightChangeMeter::kUnit);
  const uint32_t f = fall.Factor(true);
  // At the lowest reads' share: under the light and its noise.
  EXPECT_LT(f, uint32_t(0.73 * LightChangeMeter::kUnit));
  EXPECT_GE(f, uint32_t(0.71 * LightChangeMeter::kUnit));
  EXPECT_EQ(Frame(1.0, 450).Factor(true), LightChangeMeter::kUnit);
  EXPECT_EQ(Frame(1.0, 450, 4).Factor(true), LightChangeMeter::kUnit);
  std::mt19937 rng(3);
  LightChangeMeter garbage;
  for (uint32_t i = 0; i < kBeams; ++i) garbage.Add(1 + rng() % 255 * 16, 2000 + i);
  EXPECT_EQ(garbage.Factor(true), LightChangeMeter::kUnit);
}

TEST(LightChangeMeter, RiseMovesTheReferencesUpWithTheLowestBeams) {
  const LightChangeMeter rise = Frame(1.2, 6);
  const uint32_t f = rise.Factor();
  EXPECT_GT(f, uint32_t(1.19 * LightChangeMeter::kUnit));
  EXPECT_LE(f, uint32_t(1.2 * LightChangeMeter::kUnit) + 2);
  // A shade that rose with the light stays within the limit.
  EXPECT_GE(rise.RiseLimit(), uint32_t(0.2 * LightChangeMeter::kUnit));
  EXPECT_LT(rise.RiseLimit(), uint32_t(0.25 * LightChangeMeter::kUnit));
}

// Held beams keep their references: their drop in all, leaving out those the touch shades.
TEST(HeldLightFall, HeldBeamsFollowTheirDrop) {
  HeldLightFall held;
  for (uint32_t i = 0; i < 7; ++i) held.Add(i < 2 ? 60 : 90, 100);
  EXPECT_EQ(held.Factor(4), uint32_t(0.9 * LightChangeMeter::kUnit));
  EXPECT_EQ(held.Factor(6), LightChangeMeter::kUnit) << "five beams are too few for six";
  // Half of them at their references, or a drop within the noise: no move.
  HeldLightFall steady, noise;
  for (uint32_t i = 0; i < 8; ++i) {
    steady.Add(i % 2 ? 100 : 95, 100);
    noise.Add(i % 4 ? 1999 : 2001, 2000);
  }
  EXPECT_EQ(steady.Factor(4), LightChangeMeter::kUnit);
  EXPECT_EQ(noise.Factor(4), LightChangeMeter::kUnit);
}

}  // namespace
}  // namespace nuvix
