#include "sim/scene/core_families.h"

#include <cmath>
#include <string>
#include <vector>

#include "sim/ksp/core_family.h"
#include "sim/ksp/ksp_profile_text.h"

namespace nuvix::sim {

namespace {

// Frames that step their beams BeamPitch + BeamWidth (core type 3): a width of a few device
// units.
constexpr uint8_t kStepBeamWidth = 4;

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
  const CoreFamily* core = FindCoreFamily(p.coreType);
  if (core && core->beamsStepWidth) p.beamWidth = kStepBeamWidth;
  return p;
}

KspProfile LargeFrameProfile(uint8_t coreType) {
  const CoreFamily* core = FindCoreFamily(coreType);
  const LargeFrameShape shape = core ? core->largeFrame : LargeFrameShape{};
  if (shape.profile) {
    KspProfile p;
    std::string err;
    if (LoadKspProfile(shape.profile, &p, &err)) return p;
  }
  KspProfile p;
  p.coreType = coreType;
  p.edges = 4;
  p.xNodes = shape.xNodes;
  p.yNodes = shape.yNodes;
  p.boardNodes = shape.boardNodes;
  if (core && core->beamsStepWidth) p.beamWidth = kStepBeamWidth;
  p.lines.clear();
  for (uint8_t g = 1; g <= 2; ++g) {
    const double across = g == 1 ? p.yNodes : p.xNodes;
    p.lines.push_back({g, 0, 0});
    for (int i = 0; i < shape.slantCount; ++i) {
      const LargeFrameSlant& s = shape.slants[i];
      const int16_t off = int16_t(std::lround(std::tan(s.degrees * M_PI / 180) * across));
      p.lines.push_back({g, off, s.level});
      if (s.bothWays) p.lines.push_back({g, int16_t(-off), s.level});
    }
  }
  return p;
}

}  // namespace nuvix::sim
