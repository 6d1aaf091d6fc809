#pragma once
// The interfaces of the touch core that this variant stands on, gathered in one place.
#include <cstddef>
#include <cstdint>

#include "touchcore/core_arena.h"
#include "touchcore/core_types.h"
#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/variant_table.h"

namespace nuvix {

// Word i (0..13) of a BeamStrip: A0 x/y, A1 x/y, B0 x/y, B1 x/y, extent low/high, dxA, dyA,
// dxB, dyB.
inline int16_t& StripWord(BeamStrip& strip, int i) { return strip[i]; }
inline StripContext* CarveStripContext(CoreArena* arena) { return CreateStripContext(arena); }

}  // namespace nuvix
