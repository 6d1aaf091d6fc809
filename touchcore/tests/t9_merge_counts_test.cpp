// A candidate merged into a better supported one hands it the Shadows it held: a Shadow's use
// count must stay the number of candidates holding it, or the ghost score takes a Shadow two
// candidates hold for one candidate's own and keeps a ghost. Five fingers in a row on frames
// of one axis group merge several candidates in their first frame.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "touchcore/tests/t9_rendered.h"

namespace nuvix {
namespace {

using namespace nuvix::sim;

// Candidates whose ring holds two Shadows of one line: only a merge gives a candidate those.
int MergedRings(const CTouchCoreT9& c) {
  std::map<const t9::Shadow*, const t9::ScanLine*> lineOf;
  for (const t9::ScanLine* a = c.activeLines; a; a = a->nextActive)
    for (uint16_t i = 0; i < a->shadowCount; ++i) lineOf[&a->firstShadow[i]] = a;
  int n = 0;
  for (const t9::Candidate* k = c.candidates; k; k = k->next) {
    std::map<const t9::ScanLine*, int> perLine;
    bool twice = false;
    if (const t9::ShadowRef* r = k->ring) {
      const t9::ShadowRef* m = r;
      do {
        twice = twice || ++perLine[lineOf[m->shadow]] > 1;
        m = m->next;
      } while (m != r);
    }
    n += twice;
  }
  return n;
}

// For each Shadow of the frame whose count differs from the rings holding it: a description.
std::string MiscountedShadows(const CTouchCoreT9& c) {
  std::map<const t9::Shadow*, int> holders;
  for (const t9::Candidate* k = c.candidates; k; k = k->next) {
    if (const t9::ShadowRef* r = k->ring) {
      const t9::ShadowRef* n = r;
      do {
        ++holders[n->shadow];
        n = n->next;
      } while (n != r);
    }
  }
  std::string out;
  int index = 0;
  for (const t9::ScanLine* a = c.activeLines; a; a = a->nextActive) {
    for (uint16_t i = 0; i < a->shadowCount; ++i, ++index) {
      const t9::Shadow& s = a->firstShadow[i];
      const int held = holders.count(&s) ? holders[&s] : 0;
      if (s.useCount != held)
        out += " shadow " + std::to_string(index) + " counts " + std::to_string(s.useCount) + " held by " +
               std::to_string(held);
    }
  }
  return out;
}

TEST(T9MergeCounts, UseCountsFollowTheRingsThroughMergesAndGhostRemoval) {
  for (const char* profile : {"t9-3edge", "t9-2edge", "t9-4edge"}) {
    SCOPED_TRACE(profile);
    CoreSceneDriver driver;
    ASSERT_TRUE(t9test::LoadRendered(profile, std::string(*BuiltinSceneText("fingers")), &driver));
    CTouchCoreT9* core = driver.CoreAs<CTouchCoreT9>();
    const uint32_t warm = driver.Player().WarmupFrames();
    int merged = 0;
    for (uint32_t f = 0; f < warm + 12; ++f) {
      ASSERT_TRUE(driver.Feed()) << f;
      driver.Step();
      if (f < warm) continue;
      // The frame's stages again, up to the point list, on the frame the core just read.
      CTouchCoreT9& c = *core;
      t9test::RebuildCandidates(c);
      c.ComputeDirections();
      merged += MergedRings(c);
      EXPECT_EQ(MiscountedShadows(c), "") << "frame " << f << " after the directions";
      c.BuildPointList();
      EXPECT_EQ(MiscountedShadows(c), "") << "frame " << f << " after the point list";
      t9test::DropCandidates(c);
    }
    if (std::string(profile) != "t9-4edge") {
      EXPECT_GT(merged, 0) << "no candidate was merged";
    }
  }
}

}  // namespace
}  // namespace nuvix
