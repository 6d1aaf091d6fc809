#pragma once
// Helpers of core type 5 that core type 8 uses as they are: the scaling of a touch rectangle
// into device units and the append of a trajectory point.
#include <cstdint>

#include "touchcore/core_arena.h"
#include "touchcore/t12/t12_records.h"
#include "touchcore/variant_table.h"

namespace nuvix {

// The touch-area placement a variant scales configuration coordinates 0..0x7FFF into.
struct TouchRectFrame {
  int16_t originX = 0, originY = 0;
  int16_t extentX = 0, extentY = 0;
};

// Fills a TouchRectArea from a 9-byte TouchRect entry (left, right, top, bottom i16,
// MaxContacts): each edge x extent / 0x7FFF + origin, truncated toward zero. The index byte is
// left to the caller; the live count and the zero word are cleared.
void ScaleTouchRect(t12::TouchRectArea& record, const uint8_t* entry, const TouchRectFrame& frame);

// Appends (x, y) to a trajectory ring whose newest node is `newest` (null: no trajectory yet).
// A new ring starts as two nodes holding the same point (one when only one node is left).
// Returns false, and drops the point, when the arena has no node left.
bool AppendTrackPoint(CoreArena* arena, TrailNode*& newest, int16_t x, int16_t y);

}  // namespace nuvix
