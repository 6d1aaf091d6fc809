// Beam status of core types 1 and 2: baseline learning, attenuation and blocking, and the
// decision to re-learn every beam.
#include <gtest/gtest.h>

#include <algorithm>

#include "touchcore/tests/scan_level/scan_level_support.h"

namespace nuvix {
namespace {

using namespace t12;
using namespace scan_level;

class T12BeamStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rig.Create(), 0u);
    c = rig.Core();
    c->beamData = rig.handle.currentInput->data;
    c->scannedZones = 0x1FFFFFFEu;
    c->frameInterval = 10;
    n = c->beamCount;
  }
  // First beam that a scan line holds.
  int LineBeam() const {
    for (int i = 0; i < n; ++i)
      if (!(c->beamStatus[i] & beam::kNoLine)) return i;
    return -1;
  }
  void Frame(uint8_t level, int beamIndex) {
    std::fill(c->beamData, c->beamData + n, uint8_t(0));
    c->beamData[beamIndex] = level;
    c->UpdateBeamStatus();
  }
  t12test::Rig rig{t12test::SmallBlob()};
  CTouchCoreT12* c = nullptr;
  int n = 0;
};

TEST_F(T12BeamStatus, DarkFrameClearsReadAndBlockedOnly) {
  for (int i = 0; i < n; ++i)
    c->beamStatus[i] = beam::kBlocked | (c->beamStatus[i] & beam::kNoLine) | 0x00003060;
  std::fill(c->beamData, c->beamData + n, uint8_t(0));
  c->UpdateBeamStatus();
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(c->beamStatus[i] & (beam::kBlockedBit | beam::kRead), 0u) << i;
    EXPECT_EQ(c->beamStatus[i] & 0xFFFF, 0x3060u) << i;
    EXPECT_EQ(c->beamData[i], 0) << i;
  }
}

TEST_F(T12BeamStatus, BaselineRisesAfterTheCounterFills) {
  const int b = LineBeam();
  ASSERT_GE(b, 0);
  for (uint8_t interval : {uint8_t(10), uint8_t(3), uint8_t(60)}) {
    c->frameInterval = interval;
    const int s = interval < 5 ? 2 : interval <= 40 ? interval / 2 : 20;
    c->beamStatus[b] = 100;  // baseline 100, counter 0, no flag
    const int wait = (80 + s - 1) / s;
    for (int f = 0; f < wait; ++f) {
      Frame(200, b);
      ASSERT_EQ(c->beamStatus[b] & 0xFF, 100u) << int(interval) << " frame " << f;
    }
    Frame(200, b);
    EXPECT_EQ(c->beamStatus[b] & 0xFF, 125u) << int(interval);  // a quarter of the gap
    c->beamStatus[b] = (c->beamStatus[b] & ~0xFFu) | 197;
    Frame(200, b);
    EXPECT_EQ(c->beamStatus[b] & 0xFF, 198u) << int(interval);  // gap below 5: by one
  }
}

TEST_F(T12BeamStatus, BlockingThresholdWithHysteresis) {
  const int b = LineBeam();
  c->blockingThreshold = 64;
  // Baseline 128, minimum 0 held (minimum-moved): the attenuation is 128 - level.
  struct {
    uint32_t flags;
    uint8_t level;
    bool blocked;
    uint8_t att;
  } cases[] = {
      {0, 55, false, 73}, {0, 54, true, 74}, {beam::kBlocked, 64, true, 64}, {beam::kBlocked, 65, false, 63},
      {0, 128, false, 0},
  };
  for (auto k : cases) {
    c->beamStatus[b] = k.flags | beam::kMinMoved | 128;
    Frame(k.level, b);
    EXPECT_EQ(c->beamStatus[b] >= beam::kBlocked, k.blocked) << int(k.level);
    EXPECT_TRUE(c->beamStatus[b] & beam::kRead) << int(k.level);
    EXPECT_EQ(c->beamData[b], k.att) << int(k.level);
  }
}

