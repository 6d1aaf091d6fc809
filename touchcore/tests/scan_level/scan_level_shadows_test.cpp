// Shadow extraction on hand-made scan lines: attenuation and blocked marks in, Shadows out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "touchcore/shared/scan_level/candidate_regions.h"
#include "touchcore/shared/scan_level/point_pairs.h"
#include "touchcore/t12/t12_core.h"

namespace nuvix {
namespace {

using namespace t12;
using namespace scan_level;

constexpr int kP = 16;  // beam pitch of every line here

// One scan line over its own beams: kinds per beam ('.' free, 'b' weakly blocked, 'S'
// strongly blocked, 'u' unread) and attenuations.
struct LineRig {
  std::vector<uint64_t> arenaMem = std::vector<uint64_t>(1 << 13);
  std::vector<uint8_t> entries;
  std::vector<BeamStatus> status;
  std::vector<uint8_t> data;
  std::vector<SplitSlot> slots = std::vector<SplitSlot>(64);
  ScanLevelBase core;
  ScanLine line;

  LineRig(const std::string& kinds, std::vector<int> att, uint8_t angleClass = 2, uint8_t edgeA = 0,
          uint8_t edgeB = 0, std::vector<uint16_t> stepBits = {}) {
    core.arena = CoreArena::Initialise(arenaMem.data(), arenaMem.size() * 8, 64);
    const size_t n = kinds.size();
    status.resize(n);
    data.resize(n);
    for (size_t i = 0; i < n; ++i) {
      status[i] = kinds[i] == 'S'   ? beam::kStrong
                  : kinds[i] == 'b' ? beam::kBlocked
                  : kinds[i] == 'u' ? 0
                                    : beam::kRead;
      data[i] = uint8_t(i < att.size() ? att[i] : 0);
    }
    core.beamStatus = status.data();
    core.beamData = data.data();
    core.beamCount = uint16_t(n);
    core.halfPitch = kP / 2;
    core.dipThreshold = 100;
    core.splitSlots = slots.data();
    core.splitSlotCapacity = uint16_t(slots.size());
    auto put = [&](uint16_t v) {
      entries.push_back(uint8_t(v));
      entries.push_back(uint8_t(v >> 8));
    };
    put(kLineOpen);
    for (size_t i = 0; i < n; ++i) put(uint16_t(i | (i < stepBits.size() ? stepBits[i] : 0)));
    put(kLineEnd);
    line.beams = entries.data() + 2;
    line.lastBeam = entries.data() + 2 * n;
    line.entryCount = uint16_t(n);
    line.beamCount = uint16_t(n);
    line.step = kP;
    line.angleClass = angleClass;
    line.edgeAFlags = uint8_t(angleClass | edgeA);
    line.edgeBFlags = uint8_t(angleClass | edgeB);
    line.start1 = angleClass >= 10 ? int16_t(kP * n) : 0;
    line.start2 = 100;
    core.scanLines[0] = &line;
  }

