// The fixed words of a core-type-9 scan line's strip: where its edges A and B start along the
// coordinate its Shadows do not set, and the inverses of the edges' lengths along it.
#pragma once

#include <cstdint>

#include "touchcore/t9/t9_core.h"

namespace nuvix::t9 {

struct LineEdges {
  int32_t baseA = 0, baseB = 0;
  double inverseA = 0, inverseB = 0;  // 0 for an edge of length 0 along that coordinate
  bool valid = false;                 // both lengths are non-zero

  LineEdges() = default;
  explicit LineEdges(const ScanLine& a) {
    const BeamStrip& w = *a.strip;
    const bool g1 = a.group == 0;
    // Edge A passes through the strip's point 1, edge B through its point 2.
    baseA = g1 ? w[BeamStrip::kA1y] : w[BeamStrip::kA1x];
    baseB = g1 ? w[BeamStrip::kB0y] : w[BeamStrip::kB0x];
    const int32_t denA = g1 ? w[BeamStrip::kDyA] : w[BeamStrip::kDxA];
    const int32_t denB = g1 ? w[BeamStrip::kDyB] : w[BeamStrip::kDxB];
    inverseA = denA == 0 ? 0.0 : 1.0 / double(denA);
    inverseB = denB == 0 ? 0.0 : 1.0 / double(denB);
    valid = denA != 0 && denB != 0;
  }
};

}  // namespace nuvix::t9
