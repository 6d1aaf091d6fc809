// Shadows of core type 4 on small lines: run ends placed by attenuation, gap bridging,
// pseudo-shadows at open ends, widening and the active lists.
#include <gtest/gtest.h>

#include <vector>

#include "touchcore/tests/t4_support.h"

namespace nuvix {
namespace {

using namespace t4::beam4;
using nuvix::LineShadow;
using t4::ScanLine;
using t4test::BuildBlob4;
using t4test::CTouchCoreT4;
using t4test::Line4;
using t4test::Rig4;
using t4test::Spec4;

// The extraction tests read these as weakly and strongly blocked beams. The bridging test tells
// the states apart by value: a beam with the top bit alone, kMarkOnly, lies below kWeak, so status
// >= kWeak holds for a filled beam and fails for one that was just marked.
constexpr uint32_t kWeak = 0xC0000000u;
constexpr uint32_t kStrongS = 0xE0000000u;
constexpr uint32_t kMarkOnly = 0x80000000u;

// Lines: group 1 straight (beams 0..11), group 1 mirrored of class 10 (12..23, edge A falling),
// group 2 straight (24..35); pitch 40, every step 40.
Spec4 ShadowSpec(int beamsPerLine = 12) {
  Spec4 s;
  const int n = beamsPerLine;
  s.boardItems = {3 * n};
  s.areaMaxX = s.areaMaxY = int16_t(40 * n);
  s.edge2X = s.edge1Y = int16_t(40 * n);
  // Edge A runs against edge B: with 12 beams, beam 5 spans 280 down to 240 on A but 200 up to 240
  // on B.
  Line4 mirrored = t4test::StraightLine(1, 10, n, 40, 0, uint16_t(n));
  for (int k = 0; k < n; ++k) {
    mirrored.beams[size_t(k)].startA = int16_t(40 * n - 40 * k);
    mirrored.beams[size_t(k)].endA = int16_t(40 * n - 40 * (k + 1));
  }
  // The blob builder writes group 1 lines in this order, so ShadowRig finds the mirrored line as
  // the next of the straight one.
  s.lines = {t4test::StraightLine(1, 1, n, 40, 0, 0), mirrored,
             t4test::StraightLine(2, 4, n, 40, 0, uint16_t(2 * n))};
  return s;
}

// Holds a core with all beams clear and unattenuated, plus the attenuation bytes the tests edit in
// place. The core points into att, so att must keep its size and storage while the rig is used.
struct ShadowRig {
  Rig4 rig;
  std::vector<uint8_t> att;
  CTouchCoreT4* c = nullptr;
  ScanLine* straight = nullptr;
  ScanLine* mirrored = nullptr;

