// Shadows of core type 7: runs of blocked beams along the scanned lines, their edges, widening
// and the chain of lines.
#include <gtest/gtest.h>

#include "touchcore/tests/t7_support.h"

namespace nuvix {
namespace {

using t7::ScanLine;
using t7::Shadow;
using t7test::Generate;
using t7test::Rig7;

constexpr uint32_t kBlockedWord = 0xC0000064u;  // blocked, baseline 100

struct Frame7 {
  Rig7 rig{Generate("t7-4edge").blob};
  uint32_t created = rig.Create();
  CTouchCoreT7& c = *rig.Core();
  std::vector<uint8_t> att;

  Frame7() {
    att.assign(c.beamCount, 0);
    c.levels = att.data();
    Clear();
    c.shadowGrow = 0;
    c.shadowGrowBase = 0;
    c.sensitivity = 64;
  }
  void Clear() {
    for (uint16_t i = 0; i < c.beamCount; ++i) c.beamStatus[i] = 100;
    std::fill(att.begin(), att.end(), 0);
  }
  static int Beam(const ScanLine& l, int k) { return LoadU16(l.firstBeam + 2 * k) & 0x3FFF; }
  void Block(const ScanLine& l, int from, int to, uint32_t word = kBlockedWord) {
    for (int k = from; k <= to; ++k) {
      c.beamStatus[Beam(l, k)] = word;
      att[Beam(l, k)] = 128;
    }
  }
  void Light(const ScanLine& l, int k, uint8_t attenuation) { att[Beam(l, k)] = attenuation; }
  ScanLine* Find(bool group1, uint8_t kind, uint8_t flags = 0) {
    for (ScanLine* l = group1 ? c.group1Lines : c.group2Lines; l; l = l->nextInGroup)
      if (l->kind == kind && l->lineFlags == flags) return l;
    return nullptr;
  }
  int Step(const ScanLine& l) const { return l.advance + l.widthPart; }
  bool Chained(const ScanLine* l) const {
    for (const ScanLine* a = c.activeLines; a; a = a->nextActive)
      if (a == l) return true;
    return false;
  }
};

TEST(T7Shadows, TwoRunsAroundALitBeamOnAStraightLine) {
  Frame7 f;
  ASSERT_EQ(f.created, 0u);
  ScanLine* l = f.Find(true, 1);
  ASSERT_NE(l, nullptr);
  f.Block(*l, 10, 12);
  f.Light(*l, 13, 40);  // clear, attenuation 40: 20 to each neighbour's edge
  f.Block(*l, 14, 16);
  f.c.ExtractShadows();
  ASSERT_EQ(l->shadowCount, 2);
  const int s = f.Step(*l), s1 = l->start1;
  const Shadow& a = l->firstShadow[0];
  const Shadow& b = l->firstShadow[1];
  EXPECT_EQ(a.start, s1 + 10 * s);
  EXPECT_EQ(a.end, s1 + 13 * s + s * 20 / 128);
  EXPECT_EQ(b.start, s1 + 14 * s - s * 20 / 128);
  EXPECT_EQ(b.end, s1 + 17 * s);
  EXPECT_EQ(a.beamCount, 3);
  EXPECT_EQ(a.flags, 1);
  EXPECT_EQ(a.farStart - a.start, l->start2 - l->start1);
  EXPECT_EQ(l->lastShadow, &l->firstShadow[1]);
  EXPECT_TRUE(f.Chained(l));
  EXPECT_EQ(f.c.activeLines, l);

  // Beams blocked while re-adapting make the run unreliable.
  f.Clear();
  f.Block(*l, 10, 11, 0xE0000064u);
  f.Block(*l, 12, 12);
  f.c.ExtractShadows();
  ASSERT_EQ(l->shadowCount, 1);
  EXPECT_EQ(l->firstShadow->flags, 1 | 0x10);

  // Blocked from end to end: no Shadow, not chained.
  f.Clear();
  f.Block(*l, 0, int(l->positionCount) - 1);
  f.c.ExtractShadows();
  EXPECT_EQ(l->shadowCount, 0);
  EXPECT_EQ(l->firstShadow, nullptr);
  EXPECT_FALSE(f.Chained(l));
}

TEST(T7Shadows, RunsAgainstUnlitBeamsAreUnreliable) {
  // A beam the frame did not light reads as clear, but a run ending at it may go on beyond:
  // its Shadow is unreliable, its edges placed as beside a clear beam.
  for (uint8_t kind : {uint8_t(1), uint8_t(10)}) {
    SCOPED_TRACE(int(kind));
    Frame7 f;
    ScanLine* l = f.Find(true, kind);
    ASSERT_NE(l, nullptr);
    ASSERT_GE(l->positionCount, 8);
    auto run = [&](int unlit) {
      f.Clear();
      f.Block(*l, 2, 4);
      if (unlit >= 0) f.Light(*l, unlit, t7::kUnlitBeam);
      f.c.ExtractShadows();
      for (int k = 0; k < l->shadowCount; ++k)
        if (!(l->firstShadow[k].flags & 0xC0)) return l->firstShadow[k];
      return Shadow{};
    };
    const Shadow lit = run(-1);
    ASSERT_EQ(lit.beamCount, 3);
    EXPECT_EQ(lit.flags & 0x10, 0);
    for (int unlit : {1, 5}) {
      const Shadow s = run(unlit);
      EXPECT_EQ(s.flags, lit.flags | 0x10) << unlit;
      EXPECT_EQ(s.start, lit.start) << unlit;
      EXPECT_EQ(s.end, lit.end) << unlit;
    }
    // An unlit beam farther off changes nothing.
    EXPECT_EQ(run(7).flags, lit.flags);
  }
}

TEST(T7Shadows, CornerLinesJoinAcrossAWeakGapBeam) {
  Frame7 f;
  ScanLine* l = f.Find(true, 10);
  ASSERT_NE(l, nullptr);
  ASSERT_GE(l->positionCount, 6);
  f.Block(*l, 1, 1);
  f.Light(*l, 2, 40);  // at least half the sensitivity: one Shadow
  f.Block(*l, 3, 3);
  f.c.ExtractShadows();
  // Runs of beams, besides the boundary Shadows of the line's open ends.
  auto runs = [&] {
    int n = 0;
    for (int k = 0; k < l->shadowCount; ++k)
      if (!(l->firstShadow[k].flags & 0xC0)) ++n;
    return n;
  };
  EXPECT_EQ(runs(), 1);
  // The near coordinate runs backwards from start1; the far one mirrors it.
  const Shadow* run = nullptr;
  for (int k = 0; k < l->shadowCount; ++k)
    if (l->firstShadow[k].beamCount == 3) run = &l->firstShadow[k];
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->start, l->start1 - 1 * f.Step(*l));
  EXPECT_EQ(run->farStart, l->start1 + l->start2 - run->start);
  // Below half the sensitivity the runs stay apart.
  f.Light(*l, 2, 20);
  f.c.ExtractShadows();
  EXPECT_EQ(runs(), 2);
}

TEST(T7Shadows, WideningStopsAtAQuarterOfTheGap) {
  Frame7 f;
  ScanLine* l = f.Find(true, 1);
  const int s = f.Step(*l), s1 = l->start1;
  f.c.shadowGrow = 5;
  f.c.shadowGrowBase = int16_t(s + 6);  // a one-beam Shadow is 6 short: 5 + 3
  f.Block(*l, 10, 10);
  f.c.ExtractShadows();
  ASSERT_EQ(l->shadowCount, 1);
  EXPECT_EQ(l->firstShadow->start, s1 + 10 * s - 8);
  EXPECT_EQ(l->firstShadow->end, s1 + 11 * s + 8);
  // A neighbour 14 units away (the gap beam's 100 split 50/50) limits it to 14 / 4 = 3.
  f.Block(*l, 12, 12);
  f.Light(*l, 11, 100);
  f.c.ExtractShadows();
  ASSERT_EQ(l->shadowCount, 2);
  EXPECT_EQ(l->firstShadow[0].end, s1 + 11 * s + s * 50 / 128 + 3);
  EXPECT_EQ(l->firstShadow[0].start, s1 + 10 * s - 3);
  EXPECT_EQ(l->firstShadow[1].start, s1 + 12 * s - s * 50 / 128 - 3);
}

TEST(T7Shadows, UnscannedClassesKeepNoShadowsAndStayOutOfTheChain) {
  Frame7 f;
  // The lines with extra beams are of class 2.
  ScanLine* multi = f.Find(true, 2, 0x02);
  ASSERT_NE(multi, nullptr);
  ASSERT_EQ(multi->classBits, 0x40000000u);
  f.Block(*multi, 4, 5);  // one position: its word and its extra beam
  f.c.ExtractShadows();
  // Between its open ends' boundary Shadows, one run: the position's weight is 2.
  ASSERT_EQ(multi->shadowCount, 3);
  EXPECT_EQ(multi->firstShadow[0].flags & 0x40, 0x40);
  EXPECT_EQ(multi->firstShadow[1].beamCount, 2);
  EXPECT_EQ(multi->firstShadow[1].flags, 2);
  EXPECT_EQ(multi->firstShadow[2].flags & 0x80, 0x80);
  EXPECT_TRUE(f.Chained(multi));
  f.c.frameScanMode = 0x20000000u;
  f.c.ExtractShadows();
  EXPECT_EQ(multi->shadowCount, 0);
  EXPECT_EQ(multi->firstShadow, nullptr);
  EXPECT_FALSE(f.Chained(multi));
}

TEST(T7Shadows, LinesOfBothGroupsAlternateInTheChain) {
  Frame7 f;
  ScanLine* g1 = f.Find(true, 1);
  ScanLine* g1b = f.Find(true, 2);
  ScanLine* g2 = f.Find(false, 4);
  ASSERT_TRUE(g1 && g1b && g2);
  f.Block(*g1, 5, 6);
  f.Block(*g1b, 5, 6);
  f.Block(*g2, 5, 6);
  f.c.ExtractShadows();
  ASSERT_EQ(f.c.activeLines, g1);
  EXPECT_EQ(g1->nextActive, g2);
  EXPECT_EQ(g2->nextActive, g1b);
  // Lines with open ends have their boundary Shadows and join the chain too.
  int groups[2] = {0, 0};
  for (const ScanLine* a = f.c.activeLines; a; a = a->nextActive) {
    bool inGroup1 = false;
    for (const ScanLine* m = f.c.group1Lines; m; m = m->nextInGroup) inGroup1 = inGroup1 || m == a;
    ++groups[inGroup1 ? 0 : 1];
  }
  EXPECT_EQ(f.c.chainedGroup1, groups[0]);
  EXPECT_EQ(f.c.chainedGroup2, groups[1]);
  // Every frame starts from the same low mark: the arena does not grow frame by frame.
  uint8_t* low = f.c.arena->lowNext;
  for (int i = 0; i < 5; ++i) f.c.ExtractShadows();
  EXPECT_EQ(f.c.arena->lowNext, low);
}

}  // namespace
}  // namespace nuvix