TEST_F(T12BeamStatus, LearningBeamsBlockOnlyWhenDark) {
  const int b = LineBeam();
  struct {
    uint8_t baseline, level;
    bool blocked;
  } cases[] = {{20, 25, true}, {20, 41, true}, {20, 42, false}};
  for (auto k : cases) {
    c->beamStatus[b] = beam::kLearning | k.baseline;
    Frame(k.level, b);
    EXPECT_EQ(c->beamStatus[b] >= beam::kBlocked, k.blocked) << int(k.level);
    EXPECT_EQ(c->beamData[b], k.blocked ? 128 : 0);
  }
}

// Every other beam of every line blocked: runs everywhere, so all beams re-learn unless the
// hold forbids it.
TEST_F(T12BeamStatus, RelearningAndItsHold) {
  auto prepare = [&] {
    for (int i = 0; i < n; ++i) c->beamStatus[i] = (c->beamStatus[i] & beam::kNoLine) | beam::kMinMoved | 128;
  };
  auto frame = [&] {
    for (int i = 0; i < n; ++i) c->beamData[i] = (i % 2) ? 10 : 128;
    c->UpdateBeamStatus();
  };
  prepare();
  c->rebaselineHold = 0xFFFFFFFFu;
  frame();
  EXPECT_EQ(c->rebaselineHold, 0xFFFFFFFFu);
  for (int i = 0; i < n; ++i) EXPECT_FALSE(c->beamStatus[i] & beam::kLearning);

  prepare();
  c->rebaselineHold = 25;
  frame();
  EXPECT_EQ(c->rebaselineHold, 15u);
  for (int i = 0; i < n; ++i) EXPECT_FALSE(c->beamStatus[i] & beam::kLearning);

  prepare();
  c->rebaselineHold = 0;
  frame();
  EXPECT_EQ(c->rebaselineHold, 1000u);
  for (int i = 0; i < n; ++i) EXPECT_TRUE(c->beamStatus[i] & beam::kLearning) << i;
  EXPECT_EQ(c->scanModeWord, 0xFFFFFFFFu);
}

// Dim light whose readings flicker by up to 20 either side of levels of 40 to 60, from a
// re-learn on: the swing is found, no beam is ever blocked by the flicker alone, and a finger
// over a beam of level 60 (reading 1 to 21) blocks it at once and keeps it blocked.
TEST_F(T12BeamStatus, FlickerOfDimLightBlocksNoBeamButAFingerDoes) {
  c->blockingThreshold = 38;
  c->rebaselineHold = 0xFFFFFFFFu;
  c->scannedZones = kScanZoneMask;
  for (int i = 0; i < n; ++i) c->beamStatus[i] = (c->beamStatus[i] & beam::kNoLine) | beam::kLearning;
  uint32_t seed = 12345;
  auto flicker = [&] {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 16) % 41) - 20;
  };
  auto level = [](int i) { return 40 + 10 * (i % 3); };
  const int finger = 3 * (LineBeam() / 3 + 1) - 1;  // a beam of level 60
  ASSERT_EQ(level(finger), 60);
  ASSERT_LT(finger, n);
  int blockedByFlicker = 0, fingerBlocked = 0;
  for (int f = 0; f < 600; ++f) {
    const bool fingerDown = f >= 580;
    for (int i = 0; i < n; ++i) {
      const int base = fingerDown && i == finger ? 1 : level(i);
      c->beamData[i] = uint8_t(std::clamp(base + flicker(), 1, 255));
    }
    c->UpdateBeamStatus();
    for (int i = 0; i < n; ++i) {
      const bool blocked = (c->beamStatus[i] & beam::kBlocked) == beam::kBlocked;
      const bool learnt = !(c->beamStatus[i] & beam::kLearning);
      if (i == finger && fingerDown)
        fingerBlocked += blocked;
      else if (f >= 300 && learnt && blocked)
        ++blockedByFlicker;
    }
    if (f == 299) {
      EXPECT_GT(c->lightFlicker, 30) << "the swing of the flicker";
      for (int i = 0; i < n; ++i)
        EXPECT_FALSE(c->beamStatus[i] & beam::kLearning) << "beam " << i << " learnt";
    }
  }
  EXPECT_EQ(blockedByFlicker, 0);
  EXPECT_EQ(fingerBlocked, 20);
}

