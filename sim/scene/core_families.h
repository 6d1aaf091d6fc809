#pragma once
// The frame families every core type is tried on: a core type and an edge count, with the
// features its core shows through the touch system. Acceptance tests register each check
// for every family that has the features it needs, and the frame benchmark runs every core
// type; a new core type joins both by adding its rows here.
#include <cstdint>
#include <span>
#include <vector>

#include "sim/ksp/ksp_generator.h"

namespace nuvix::sim {

enum FamilyFeature : uint32_t {
  kYieldsPoints = 1u << 0,   // CollectPoints hands out the core's touches
  kScanLevels = 1u << 1,     // the core picks the scan level of the next frame
  kZoneRequests = 1u << 2,   // the core asks for the zones it watches rather than a full scan
  kLargeFrame = 1u << 3,     // the family's frame is LargeFrameProfile's (about 2,500 beams)
  kFullScanStart = 1u << 4,  // full scans for 3 s after a start: scenes warm up past them
};

struct FrameFamily {
  const char* name;  // "type<N>_<E>edge"
  uint8_t coreType;
  uint8_t edges;
  uint32_t features;

  bool Has(uint32_t wanted) const { return (features & wanted) == wanted; }
};

// Every family, core types in order.
std::span<const FrameFamily> FrameFamilies();
// The families that have every feature of `with`.
std::vector<FrameFamily> FamiliesWith(uint32_t with);
// The family's frame at the generator's default size.
KspProfile FamilyProfile(const FrameFamily& family);
// A four-edge frame of a core type with about 2,500 beams, by the family's large-frame shape
// (sim/ksp/core_family.*): mostly straight lines at level 0, about 25 degrees at level 1 and
// about 12 degrees at level 2 in both axis groups. Core types 9 and 7 take their built-in
// profiles "t9-large" and "t7-large".
KspProfile LargeFrameProfile(uint8_t coreType);

}  // namespace nuvix::sim
