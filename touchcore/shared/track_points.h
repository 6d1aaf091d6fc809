#pragma once
// The trajectory ring of a Track: the points a variant appends for CollectPoints to report.
#include <cstdint>

#include "touchcore/core_arena.h"
#include "touchcore/variant_table.h"

namespace nuvix {

// Appends (x, y) to a trajectory ring whose newest node is `newest` (null: no trajectory yet).
// A new ring starts as two nodes holding the same point (one when only one node is left).
// Returns false, and drops the point, when the arena has no node left.
bool AppendTrackPoint(CoreArena* arena, TrailNode*& newest, int16_t x, int16_t y);

}  // namespace nuvix