  std::vector<Shadow> Shadows() const {
    std::vector<Shadow> out;
    for (int i = 0; i < line.shadowCount; ++i) out.push_back(*ShadowAt(line, i));
    return out;
  }
};

struct Expect {
  int startA, endA, beams;
  uint8_t flags;
};

struct LineCase {
  const char* name;
  std::string kinds;
  std::vector<int> att;
  uint8_t angleClass, edgeA, edgeB;
  std::vector<Expect> shadows;
  int weak;
};

TEST(T12Shadows, ForwardAndBackwardLines) {
  const LineCase cases[] = {
      // A blocked beam between free ones: its own step, widened by P/2 on each side.
      {"single beam", ".....S....", {0, 0, 0, 0, 0, 128}, 2, 0, 0, {{72, 104, 1, 0x12}}, 0},
      {"weak single beam", ".....b....", {0, 0, 0, 0, 0, 128}, 2, 0, 0, {{72, 104, 1, 0x02}}, 1},
      // Partly shadowed neighbours move both edges outward by their share of a step.
      {"interpolated edges", "...SS.....", {0, 0, 64, 128, 128, 64}, 2, 0, 0, {{32, 96, 2, 0x12}}, 0},
      // 4P apart: both widened by P/2; 1P apart: both by a quarter of the gap.
      {"gap of 4P",
       "..S....S....",
       {0, 0, 128, 0, 0, 0, 0, 128},
       2,
       0,
       0,
       {{24, 56, 1, 0x12}, {104, 136, 1, 0x12}},
       0},
      {"gap of 1P", "..S.S.......", {0, 0, 128, 0, 128}, 2, 0, 0, {{28, 52, 1, 0x12}, {60, 84, 1, 0x12}}, 0},
      // Two free beams summing to 101 over a dip threshold of 100 make a dip when the next
      // beam reads 9 or less.
      {"dip made", "..........", {0, 0, 50, 51, 9}, 2, 0, 0, {{35, 63, 1, 0x02}}, 1},
      {"no dip at 10", "..........", {0, 0, 50, 51, 10}, 2, 0, 0, {}, 0},
      {"no dip at 100", "..........", {0, 0, 50, 50, 0}, 2, 0, 0, {}, 0},
      // Line ends inside the inner box: zero-count edge Shadows flagged strong.
      {"edge Shadows", "..........", {}, 2, 0x40, 0x80, {{-8, 8, 0, 0x52}, {152, 168, 0, 0x92}}, 0},
      {"leading and trailing runs",
       "SS......bb",
       {128, 128, 0, 0, 0, 0, 0, 0, 128, 128},
       2,
       0x40,
       0x80,
       {{-8, 40, 2, 0x52}, {120, 168, 2, 0x82}},
       1},
      // Backward lines run from s1 downward; a Shadow's start is its larger coordinate.
      {"backward single beam", ".....S....", {0, 0, 0, 0, 0, 128}, 10, 0, 0, {{80, 64, 1, 0x1A}}, 0},
  };
  for (const LineCase& k : cases) {
    LineRig rig(k.kinds, k.att, k.angleClass, k.edgeA, k.edgeB);
    const uint32_t r =
        k.angleClass >= 10 ? ExtractLineBackward(rig.line, rig.core) : ExtractLineForward(rig.line, rig.core);
    ASSERT_EQ(r, 1u) << k.name;
    const std::vector<Shadow> got = rig.Shadows();
    ASSERT_EQ(got.size(), k.shadows.size()) << k.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].startA, k.shadows[i].startA) << k.name << " #" << i;
      EXPECT_EQ(got[i].endA, k.shadows[i].endA) << k.name << " #" << i;
      EXPECT_EQ(got[i].beamCount, k.shadows[i].beams) << k.name << " #" << i;
      EXPECT_EQ(got[i].flags, k.shadows[i].flags) << k.name << " #" << i;
      if (k.angleClass >= 10) {
        EXPECT_EQ(got[i].startB, rig.line.start1 + rig.line.start2 - got[i].startA) << k.name;
      } else {
        EXPECT_EQ(got[i].startB, got[i].startA + rig.line.start2 - rig.line.start1) << k.name;
      }
    }
    EXPECT_EQ(rig.line.weakShadowCount, k.weak) << k.name;
    EXPECT_EQ(rig.line.lastShadow, got.empty() ? nullptr : ShadowAt(rig.line, int(got.size()) - 1)) << k.name;
  }
}

// A line with no blocked beam whose ends lie inside the inner box still gives an edge Shadow
// at each end. Only the forward extractor flags them strong, but none of them is evidence: a
// region founded on one alone has no unique Shadow and none of its own.
TEST(T12Shadows, ZeroBeamEdgeShadowsAreNeverUniqueEvidence) {
  struct Case {
    const char* name;
    uint8_t angleClass;
    uint32_t (*extract)(ScanLine&, ScanLevelBase&);
    uint8_t edgeAFlags, edgeBFlags;
  };
  const Case cases[] = {
      {"forward", 2, ExtractLineForward, 0x52, 0x92},
      {"backward", 10, ExtractLineBackward, 0x4A, 0x8A},
      {"mirrored", 9, ExtractLineMirrored, 0x49, 0x89},
  };
  for (const Case& k : cases) {
    LineRig rig("..........", {}, k.angleClass, 0x40, 0x80);
    ASSERT_EQ(k.extract(rig.line, rig.core), 1u) << k.name;
    ASSERT_EQ(rig.line.shadowCount, 2) << k.name;
    Shadow* a = ShadowAt(rig.line, 0);
    Shadow* b = ShadowAt(rig.line, 1);
    EXPECT_EQ(a->flags, k.edgeAFlags) << k.name;
    EXPECT_EQ(b->flags, k.edgeBFlags) << k.name;
    EXPECT_EQ(a->beamCount, 0) << k.name;
    EXPECT_EQ(b->beamCount, 0) << k.name;
    EXPECT_EQ(rig.line.weakShadowCount, 0) << k.name;
    for (Shadow* s : {a, b}) {
      CandidateRegion* r = NewRegion(s, rig.core.arena);
      ASSERT_NE(r, nullptr) << k.name;
      EXPECT_EQ(r->weakCount, 0) << k.name;  // not a normal Shadow
      EXPECT_FALSE(IsOwn(s)) << k.name;
      EXPECT_FALSE(HasOwnShadow(r)) << k.name;
      RecountUnique(r);
      EXPECT_EQ(r->uniqueCount, 0) << k.name;
      LinkShadowCandidates(r, rig.core.arena);
      EXPECT_EQ(r->uniqueCount, 0) << k.name;
    }
  }
  // A weak Shadow of one blocked beam used by one region is that region's own.
  LineRig rig(".....b....", {0, 0, 0, 0, 0, 128}, 10);
  ASSERT_EQ(ExtractLineBackward(rig.line, rig.core), 1u);
  ASSERT_EQ(rig.line.shadowCount, 1);
  CandidateRegion* r = NewRegion(ShadowAt(rig.line, 0), rig.core.arena);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(HasOwnShadow(r));
  LinkShadowCandidates(r, rig.core.arena);
  EXPECT_EQ(r->uniqueCount, 1);
}

