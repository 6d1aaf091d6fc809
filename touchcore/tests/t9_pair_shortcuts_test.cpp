// The candidate stage of core type 9 leaves out pairs whose candidates would all be removed as
// they are inserted. On rendered frames with many discs, standing and moving, the list it builds
// must equal the one of forming and refining every allowed pair in full: every candidate's
// counts, area, polygon and ring, in order, and every Shadow's use count; and so must the list
// built again on the same Shadows, which reads the settled pairs' refinements back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "touchcore/t9/t9_flat_memo.h"
#include "touchcore/tests/t9_rendered.h"

namespace nuvix {
namespace {

using namespace nuvix::sim;

// One candidate as numbers: evidence, counts, area, polygon vertices, ring Shadows (by their
// place among the frame's Shadow records).
using Described = std::vector<int64_t>;

std::vector<Described> BuildAndDescribe(CTouchCoreT9& c, bool shortcuts) {
  c.pairShortcuts = shortcuts;
  t9test::RebuildCandidates(c);
  const t9::Shadow* base = nullptr;
  for (const t9::ScanLine* a = c.activeLines; a; a = a->nextActive)
    if (a->shadowCount && (!base || a->firstShadow < base)) base = a->firstShadow;
  std::vector<Described> out;
  for (const t9::Candidate* k = c.candidates; k; k = k->next) {
    Described d{k->evidence, k->weakCount, k->exclusiveCount, k->matchCount, k->area};
    if (const StripPolygon* p = k->polygon) {
      d.insert(d.end(), {p->minX, p->minY, p->maxX, p->maxY});
      if (const VertexNode* r = p->ring) {
        const VertexNode* v = r;
        do {
          d.insert(d.end(), {v->x, v->y});
          v = v->next;
        } while (v != r);
      }
    }
    d.push_back(-1);
    if (const t9::ShadowRef* r = k->ring) {
      const t9::ShadowRef* n = r;
      do {
        d.push_back(n->shadow - base);
        n = n->next;
      } while (n != r);
    }
    out.push_back(d);
  }
  Described uses{-2};
  for (const t9::ScanLine* a = c.activeLines; a; a = a->nextActive)
    for (uint16_t i = 0; i < a->shadowCount; ++i) uses.push_back(a->firstShadow[i].useCount);
  out.push_back(uses);
  t9test::DropCandidates(c);
  c.pairShortcuts = true;
  return out;
}

// n discs on a grid of up to 5 x 4 cells; moving ones zig-zag across their cell.
std::string Discs(int n, bool moving, int frames) {
  std::string s = "scene warmup=200 ambient=180 spread=30 seed=11\n";
  for (int i = 0; i < n; ++i) {
    const double u = 0.12 + 0.76 * (i % 5) / 4.0, v = 0.15 + 0.7 * (i / 5) / 3.0;
    if (!moving) {
      s += "hold at=0 len=" + std::to_string(frames) + " r=4 x=" + std::to_string(u) +
           " y=" + std::to_string(v) + "\n";
      continue;
    }
    s += "drag at=0 len=" + std::to_string(frames) + " r=4 path=";
    for (int k = 0; k <= 8; ++k) {
      if (k) s += ";";
      s += std::to_string(u + (k % 2 ? 0.05 : -0.05)) + "," + std::to_string(v + 0.002 * k);
    }
    s += "\n";
  }
  return s;
}

// A stylus tip writing above a row of held fingers: a line or two miss the tip, so the list
// holds a candidate with misses whose Shadows the other pairs may take.
std::string TipOverFingers(int fingers, double row, int frames) {
  std::string s = "scene warmup=200 ambient=180 spread=30 seed=11\n";
  for (int i = 0; i < fingers; ++i)
    s += "hold at=0 len=" + std::to_string(frames) +
         " r=4 x=" + std::to_string(0.3 + 0.4 * i / (fingers - 1)) + " y=" + std::to_string(row) + "\n";
  s += "drag at=0 len=" + std::to_string(frames) + " r=1.5 path=0.2,0.6;0.3,0.8;0.4,0.6;0.5,0.8;0.6,0.6\n";
  return s;
}

TEST(T9PairShortcuts, LeaveTheListAsRefiningEveryPairInFull) {
  struct Case {
    const char* profile;
    int discs;
    bool moving;
    int frames;              // compared after the warm-up
    int tipOverFingers = 0;  // instead of discs: a tip above this many held fingers
  };
  const Case cases[] = {
      {"t9-4edge", 6, false, 12},  {"t9-4edge", 8, true, 30},    {"t9-3edge", 5, true, 20},
      {"t9-2edge", 4, true, 20},   {"t9-large", 10, false, 4},   {"t9-large", 10, true, 6},
      {"t9-large", 0, true, 8, 5}, {"t9-4edge", 0, true, 20, 3},
  };
  int readBack = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.profile) + " discs " + std::to_string(k.discs) +
                 (k.moving ? " moving" : " still") + " tip over " + std::to_string(k.tipOverFingers));
    CoreSceneDriver driver;
    const std::string scene = k.tipOverFingers ? TipOverFingers(k.tipOverFingers, 0.933, k.frames + 50)
                                               : Discs(k.discs, k.moving, k.frames + 50);
    ASSERT_TRUE(t9test::LoadRendered(k.profile, scene, &driver));
    CTouchCoreT9* core = driver.CoreAs<CTouchCoreT9>();
    // Refining every pair in full spends about twice the work of the shortcuts, and several
    // times that beside a candidate with misses.
    core->candidateWork = 8 * t9::kCandidateWork;
    const uint32_t warm = driver.Player().WarmupFrames();
    int compared = 0;
    for (uint32_t f = 0; f < warm + uint32_t(k.frames); ++f) {
      ASSERT_TRUE(driver.Feed()) << f;
      driver.Step();
      if (f < warm) continue;
      const std::vector<Described> full = BuildAndDescribe(*core, false);
      const std::vector<Described> shortcut = BuildAndDescribe(*core, true);
      ASSERT_EQ(full, shortcut) << "frame " << f;
      // Built again on the same Shadows, the settled pairs' refinements are read back.
      ASSERT_NE(core->flatMemo, nullptr);
      ASSERT_EQ(BuildAndDescribe(*core, true), shortcut) << "frame " << f;
      readBack += core->flatMemo->ReadBack();
      // Some frames hold the discs' candidates, not only the untouched list.
      if (full.size() > 1) ++compared;
    }
    EXPECT_EQ(compared, k.frames);
    EXPECT_EQ(core->workCapped, 0u);
  }
  EXPECT_GT(readBack, 0);
}

}  // namespace
}  // namespace nuvix
