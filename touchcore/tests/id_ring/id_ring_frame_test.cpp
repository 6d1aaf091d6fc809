// Core type 5 frame stages on a created core: beam-status transitions, shadows of one scan
// line and the hold of their beams, the identifier ring across a suspend, and no heap per frame.
#include <gtest/gtest.h>

#include <vector>

#include "touchcore/tests/id_ring/id_ring_support.h"

namespace nuvix {
namespace {

using namespace id_ring;
using t5test::Blob5;
using t5test::Rig5;

class T5Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rig.Create(), 0u);
    c = rig.Core();
    levels.assign(c->inputCapacity, 0);
    c->beamLevels = levels.data();
  }
  // One beam-status pass with beam 0 at level x.
  uint8_t Pass(uint16_t x, uint8_t interval = 10) {
    StoreU16(levels.data(), x);
    c->frameInterval = interval;
    c->UpdateBeamStatus();
    return levels[0];
  }
  void SetBeam(uint32_t status, uint16_t blockLevel = 0) {
    c->beamStatus[0] = BeamStatus{status, blockLevel};
  }
  uint32_t Status() const { return c->beamStatus[0].status; }
  uint16_t Level() const { return uint16_t(Status() & 0xFFFF); }
  uint32_t Counter() const { return (Status() >> 16) & 0xFF; }
  bool Blocked() const { return Status() >= beam5::kBlocked; }

  Rig5 rig{Blob5()};
  CTouchCoreT5* c = nullptr;
  std::vector<uint8_t> levels;
};

TEST_F(T5Frame, BeamStatusTransitions) {
  struct Case {
    const char* name;
    uint32_t status;
    uint16_t blockLevel, x;
    uint32_t wantStatus;
    uint8_t attenuation;
  };
  using namespace beam5;
  const Case cases[] = {
      {"a drop of 11 blocks", 1000, 0, 989, kBlocked | 989, 128},
      {"a drop of 10 is only seen", 1000, 0, 990, kBelowSeen | 1000, 0},
      {"seen below, then above: one step down", kBelowSeen | 1000, 0, 1001, 999, 0},
      // Unblocking clears bit 30 only: bit 31 marks a beam that was blocked.
      {"blocked: a rise of more than 8 releases", kBlocked | 500, 900, 509, kWasBlocked | 509, 0},
      {"blocked: a rise above the block level releases", kBlocked | 500, 502, 503, kWasBlocked | 503, 0},
      {"blocked: a small rise keeps it", kBlocked | (20u << 16) | 500, 600, 505, kBlocked | (25u << 16) | 500,
       128},
      {"blocked: the level follows down", kBlocked | 500, 600, 400, kBlocked | (5u << 16) | 400, 128},
      {"held and blocked: the reference steps down", kBlocked | kHeld | 500, 600, 400,
       kBlocked | kHeld | (5u << 16) | 475, 128},
      {"held: a drop of 11 blocks without a counter reset", kHeld | (10u << 16) | 1000, 0, 989,
       kBlocked | kHeld | (15u << 16) | 989, 128},
  };
  for (const Case& k : cases) {
    SetBeam(k.status, k.blockLevel);
    EXPECT_EQ(Pass(k.x), k.attenuation) << k.name;
    EXPECT_EQ(Status(), k.wantStatus) << k.name;
  }
}

TEST_F(T5Frame, BlockedBeamIsReleasedAfterThirtyFramesUnlessHeld) {
  SetBeam(1000);
  EXPECT_EQ(Pass(200), 128);
  for (int f = 1; f <= 30; ++f) EXPECT_EQ(Pass(200), 128) << f;
  EXPECT_EQ(Counter(), 150u);
  EXPECT_EQ(Pass(200), 0) << "released with its level as the reference";
  EXPECT_EQ(Level(), 200);
  // Held by a touch, the counter runs the hold down instead: the beam stays blocked.
  SetBeam(1000);
  Pass(200);
  for (int f = 0; f < 40; ++f) {
    c->beamStatus[0].status |= beam5::kHeld;
    c->beamStatus[0].status &= ~beam5::kCounterMask;
    EXPECT_EQ(Pass(200), 128) << f;
  }
}