TEST(T12Shadows, MirroredLineAbsorbsARunAfterAStrongFreeBeam) {
  // A free beam of attenuation 100 (the absorb threshold) between two runs joins them.
  LineRig rig("..SS.SS...", {0, 0, 128, 128, 100, 128, 128}, 9);
  ASSERT_EQ(ExtractLineMirrored(rig.line, rig.core), 1u);
  const std::vector<Shadow> got = rig.Shadows();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].beamCount, 5);
  EXPECT_EQ(got[0].startA, 32);
  EXPECT_LT(got[0].startA, got[0].endA);
  EXPECT_EQ(got[0].startB, rig.line.start1 + rig.line.start2 - got[0].startA);
}

TEST(T12Shadows, LineWithEveryBeamBlockedIsFrozen) {
  LineRig rig("SSSS", {128, 128, 128, 128});
  rig.status[1] |= 0x00550000;  // a counter byte to clear
  rig.core.scannedLevel = 0xE0000000u;
  ExtractLineShadows(rig.core);
  EXPECT_EQ(rig.core.shadowLines[0], nullptr);
  for (BeamStatus w : rig.status) {
    EXPECT_TRUE(w & beam::kFrozen);
    EXPECT_EQ(w & 0x00FF0000u, 0u);
  }
}

TEST(T12Shadows, LinesAboveTheScannedLevelAreSkipped) {
  LineRig rig(".....S....", {0, 0, 0, 0, 0, 128});
  rig.line.levelMask = 0x40000000u;
  rig.core.scannedLevel = 0x20000000u;
  ExtractLineShadows(rig.core);
  EXPECT_EQ(rig.core.shadowLines[0], nullptr);
  rig.core.scannedLevel = 0x40000000u;
  ExtractLineShadows(rig.core);
  EXPECT_EQ(rig.core.shadowLines[0], &rig.line);
  EXPECT_EQ(rig.core.arena->lowMark, rig.core.arena->lowNext);
}

// Lines that were read enter their group's list: the first is the head, the others follow
// it ordered by falling weak-Shadow count (equal counts keep their order).
TEST(T12Shadows, ShadowLineListOrder) {
  LineRig a(".......", {});                      // no Shadow: weak count 0
  LineRig b("..b..b.", {0, 0, 128, 0, 0, 128});  // two weak Shadows
  LineRig c2("..b....", {0, 0, 128});            // one weak Shadow
  LineRig d("..S..b.", {0, 0, 128, 0, 0, 128});  // one weak Shadow
  a.line.next = &b.line;
  b.line.next = &c2.line;
  c2.line.next = &d.line;
  // One core over the four lines: beams of each line are the rig's own, so give every line
  // entries into one shared status and data table.
  std::vector<BeamStatus> status;
  std::vector<uint8_t> data, entries;
  std::vector<std::vector<uint8_t>> lists;
  for (LineRig* r : {&a, &b, &c2, &d}) {
    std::vector<uint8_t> list;
    for (size_t i = 0; i < r->status.size(); ++i) {
      const uint16_t index = uint16_t(status.size());
      status.push_back(r->status[i]);
      data.push_back(r->data[i]);
      list.push_back(uint8_t(index));
      list.push_back(uint8_t(index >> 8));
    }
    lists.push_back(list);
  }
  int k = 0;
  for (LineRig* r : {&a, &b, &c2, &d}) r->line.beams = lists[k++].data();
  a.core.beamStatus = status.data();
  a.core.beamData = data.data();
  a.core.beamCount = uint16_t(status.size());
  a.core.scannedLevel = 0xE0000000u;
  ExtractLineShadows(a.core);
  std::vector<const ScanLine*> order;
  for (const ScanLine* l = a.core.shadowLines[0]; l; l = l->shadowNext) order.push_back(l);
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], &a.line);
  EXPECT_EQ(order[1], &b.line);
  EXPECT_EQ(order[2], &c2.line);
  EXPECT_EQ(order[3], &d.line);
  EXPECT_EQ(order[3]->shadowPrev, &c2.line);
}

