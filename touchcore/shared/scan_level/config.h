#pragma once
// Builders of the configuration records of core types 1 and 2 (and, through ConfigureFromBlock,
// of core type 8).
#include <cstdint>

#include "touchcore/shared/config_items.h"
#include "touchcore/shared/configure_opening.h"
#include "touchcore/shared/scan_level/scan_level_base.h"
#include "touchcore/shared/touch_zone.h"

namespace nuvix::scan_level {

// The touch area, margin distance (the match distance), pitch and coefficient minimum the
// object's zones are scaled by.
ZoneFrame ZoneFrameOf(const ScanLevelBase& core);

// ButtonZone of one ButtonRect page of item 0x80; 0, 102, 103 or 104.
[[nodiscard]] CoreResult BuildButtonZone(ScanLevelBase& core, const uint8_t* page, uint32_t length);
// Chains the TouchRectArea records by left edge.
void SortTouchRectAreas(ScanLevelBase& core);

// Reads the checked DeviceConfigBlock into the object (after BeginConfigure). buildPage, when
// not null, builds each ButtonRect page of item 0x80.
using ButtonPageFn = CoreResult (*)(ScanLevelBase& core, const uint8_t* page, uint32_t length);
[[nodiscard]] CoreResult ConfigureFromBlock(ScanLevelBase& core, const ConfigBlockView& view,
                                            PitchUnits units, ButtonPageFn buildPage);

}  // namespace nuvix::scan_level