TEST_F(T5Frame, CounterStepFollowsTheFrameInterval) {
  for (auto [interval, step] :
       {std::pair{41, 20}, std::pair{40, 20}, std::pair{10, 5}, std::pair{3, 1}, std::pair{2, 1}}) {
    SetBeam(100);
    Pass(150, uint8_t(interval));
    EXPECT_EQ(Counter(), uint32_t(step)) << interval;
  }
}

TEST_F(T5Frame, RestartedBeamsLearnTheirReference) {
  SetBeam(beam5::kReadapt);
  for (int f = 0; f < 100; ++f) Pass(3200);
  EXPECT_GT(Level(), 3000);
  EXPECT_FALSE(Status() & beam5::kReadapt);
  EXPECT_FALSE(Blocked());
}

TEST_F(T5Frame, BeamThatFadedToZeroComesBackOpen) {
  // The light fades below the reference by less than a block: the reference follows it down
  // to 0 and stays there.
  SetBeam(3);
  for (int f = 0; f < 60; ++f) EXPECT_EQ(Pass(0), 0) << f;
  EXPECT_EQ(Level(), 0);
  EXPECT_FALSE(Blocked());
  // The light returns: the beam reads open in every frame and learns its level again.
  for (int f = 0; f < 40; ++f) {
    EXPECT_EQ(Pass(1000), 0) << f;
    EXPECT_FALSE(Blocked()) << f;
    EXPECT_LE(Level(), 1000) << f;
  }
}

// Shadows of one scan line: statuses and attenuation bytes written straight in.
class T5Shadows : public T5Frame {
 protected:
  uint16_t Beam(const ScanLine& l, int i) const { return LoadU16(l.beams + 2 * i) & 0x3FFF; }
  int Count(const ScanLine& l) const { return int((l.lastBeam - l.beams) / 2) + 1; }
  void Clear(const ScanLine& l) {
    for (int i = 0; i < Count(l); ++i) {
      c->beamStatus[Beam(l, i)].status = 1000;
      levels[Beam(l, i)] = 0;
    }
  }
  void Block(const ScanLine& l, int from, int to) {
    for (int i = from; i < to; ++i) {
      c->beamStatus[Beam(l, i)].status = beam5::kBlocked | 1000;
      levels[Beam(l, i)] = 128;
    }
  }
  uint32_t Extract(ScanLine& l) {
    c->arena->MarkLow();
    return c->ExtractLineShadows(l);
  }
};

TEST_F(T5Shadows, ClearAndWhollyBlockedLines) {
  ScanLine& l = *c->scanLines[0];  // the first line of its group: closed ends
  Clear(l);
  EXPECT_EQ(Extract(l), 1u);
  EXPECT_EQ(l.shadowCount, 0);
  EXPECT_EQ(l.lastShadow, nullptr);
  EXPECT_EQ(l.startWidening, 0);
  EXPECT_EQ(l.endWidening, 0);
  Block(l, 2, 4);
  ASSERT_EQ(Extract(l), 1u);
  ASSERT_EQ(l.shadowCount, 1);
  const Shadow* s = l.firstShadow;
  EXPECT_EQ(s->beamCount, 2);
  EXPECT_EQ(s->flags & 0x10, 0) << "beams that are not re-learning make a weak shadow";
  EXPECT_GE(s->endA - s->startA, int(c->minShadowWidth));
  // Dark from end to end: one strong Shadow over the whole line, the line marked dark.
  Block(l, 0, Count(l));
  for (int i = 0; i < Count(l); ++i) c->beamStatus[Beam(l, i)].status = beam5::kStrong | 1000;
  ASSERT_EQ(Extract(l), 1u);
  ASSERT_EQ(l.shadowCount, 1);
  EXPECT_TRUE(l.darkThrough);
  EXPECT_EQ(l.firstShadow->beamCount, Count(l));
  EXPECT_EQ(l.firstShadow->flags & 0x10, 0x10);
  EXPECT_EQ(l.firstShadow->startA, l.start1);
  // Without the switch such a line gives no Shadow.
  const IdRingProfile* const own = c->profile;
  IdRingProfile noDarkLines = *own;
  noDarkLines.crossDarkLines = false;
  c->profile = &noDarkLines;
  l.darkThrough = false;
  EXPECT_EQ(Extract(l), 0xFF00u);
  EXPECT_EQ(l.shadowCount, 1) << "the previous frame's fields stay";
  EXPECT_FALSE(l.darkThrough);
  c->profile = own;
}