TEST(T12Shadows, CloseShortGapsBetweenLongRuns) {
  struct {
    std::string kinds;
    bool closed;
    uint8_t edgeB;
  } cases[] = {
      {std::string(12, 'S') + "." + "S", true, 0},  // run of 12 before a gap of 1
      {"S." + std::string(12, 'S'), true, 0},       // run of 12 after it
      {std::string(11, 'S') + "." + std::string(11, 'S'), false, 0},
      {std::string(16, 'S') + ".." + "S", true, 0},  // a gap of 2 needs 16
      {std::string(15, 'S') + ".." + "S", false, 0},
      {std::string(20, 'S') + "..." + "S", true, 0},    // a gap of 3 needs 20
      {std::string(30, 'S') + "...." + "S", false, 0},  // a fourth free beam is no gap
      {std::string(12, 'S') + ".", true, 0x80},         // at the line end, inside the box
      {std::string(12, 'S') + ".", false, 0},
  };
  for (auto& k : cases) {
    LineRig rig(k.kinds, {}, 2, 0, k.edgeB);
    CloseShortGaps(rig.line, rig.core);
    const size_t gap = k.kinds.find('.');
    EXPECT_EQ((rig.status[gap] & beam::kBlockedBit) != 0, k.closed) << k.kinds;
  }
}

// A split line: every plain entry is followed by one group entry (kind bit 1).
struct SplitRig : LineRig {
  explicit SplitRig(const std::string& kinds, std::vector<int> att, uint8_t edgeB = 0)
      : LineRig(kinds, std::move(att), 2, 0, edgeB, GroupBits(kinds.size())) {
    line.kind = 0x02;
    line.halfWidth = kP / 2;
    line.step = kP - kP / 2;
    line.quarterWidth = (kP / 2) / 2;
    line.beamCount = uint16_t(kinds.size());
  }
  static std::vector<uint16_t> GroupBits(size_t n) {
    std::vector<uint16_t> bits(n);
    for (size_t i = 1; i < n; i += 2) bits[i] = kEntryGroup;
    return bits;
  }
};

TEST(T12Shadows, SplitLineBracketsItsBlockedSlots) {
  SplitRig rig("......SSSS......", {0, 0, 0, 0, 0, 0, 128, 128, 128, 128});
  ASSERT_EQ(ExtractLineSplit(rig.line, rig.core), 1u);
  const std::vector<Shadow> got = rig.Shadows();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].beamCount, 4);
  EXPECT_EQ(got[0].flags, 0x12);
  // Slots 7..10 of the line lie at 44, 52, 60, 68: the Shadow covers them and stays within
  // half a pitch of their outer edges.
  EXPECT_LE(got[0].startA, 44);
  EXPECT_GE(got[0].endA, 76);
  EXPECT_GE(got[0].startA, 44 - kP);
  EXPECT_LE(got[0].endA, 76 + kP);
}

TEST(T12Shadows, SplitLineShadowsOutliveLaterLines) {
  SplitRig split("..SS....SS......", {0, 0, 128, 128, 0, 0, 0, 0, 128, 128});
  LineRig plain("..SSS.....", {0, 0, 128, 128, 128});
  // Both lines share one core: the plain line's Shadows are made after the split line's.
  plain.core.arena = split.core.arena;
  ASSERT_EQ(ExtractLineSplit(split.line, split.core), 1u);
  const std::vector<Shadow> before = split.Shadows();
  ASSERT_EQ(before.size(), 2u);
  plain.core.splitSlots = split.core.splitSlots;
  ASSERT_EQ(ExtractLineForward(plain.line, plain.core), 1u);
  ASSERT_EQ(plain.line.shadowCount, 1);
  const std::vector<Shadow> after = split.Shadows();
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].startA, before[i].startA);
    EXPECT_EQ(after[i].endA, before[i].endA);
    EXPECT_EQ(after[i].beamCount, before[i].beamCount);
  }
  const Shadow* p = ShadowAt(plain.line, 0);
  for (int i = 0; i < split.line.shadowCount; ++i) EXPECT_NE(p, ShadowAt(split.line, i));
}

TEST(T12Shadows, ArenaWithoutRoomEndsTheLine) {
  LineRig rig("..S..S..S.", {0, 0, 128, 0, 0, 128, 0, 0, 128});
  CoreArena* a = rig.core.arena;
  // Leave room for exactly one Shadow.
  while (a->GapBytes() > sizeof(Shadow)) a->CutLow(8);
  EXPECT_EQ(ExtractLineForward(rig.line, rig.core), 0u);
  EXPECT_EQ(rig.line.shadowCount, 1);
}

}  // namespace
}  // namespace nuvix