  explicit ShadowRig(int n = 12) : rig(BuildBlob4(ShadowSpec(n)).bytes) {
    EXPECT_EQ(rig.Create(), 0u);
    c = rig.Core();
    att.assign(c->beamCount, 0);
    c->beamLevels = att.data();
    for (uint16_t i = 0; i < c->beamCount; ++i) c->beamStatusFirst[i] = 0;
    straight = c->scanLines1;
    mirrored = straight->next;
    c->arena->MarkLow();
  }
  // Sets both inputs of the extraction, status and attenuation, for beams first to last inclusive.
  // The base is the line's first beam index, for instance 12 for the mirrored line of a 12-beam
  // rig.
  void Block(int first, int last, uint32_t status = kStrongS, uint8_t a = 128, int base = 0) {
    for (int i = first; i <= last; ++i) {
      c->beamStatusFirst[base + i] = status;
      att[size_t(base + i)] = a;
    }
  }
  LineShadow& S(const ScanLine* l, int i) { return l->firstShadow[i]; }
};

TEST(T4Shadows, BlockedToTheEndOrNothingBlocked) {
  ShadowRig r;
  r.Block(0, 11);
  EXPECT_FALSE(r.c->ExtractLineShadows(*r.straight));
  ShadowRig clear;
  EXPECT_TRUE(clear.c->ExtractLineShadows(*clear.straight));
  EXPECT_EQ(clear.straight->shadowCount, 0);
  EXPECT_EQ(clear.straight->lastShadow, nullptr);
}

// Beams 5 to 7 span 200 to 320. The expected ends shift by 40 x (sum - 128) / 128, where the sum
// adds the attenuation on both sides of the boundary: 64 + 128 = 192 moves the start out by 20 to
// 180, and 0 + 64 moves it in by 20 to 220.
TEST(T4Shadows, RunEndsFollowTheAttenuation) {
  struct Row {
    const char* name;
    uint8_t before, first, last, after;
    int16_t start, end;
  } rows[] = {
      {"sums of 128 stay on the beam boundaries", 0, 128, 128, 0, 200, 320},
      {"a dark neighbour moves the start back", 64, 128, 128, 0, 180, 320},
      {"a light first beam moves it in", 0, 64, 128, 0, 220, 320},
      {"a light last beam pulls the end in", 0, 128, 64, 0, 200, 300},
      {"a dark follower pushes it out", 0, 128, 128, 64, 200, 340},
  };
  for (const Row& row : rows) {
    ShadowRig r;
    // With no widening, the asserted ends come from the attenuation alone.
    r.c->shadowWiden = 0;
    r.Block(5, 7);
    r.att[4] = row.before;
    r.att[5] = row.first;
    r.att[7] = row.last;
    r.att[8] = row.after;
    ASSERT_TRUE(r.c->ExtractLineShadows(*r.straight)) << row.name;
    ASSERT_EQ(r.straight->shadowCount, 1) << row.name;
    const LineShadow& s = r.S(r.straight, 0);
    EXPECT_EQ(s.startA, row.start) << row.name;
    EXPECT_EQ(s.startB, row.start) << row.name;
    EXPECT_EQ(s.endA, row.end) << row.name;
    EXPECT_EQ(s.endB, row.end) << row.name;
    EXPECT_EQ(s.beamCount, 3) << row.name;
    EXPECT_EQ(s.flags, 0x10 | 1) << row.name;
  }
}

// The widening is left as created and adds 20 on each side, so 200 to 320 becomes 180 to 340.
// Flags hold just the line's class 1, without the 0x10 that a strong run carries.
TEST(T4Shadows, SingleShadowWidenedByTheFullLimit) {
  ShadowRig r;
  r.Block(5, 7, kWeak);
  ASSERT_TRUE(r.c->ExtractLineShadows(*r.straight));
  const LineShadow& s = r.S(r.straight, 0);
  EXPECT_EQ(s.startA, 180);
  EXPECT_EQ(s.endB, 340);
  EXPECT_EQ(s.flags, 1) << "weakly blocked";
  EXPECT_EQ(r.straight->weakCount, 1);
  EXPECT_EQ(r.straight->lastShadow, &s);
}

TEST(T4Shadows, OneBeamGapIsHalvedBetweenBothShadows) {
  ShadowRig r;
  r.Block(2, 4);
  r.Block(6, 7);
  r.att[5] = 50;  // half 25: 40 x 25 >> 7 = 7
  r.c->shadowWiden = 0;
  ASSERT_TRUE(r.c->ExtractLineShadows(*r.straight));
  ASSERT_EQ(r.straight->shadowCount, 2);
  EXPECT_EQ(r.S(r.straight, 0).endA, 207);
  EXPECT_EQ(r.S(r.straight, 1).startA, 233);
  // Widening: the gap 233 - 207 over 4 is 6, below W, and limits the first Shadow too.
  ShadowRig w;
  w.Block(2, 4);
  w.Block(6, 7);
  w.att[5] = 50;
  ASSERT_TRUE(w.c->ExtractLineShadows(*w.straight));
  // The first Shadow ends at 207 + 6 = 213 and the second starts at 233 - 6 = 227, so widening by
  // a quarter of the gap leaves 14 units open between them.
  EXPECT_EQ(w.S(w.straight, 1).startA, 227);
  EXPECT_EQ(w.S(w.straight, 1).endA, 320 + 6);
  EXPECT_EQ(w.S(w.straight, 0).startA, 80 - 6);
  EXPECT_EQ(w.S(w.straight, 0).endA, 213);
}

TEST(T4Shadows, BridgingLimits) {
  struct Row {
    const char* name;
    int runBefore, gap, runAfter;
    bool openEnd;
    bool filled;
  } rows[] = {
      {"one beam beside a run of 3", 3, 1, 1, false, true},
      {"one beam between runs of 2", 2, 1, 2, false, false},
      {"one beam before a run of 3", 1, 1, 3, false, true},
      {"two beams between runs of 5", 5, 2, 5, false, true},
      {"two beams beside one run of 5", 5, 2, 1, false, false},
      {"two beams after one run of 5", 2, 2, 5, false, false},
      {"two beams between runs of 4", 4, 2, 4, false, false},
      {"three beams are never bridged", 5, 3, 5, false, false},
      {"trailing gap, open end", 3, 1, 0, true, true},
      {"trailing gap, closed end", 3, 1, 0, false, false},
  };
  for (const Row& row : rows) {
    // The longest pattern, 5 + 3 + 5 beams from beam 1 plus a closing clear beam, needs 15 beams,
    // more than the default 12.
    ShadowRig r(16);
    int at = 1;
    r.Block(at, at + row.runBefore - 1);
    at += row.runBefore;
    const int gapAt = at;
    // Gap beams carry the top bit, which makes them candidates for filling but not yet blocked.
    r.Block(gapAt, gapAt + row.gap - 1, kMarkOnly, 40);
    at += row.gap;
    if (row.runAfter) r.Block(at, at + row.runAfter - 1);
    at += row.runAfter;
    if (row.runAfter) ++at;  // an unblocked beam ends the run after the gap
    // Length and end flags change on a copy, while the beam statuses stay shared with the core,
    // which is where the result is read.
    ScanLine l = *r.straight;
    l.beamTotal = uint16_t(at);  // the line ends after the pattern
    l.endFlags = row.openEnd ? 0x80 : 0;
    r.c->BridgeShadowGaps(l);
    for (int i = gapAt; i < gapAt + row.gap; ++i)
      EXPECT_EQ(r.c->beamStatusFirst[i] >= kWeak, row.filled) << row.name << " beam " << i;
  }
  // Only beams with the top bit become blocked.
  ShadowRig r;
  r.Block(1, 3);
  r.Block(5, 7);
  r.c->BridgeShadowGaps(*r.straight);
  // Beam 4 started at 0 and sits between runs of 3, a gap that would be filled if marked. It gains
  // bit 30 alone and so stays below kWeak.
  EXPECT_EQ(r.c->beamStatusFirst[4], 0x40000000u);
}

TEST(T4Shadows, PseudoShadowsAtOpenEnds) {
  ShadowRig r;
  r.c->shadowWiden = 0;
  // The open-end flags are set on a copy, which also receives the Shadow list and count.
  ScanLine l = *r.straight;
  l.startFlags = 0x40;
  l.endFlags = 0x80;
  r.att[0] = 32;
  r.att[11] = 64;
  ASSERT_TRUE(r.c->ExtractLineShadows(l));
  ASSERT_EQ(l.shadowCount, 2);
  const LineShadow& start = l.firstShadow[0];
  EXPECT_EQ(start.flags, 0x50 | 1);
  EXPECT_EQ(start.beamCount, 0);
  EXPECT_EQ(start.firstBeam, l.beams);
  EXPECT_EQ(start.startA, 0);
  EXPECT_EQ(start.endA, 10) << "end moved by the first beam's attenuation";
  const LineShadow& end = l.firstShadow[1];
  EXPECT_EQ(end.flags, 0x90 | 1);
  EXPECT_EQ(end.firstBeam, nullptr);
  // The last beam's 64 gives 40 x 64 / 128 = 20, measured back from the line end at 480.
  EXPECT_EQ(end.startA, 480 - 20);
  EXPECT_EQ(end.endA, 480);
  // A run reaching the open end carries the flag and ends on the last beam.
  ShadowRig run;
  ScanLine l2 = *run.straight;
  l2.endFlags = 0x80;
  run.Block(9, 11);
  ASSERT_TRUE(run.c->ExtractLineShadows(l2));
  ASSERT_EQ(l2.shadowCount, 1);
  EXPECT_EQ(l2.firstShadow[0].flags, 0x80 | 0x10 | 1);
  // The full attenuation of beam 11 leaves the raw end at 480, and the widening adds 20 beyond the
  // line. The line's widen entries record that 20 for both end edges.
  EXPECT_EQ(l2.firstShadow[0].endA, 480 + 20);
  EXPECT_EQ(l2.widen[t4::kWidenEndA], 20);
  EXPECT_EQ(l2.widen[t4::kWidenEndB], 20);
  EXPECT_EQ(l2.widen[t4::kWidenStartA], 0);
}

// One beam serves both pseudo-shadows, so each takes half its attenuation: 40 x 32 >> 7 = 10. They
// cover 0 to 10 and 30 to 40; with the full 64 each would take 20 and they would meet.
TEST(T4Shadows, OneBeamLineWithBothOpenFlags) {
  ShadowRig r(1);
  ScanLine l = *r.straight;
  l.startFlags = 0x40;
  l.endFlags = 0x80;
  r.att[0] = 64;
  r.c->shadowWiden = 0;
  ASSERT_TRUE(r.c->ExtractLineShadows(l));
  ASSERT_EQ(l.shadowCount, 2);
  // The start pseudo-shadow closes with half the beam; the end one comes from the last beam.
  EXPECT_EQ(l.firstShadow[0].endA, 10);
  EXPECT_EQ(l.firstShadow[1].startA, 40 - 10);
  EXPECT_EQ(l.firstShadow[1].endA, 40);
}

TEST(T4Shadows, MirroredLineRunsEdgeABackward) {
  ShadowRig r;
  r.Block(5, 7, kStrongS, 128, 12);
  r.att[12 + 5] = 64;
  ScanLine l = *r.mirrored;
  EXPECT_EQ(l.startFlags, 0x40);
  // An open start over a clear first beam would add a pseudo-shadow, so the flags are cleared to
  // leave the run alone.
  l.startFlags = l.endFlags = 0;
  ASSERT_TRUE(r.c->ExtractLineShadowsMirrored(l));
  ASSERT_EQ(l.shadowCount, 1);
  const LineShadow& s = l.firstShadow[0];
  EXPECT_EQ(s.startA, 280 - 20 + 20) << "start A moved down by the light first beam, up by W";
  // The light first beam shifts both edges by 20 in the direction of travel, A from 280 to 260 and
  // B from 200 to 220; widening then moves each back by 20. At the end, widening lowers A and
  // raises B.
  EXPECT_EQ(s.startB, 220 - 20);
  EXPECT_EQ(s.endA, 160 - 20);
  EXPECT_EQ(s.endB, 320 + 20);
  EXPECT_EQ(s.flags, 0x10 | 10);
}

TEST(T4Shadows, ActiveListsByWeakCount) {
  Spec4 s;
  s.boardItems = {48};
  s.areaMaxY = 480;
  s.lines = {t4test::StraightLine(1, 1, 12, 40, 0, 0), t4test::StraightLine(1, 0, 12, 40, 0, 12),
             t4test::StraightLine(1, 2, 12, 40, 0, 24), t4test::StraightLine(2, 4, 12, 40, 0, 36)};
  Rig4 rig(BuildBlob4(s).bytes);
  ASSERT_EQ(rig.Create(), 0u);
  CTouchCoreT4* c = rig.Core();
  std::vector<uint8_t> att(48, 0);
  for (int i = 0; i < 48; ++i) c->beamStatusFirst[i] = 0;
  c->beamLevels = att.data();
  // Line 1: one weak Shadow; line 2: two; line 0 none; group 2 blocked to its end.
  for (int i : {14, 26, 30}) {
    c->beamStatusFirst[i] = kWeak;
    att[size_t(i)] = 128;
  }
  for (int i = 36; i < 48; ++i) c->beamStatusFirst[i] = kStrongS;
  c->ExtractShadows();
  ScanLine* l0 = c->scanLines1;
  ASSERT_EQ(c->shadowLines1, l0);
  ASSERT_EQ(l0->activeNext, l0->next->next);
  EXPECT_EQ(l0->activeNext->activeNext, l0->next);
  EXPECT_EQ(l0->next->activeNext, nullptr);
  EXPECT_EQ(c->shadowLines2, nullptr) << "a line blocked to its end stays out";
}

}  // namespace
}  // namespace nuvix