// A short stretch of low baselines between bright ones on a line is a dip: its beams are
// held from learning the shadow into their baselines.
TEST_F(T12BeamStatus, DipBetweenBrightBeamsIsHeld) {
  ScanLine* line = c->scanLines[0];
  ASSERT_NE(line, nullptr);
  ASSERT_GE(line->entryCount, 8);
  for (int i = 0; i < n; ++i) c->beamStatus[i] &= beam::kNoLine;  // baselines 0, not learning
  std::fill(c->beamData, c->beamData + n, uint8_t(0));
  for (int i = 0; i < 8; ++i) {
    const uint16_t b = EntryBeam(line->beams + 2 * i);
    const uint8_t level = (i == 3 || i == 4) ? 75 : 240;
    c->beamStatus[b] |= level;
    c->beamData[b] = level;
  }
  c->UpdateBeamStatus();
  for (int i = 0; i < 8; ++i) {
    const uint16_t b = EntryBeam(line->beams + 2 * i);
    EXPECT_EQ((c->beamStatus[b] & beam::kDipHold) != 0, i == 3 || i == 4) << i;
  }
}

TEST_F(T12BeamStatus, QuietFrameDoesNotRelearn) {
  for (int i = 0; i < n; ++i) c->beamStatus[i] = (c->beamStatus[i] & beam::kNoLine) | beam::kMinMoved | 128;
  c->rebaselineHold = 0;
  std::fill(c->beamData, c->beamData + n, uint8_t(128));
  c->UpdateBeamStatus();
  EXPECT_EQ(c->rebaselineHold, 0u);
  for (int i = 0; i < n; ++i) EXPECT_FALSE(c->beamStatus[i] & beam::kLearning);
}

// Beams held by a touch (frozen while a region explains them, or blocked) follow a slow fall of
// the light with the open beams, so that those beside a finger do not read as shadow once the
// light has fallen; on the rise back they stay, and every beam reads clear.
TEST_F(T12BeamStatus, HeldBeamsFollowASlowFallOfTheLight) {
  c->rebaselineHold = 0xFFFFFFFFu;
  c->scannedZones = kScanZoneMask;
  for (int i = 0; i < n; ++i) c->beamStatus[i] = (c->beamStatus[i] & beam::kNoLine) | 0x2800 | 160;
  auto held = [](int i) { return i % 7 == 3; };
  auto baseline = [&](int i) { return int(c->beamStatus[i] & 0xFF); };
  auto frame = [&](double level) {
    for (int i = 0; i < n; ++i) {
      if (held(i)) c->beamStatus[i] = (c->beamStatus[i] & ~0x00FF0000u) | beam::kFrozen;
      c->beamData[i] = uint8_t(level + 0.5);
    }
    c->UpdateBeamStatus();
  };
  for (int f = 0; f < 3000; ++f) frame(160 - 60 * std::min(1.0, f / 2400.0));
  for (int i = 0; i < n; ++i) {
    ASSERT_FALSE(c->beamStatus[i] & beam::kLearning) << i;
    EXPECT_LE(std::abs(baseline(i) - 100), 4) << "beam " << i << (held(i) ? " (held)" : "");
    EXPECT_EQ(c->beamStatus[i] & beam::kBlockedBit, 0u) << i;
  }
  for (int f = 0; f < 400; ++f) frame(100 + 40 * std::min(1.0, f / 200.0));
  for (int i = 0; i < n; ++i) {
    if (held(i)) {
      EXPECT_LE(baseline(i), 104) << "held beam " << i << " rose with the light";
    }
    EXPECT_EQ(c->beamStatus[i] & beam::kBlockedBit, 0u) << i;
  }
}

}  // namespace
}  // namespace nuvix