TEST_F(T5Shadows, SingleClearBeamBetweenRunsByGapThreshold) {
  ScanLine& l = *c->scanLines[0];
  c->gapAttenuationThreshold = 64;
  for (uint8_t gapAttenuation : {uint8_t(20), uint8_t(100)}) {
    Clear(l);
    Block(l, 2, 5);
    Block(l, 6, 9);
    levels[Beam(l, 5)] = gapAttenuation;
    ASSERT_EQ(Extract(l), 1u);
    if (gapAttenuation < 64) {
      ASSERT_EQ(l.shadowCount, 2) << "a clear gap beam parts the runs";
    } else {
      ASSERT_EQ(l.shadowCount, 1) << "a dark gap beam joins them";
      EXPECT_EQ(l.firstShadow->beamCount, 7);
    }
  }
}

// Clear beams between two runs part them, whatever the beams were before: bridged, once-blocked
// gap beams joined two fingers' shadows and stayed blocked after the fingers left.
TEST_F(T5Shadows, ClearGapBetweenRunsPartsThem) {
  ScanLine& l = *c->scanLines[0];
  ASSERT_GE(Count(l), 14);
  for (const int gap : {1, 2}) {
    Clear(l);
    Block(l, 1, 7);
    Block(l, 7 + gap, 13);
    for (int i = 7; i < 7 + gap; ++i) c->beamStatus[Beam(l, i)].status = beam5::kWasBlocked | 1000;
    ASSERT_EQ(Extract(l), 1u);
    EXPECT_EQ(l.shadowCount, 2) << gap;
    for (int i = 7; i < 7 + gap; ++i)
      EXPECT_EQ(c->beamStatus[Beam(l, i)].status, beam5::kWasBlocked | 1000)
          << "gap beam " << i << " stays open";
  }
}

TEST_F(T5Shadows, OpenStartGivesAWidenedShadow) {
  ScanLine* open = nullptr;
  for (ScanLine* l = c->scanLines[0]; l && !open; l = l->next)
    if (l->startFlags & 0x40) open = l;
  ASSERT_NE(open, nullptr);
  Clear(*open);
  ASSERT_EQ(Extract(*open), 1u);
  ASSERT_GE(open->shadowCount, 1);
  const Shadow* s = open->firstShadow;
  EXPECT_EQ(s->beamCount, 0);
  EXPECT_TRUE(s->flags & 0x40);
  EXPECT_EQ(s->endA - s->startA, int(c->minShadowWidth));
  EXPECT_EQ(open->startWidening, int(c->minShadowWidth) / 2);
}

TEST_F(T5Shadows, ShadowsInUseHoldTheirBeamsOnlyWhenDark) {
  ScanLine& l = *c->scanLines[0];
  ASSERT_GE(Count(l), 12);
  struct Case {
    const char* name;
    uint16_t blockedReference;  // the open beams beside it read 1000
    uint8_t useCount;
    bool held;
  } cases[] = {
      {"in use, under a finger", 40, 1, true},
      {"in use, half the light", 500, 1, true},
      {"in use, as bright as the open beams", 1000, 1, false},
      {"in use, a little darker", 900, 1, false},
      {"not in use", 40, 0, false},
  };
  for (const Case& k : cases) {
    Clear(l);
    Block(l, 5, 8);
    for (int i = 5; i < 8; ++i)
      c->beamStatus[Beam(l, i)].status = beam5::kBlocked | (7u << 16) | k.blockedReference;
    ASSERT_EQ(Extract(l), 1u);
    ASSERT_EQ(l.shadowCount, 1) << k.name;
    l.firstShadow->useCount = k.useCount;
    l.shadowNext = nullptr;
    c->shadowLines[0] = &l;
    c->shadowLines[1] = nullptr;
    c->HoldShadowBeams();
    // The shadow's beams and three on each side, the hold's counter started afresh.
    for (int i = 0; i < Count(l); ++i) {
      const uint32_t st = c->beamStatus[Beam(l, i)].status;
      const bool want = k.held && i >= 2 && i < 11;
      EXPECT_EQ((st & beam5::kHeld) != 0, want) << k.name << ", beam " << i;
      if (want) {
        EXPECT_EQ(st & beam5::kCounterMask, 0u) << k.name << ", beam " << i;
      }
    }
  }
}

}  // namespace
}  // namespace nuvix
