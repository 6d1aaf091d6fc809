#include "sim/scene/core_families.h"

#include <cmath>
#include <string>
#include <vector>

#include "sim/ksp/core_family.h"
#include "sim/ksp/ksp_profile_text.h"

namespace nuvix::sim {

namespace {

// Core type 3's frames step their beams BeamPitch + BeamWidth: a width of a few device units.
constexpr uint8_t kT3BeamWidth = 4;

constexpr uint32_t kTwelveFeatures = kYieldsPoints | kScanLevels | kZoneRequests;

// Core type 8 always asks for a full scan. It confirms a touch only where lines of both axis
// groups cross (never a lone point of one group): four edges only.
constexpr FrameFamily kFamilies[] = {
    {"type1_4edge", 1, 4, kTwelveFeatures},
    {"type2_4edge", 2, 4, kTwelveFeatures},
    {"type1_3edge", 1, 3, kTwelveFeatures},
    {"type2_2edge", 2, 2, kTwelveFeatures},
    {"type8_4edge", 8, 4, kYieldsPoints},
    {"type5_4edge", 5, 4, kYieldsPoints},
    {"type5_4edge_large", 5, 4, kYieldsPoints | kLargeFrame},
    {"type3_4edge", 3, 4, kYieldsPoints},
    {"type3_4edge_large", 3, 4, kYieldsPoints | kLargeFrame},
    {"type4_4edge", 4, 4, kYieldsPoints | kZoneRequests},
    {"type4_3edge", 4, 3, kYieldsPoints | kZoneRequests},
    {"type4_2edge", 4, 2, kYieldsPoints | kZoneRequests},
    {"type4_4edge_large", 4, 4, kYieldsPoints | kZoneRequests | kLargeFrame},
    {"type7_4edge", 7, 4, kTwelveFeatures},
    // Without lines of group 2 every row counts as unread, so core type 7 asks for every zone.
    {"type7_3edge", 7, 3, kYieldsPoints | kScanLevels},
    {"type7_2edge", 7, 2, kYieldsPoints | kScanLevels},
    {"type6_4edge", 6, 4, kYieldsPoints | kZoneRequests | kFullScanStart},
    {"type6_3edge", 6, 3, kYieldsPoints | kZoneRequests | kFullScanStart},
    {"type6_2edge", 6, 2, kYieldsPoints | kZoneRequests | kFullScanStart},
    {"type6_4edge_large", 6, 4, kYieldsPoints | kZoneRequests | kFullScanStart | kLargeFrame},
    {"type9_4edge", 9, 4, kYieldsPoints},
    {"type9_3edge", 9, 3, kYieldsPoints},
    {"type9_2edge", 9, 2, kYieldsPoints},
};

}  // namespace

std::span<const FrameFamily> FrameFamilies() { return kFamilies; }

std::vector<FrameFamily> FamiliesWith(uint32_t with) {
  std::vector<FrameFamily> out;
  for (const FrameFamily& f : kFamilies)
    if (f.Has(with)) out.push_back(f);
  return out;
}

KspProfile FamilyProfile(const FrameFamily& family) {
  if (family.Has(kLargeFrame)) return LargeFrameProfile(family.coreType);
  KspProfile p;
  p.coreType = family.coreType;
  p.edges = family.edges;
  if (p.coreType == 3) p.beamWidth = kT3BeamWidth;
  return p;
}

KspProfile LargeFrameProfile(uint8_t coreType) {
  // Core type 9 puts one board of at most 255 elements on an edge, core type 7 has lines of
  // three classes and lines with extra beams: their own large profiles.
  if (coreType == 9 || coreType == 7) {
    KspProfile p;
    std::string err;
    if (LoadKspProfile(coreType == 9 ? "t9-large" : "t7-large", &p, &err)) return p;
  }
  // Core type 1 on boards of 32 nodes; the others name at most 16 boards, so they take the
  // largest boards their addresses reach, and core type 2, whose boards hold 64 nodes, a
  // smaller frame with lines at two more angles.
  struct Slant {
    double degrees;
    uint8_t level;
  };
  const bool few = coreType == 2;
  KspProfile p;
  p.coreType = coreType;
  p.edges = 4;
  p.xNodes = few ? 272 : 380;
  p.yNodes = few ? 153 : 214;
  if (coreType == 3) p.beamWidth = kT3BeamWidth;
  if (coreType == 5 || coreType == 3) {
    // Its entries name 8 boards of up to 255 nodes, and no corner lines add beams.
    p.xNodes = 420;
    p.yNodes = 240;
  }
  if (coreType != 1)
    if (const CoreFamily* family = FindCoreFamily(coreType)) p.boardNodes = family->maxBoardNodes;
  // Core type 4 names at most 16 boards of the long-form layout's largest size, 5 on each
  // x edge and 3 on each y edge.
  if (coreType == 4) {
    p.boardNodes = 96;
    p.xNodes = 480;
    p.yNodes = 288;
  }
  // Core type 6 takes the long-form layout's largest boards of 96 nodes as well.
  if (coreType == 6) p.boardNodes = 96;
  std::vector<Slant> slants = {{25.0, 1}, {12.0, 2}};
  // Core type 3 crosses the first three lines of each group in table order: the frame lists
  // its shallow slants, which span the whole area, before the steep ones.
  if (coreType == 3) slants = {{12.0, 2}, {25.0, 1}};
  if (few) slants.push_back({6.0, 2});
  // Core type 6 has four lines a group (a request bit each): straight, both ways at about 12
  // degrees and one way at about 6, on a frame of 420 by 240 nodes.
  const bool fourLines = coreType == 6;
  if (fourLines) {
    p.xNodes = 420;
    p.yNodes = 240;
    slants = {{12.0, 1}, {6.0, 2}};
  }
  p.lines.clear();
  for (uint8_t g = 1; g <= 2; ++g) {
    const double across = g == 1 ? p.yNodes : p.xNodes;
    p.lines.push_back({g, 0, 0});
    for (const Slant& s : slants) {
      const int16_t off = int16_t(std::lround(std::tan(s.degrees * M_PI / 180) * across));
      p.lines.push_back({g, off, s.level});
      // Core type 4 reads at most four lines a group: the last slant goes one way only.
      if (coreType == 4 && &s == &slants.back()) continue;
      if (!fourLines || s.degrees > 10) p.lines.push_back({g, int16_t(-off), s.level});
    }
  }
  return p;
}

}  // namespace nuvix::sim
