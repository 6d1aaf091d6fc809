#pragma once
// The TouchZone list a variant builds from the CalRect entries of its DeviceConfigBlock.
#include <cstdint>

#include "touchcore/core_arena.h"
#include "touchcore/core_types.h"
#include "touchcore/shared/config_items.h"
#include "touchcore/shared/touch_zone.h"

namespace nuvix {

// Which check makes a CalRect entry count: its coefficient scale is taken and room is carved
// for its zone. A failed check marks the block's CalRects bad.
enum class CalRectCheck : uint8_t {
  kUsable,  // CalRectUsable: an entry whose axes cannot be mapped on the frame is bad
  kSizes,   // CalRectSizesValid: such an entry stays valid but gets no zone
};

// Builds a zone for each counted entry, newest first onto `zones`, all in one piece carved from
// the arena's configuration room; coefficientMin keeps the least scale of the counted entries
// (and gives the zones theirs). kArenaFull when the zones find no room, else kBadCalRect when
// an entry failed the check, else kOk.
CoreResult BuildCalRectZones(const ConfigBlockView& view, ZoneFrame frame, CalRectCheck check,
                             CoreArena& arena, uint16_t& coefficientMin, TouchZone*& zones);

}  // namespace nuvix
