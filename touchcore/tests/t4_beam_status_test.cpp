// The beam stage of core type 4: reference levels, minimum, classification and re-baseline.
#include <gtest/gtest.h>

#include <vector>

#include "touchcore/tests/t4_support.h"

namespace nuvix {
namespace {

using namespace t4::beam4;
using t4test::BuildBlob4;
using t4test::CTouchCoreT4;
using t4test::Rig4;
using t4test::Spec4;

// Wraps a created core so that a test can pose single beams: it writes status words to
// c->beamStatusFirst and light levels to levels, then calls UpdateBeamStatus. The update reads
// each level and leaves the beam's attenuation in its place, so levels must be refilled before
// every further frame. The core borrows the vector's buffer; resizing levels would leave
// c->beamLevels dangling.
struct BeamRig {
  Rig4 rig;
  std::vector<uint8_t> levels;
  CTouchCoreT4* c = nullptr;

  explicit BeamRig(int beams = 32) : rig(MakeBlob(beams)) {
    // EXPECT rather than ASSERT, because the fatal form returns from the function and does not
    // compile in a constructor.
    EXPECT_EQ(rig.Create(), 0u);
    c = rig.Core();
    levels.assign(size_t(c->beamCount), 0);
    c->beamLevels = levels.data();
    c->frameInterval = 10;
    // All bits set makes this a full frame; a zero word turns it into a partial one with a lower
    // target.
    for (uint32_t& w : c->scannedZoneMask) w = 0xFFFFFFFFu;
    // Zero lets a re-baseline happen on the first frame; any other hold suppresses it.
    c->rebaselineHold = 0;
  }
  // Static because it runs in the initializer list, before any member exists. One board and one
  // group-1 line carry all beams at a pitch of 40. The area width is an int16_t, so at most 819
  // beams fit (819 x 40 = 32760).
  static std::vector<uint8_t> MakeBlob(int beams) {
    Spec4 s;
    s.boardItems = {beams};
    s.areaMaxX = int16_t(40 * beams);
    s.lines = {t4test::StraightLine(1, 1, beams, 40, 0, 0)};
    return BuildBlob4(s).bytes;
  }
  // Packs reference L, minimum M and counter C into the low three bytes, with flags from bit 24
  // up. Nothing is masked, so each value must stay within 0..255 or it spills into the next field:
  // Status(40, 0, 150, 0) is 0x00960028.
  static uint32_t Status(int L, int M, int C, uint32_t flags) {
    return uint32_t(L) | (uint32_t(M) << 8) | (uint32_t(C) << 16) | flags;
  }
};

TEST(T4BeamStatus, PartialFramesRaiseTowardThreeQuarters) {
  for (bool partial : {false, true}) {
    BeamRig r;
    // Counter 150 is full, so the reference moves in this very update; with a lower counter it
    // would stay at 40 while the counter fills.
    r.c->beamStatusFirst[0] = BeamRig::Status(40, 0, 150, 0);
    r.levels[0] = 100;
    if (partial) r.c->scannedZoneMask[2] = 0;
    r.c->UpdateBeamStatus();
    // Full frame: 40 + (100 - 40) / 4; partial: 40 + (75 - 40) / 4.
    EXPECT_EQ(Level(r.c->beamStatusFirst[0]), partial ? 48 : 55);
    EXPECT_EQ(r.levels[0], 0) << "above the reference: attenuation 0";
    EXPECT_TRUE(r.c->beamStatusFirst[0] & kMarked);
  }
}

// Each row is one update of beam 0. A rising reference waits until the counter reaches 150 and
// then moves by a quarter of the distance, but by at least 1: from 97 toward 100 the quarter is 0,
// yet the result is 98. The held row gets there with 148 + 5.
TEST(T4BeamStatus, StepsOfTheReferenceAndTheCounter) {
  struct Row {
    const char* name;
    uint32_t status;
    uint8_t level;
    uint8_t interval;
    int L, C;
    // Bits of setBits must all be present and bits of clearBits all absent after the update; a
    // flag in neither is not checked.
    uint32_t setBits, clearBits;
  } rows[] = {
      {"rising, counter filling by interval / 2", BeamRig::Status(40, 0, 0, 0), 100, 10, 40, 5, 0, 0},
      {"interval above 40 counts 20", BeamRig::Status(40, 0, 0, 0), 100, 41, 40, 20, 0, 0},
      {"interval under 3 counts 1", BeamRig::Status(40, 0, 0, 0), 100, 2, 40, 1, 0, 0},
      {"full counter, near target: +1", BeamRig::Status(97, 0, 150, 0), 100, 10, 98, 150, 0, 0},
      {"below the reference sets bit 24", BeamRig::Status(100, 0, 30, 0), 60, 10, 100, 0, kBelowSeen, 0},
      {"bit 24, level back up: L - 1", BeamRig::Status(100, 0, 30, kBelowSeen), 100, 10, 99, 0, 0,
       kBelowSeen},
      {"bit 24, full, falling by a quarter", BeamRig::Status(100, 0, 150, kBelowSeen), 60, 10, 90, 150, 0, 0},
      {"bit 24, falling to 20 re-adapts", BeamRig::Status(21, 0, 30, kBelowSeen), 30, 10, 20, 0, kReadapt, 0},
      {"re-adapting, level at or under L takes it", BeamRig::Status(90, 0, 0, kReadapt), 60, 10, 60, 0,
       kReadapt | kBelowSeen, 0},
      {"re-adapting, above 40 ends", BeamRig::Status(40, 7, 0, kReadapt | kMinLowered), 90, 10, 41, 5, 0,
       kReadapt | kMinLowered},
      {"held, counter full ends the hold", BeamRig::Status(30, 0, 148, kHeld | kBelowSeen), 100, 10, 31, 0, 0,
       kHeld | kBelowSeen},
      {"settled at the reference: counter restarts, marked", BeamRig::Status(100, 25, 30, kBlocked), 100, 10,
       100, 0, kMarked, kBlocked & ~kMarked},
      {"held at the reference counts on", BeamRig::Status(100, 25, 30, kHeld), 100, 10, 100, 35, kHeld, 0},
  };
  for (const Row& row : rows) {
    // A new rig per row keeps flicker, hold and neighbouring beams from carrying over.
    BeamRig r;
    r.c->beamStatusFirst[0] = row.status;
    r.levels[0] = row.level;
    r.c->frameInterval = row.interval;
    r.c->UpdateBeamStatus();
    const uint32_t s = r.c->beamStatusFirst[0];
    EXPECT_EQ(Level(s), row.L) << row.name;
    EXPECT_EQ(Counter(s), row.C) << row.name;
    EXPECT_EQ(s & row.setBits, row.setBits) << row.name;
    EXPECT_EQ(s & row.clearBits, 0u) << row.name;
  }
}

// Between minimum and reference the attenuation is (L - level) x 128 / (L - M): level 80 gives 20
// x 128 / 80 = 32, level 60 gives 64. A beam blocks once this reaches the threshold, so 64 against
// 64 already counts.
TEST(T4BeamStatus, Classification) {
  struct Row {
    const char* name;
    uint32_t status;
    uint8_t level;
    uint8_t threshold;
    bool blocked, marked;
    uint8_t att;
  } rows[] = {
      {"re-adapting at 40 blocks", BeamRig::Status(40, 0, 0, kReadapt), 40, 64, true, true, 128},
      {"re-adapting at 41 marks", BeamRig::Status(41, 0, 0, kReadapt), 41, 64, false, true, 0},
      {"between minimum and reference, below g", BeamRig::Status(100, 20, 0, kMinLowered), 80, 64, false,
       true, 32},
      {"between minimum and reference, at g", BeamRig::Status(100, 20, 0, kMinLowered), 60, 64, true, true,
       64},
      {"at or under the minimum", BeamRig::Status(100, 20, 0, kMinLowered), 20, 64, true, true, 128},
      {"level zero clears the block", BeamRig::Status(100, 20, 0, kBlocked), 0, 64, false, false, 0},
  };
  for (const Row& row : rows) {
    BeamRig r;
    r.c->beamStatusFirst[0] = row.status;
    r.levels[0] = row.level;
    r.c->blockThreshold = row.threshold;
    r.c->UpdateBeamStatus();
    const uint32_t s = r.c->beamStatusFirst[0];
    // An unsigned comparison, which relies on no flag lying above kBlocked.
    EXPECT_EQ(s >= kBlocked, row.blocked) << row.name;
    EXPECT_EQ((s & kMarked) != 0, row.marked) << row.name;
    EXPECT_EQ(r.levels[0], row.att) << row.name;
  }
}

// The light's flicker follows a rise back above the reference at once and fades by 1 only while
// most beams read their references exactly.
TEST(T4BeamStatus, FlickerFadesOnlyWhileMostBeamsReadTheirReferences) {
  // Rewrites every status and level, so only lightFlicker carries over from one call to the next.
  // Level 104 differs from the reference without an earlier dip being recorded.
  auto frame = [](BeamRig& r, int atReference) {
    for (int i = 0; i < int(r.levels.size()); ++i) {
      r.c->beamStatusFirst[i] = BeamRig::Status(100, 25, 0, 0);
      r.levels[i] = i < atReference ? 100 : 104;
    }
    r.c->UpdateBeamStatus();
  };
  BeamRig r;
  r.c->lightFlicker = 20;
  frame(r, 17);
  EXPECT_EQ(r.c->lightFlicker, 19) << "17 of 32 beams at their references";
  frame(r, 16);
  EXPECT_EQ(r.c->lightFlicker, 19) << "half of them is not most";
  r.c->lightFlicker = 0;
  frame(r, 32);
  EXPECT_EQ(r.c->lightFlicker, 0) << "steady light stays steady";
  // A dip too short to lower the reference, then a rise of 20 above it.
  r.c->beamStatusFirst[0] = BeamRig::Status(100, 25, 0, kBelowSeen);
  // The flicker jumps straight to 120 - 100 = 20 instead of climbing there.
  r.levels[0] = 120;
  r.c->UpdateBeamStatus();
  EXPECT_EQ(r.c->lightFlicker, 20);
}

TEST(T4BeamStatus, HalfCoveredBeamsRebaselineOutsideTheHold) {
  auto frame = [](BeamRig& r, int weak) {
    for (int i = 0; i < int(r.levels.size()); ++i) {
      // Weak: L 100, minimum 0 rising to 1, level 50: attenuation 64. Counted: level at L.
      r.c->beamStatusFirst[i] = BeamRig::Status(100, 0, 0, 0);
      r.levels[i] = i < weak ? 50 : 100;
    }
    r.c->UpdateBeamStatus();
  };
  {
    // 151 beams, since more than 50 weak ones are needed before a re-baseline is considered.
    BeamRig r(151);
    frame(r, 51);
    EXPECT_EQ(r.c->lastWeakBeams, 51u);
    EXPECT_EQ(r.c->lastCountedBeams, 100u);
    EXPECT_EQ(r.c->rebaselineHold, 10000u) << "51 x 100 / 202 = 25 > 15";
    // The whole word is replaced: reference, minimum and counter are 0 and only the re-adapt flag
    // remains.
    EXPECT_EQ(r.c->beamStatusFirst[0], kReadapt);
    EXPECT_EQ(r.c->scanRequestByte, 255);
    // The hold drops by the frame interval, 10000 - 10.
    frame(r, 51);
    EXPECT_EQ(r.c->rebaselineHold, 9990u) << "none within the hold";
    EXPECT_NE(r.c->beamStatusFirst[0], kReadapt);
  }
  {
    BeamRig r(151);
    // The weak share is still well above 15 here, so the count alone prevents the re-baseline. The
    // hold also stays at 0 instead of wrapping below it.
    frame(r, 50);
    EXPECT_EQ(r.c->rebaselineHold, 0u) << "at most 50 weak beams";
  }
  {
    BeamRig r(151);
    // All ones is a switch, not a time: it is not counted down either.
    r.c->rebaselineHold = 0xFFFFFFFFu;
    frame(r, 100);
    EXPECT_EQ(r.c->rebaselineHold, 0xFFFFFFFFu) << "re-baseline switched off";
  }
  {
    // Every level 0: nothing is counted and the share is never divided by 0.
    BeamRig r(151);
    r.c->UpdateBeamStatus();
    EXPECT_EQ(r.c->lastCountedBeams + r.c->lastWeakBeams, 0u);
    EXPECT_EQ(r.c->rebaselineHold, 0u);
  }
}

}  // namespace
}  // namespace nuvix
