#pragma once
// Builders of the configuration records of core types 1 and 2 (and, through ConfigureFromBlock,
// of core type 8).
#include <cstdint>

#include "touchcore/t12/t12_core.h"

namespace nuvix::t12 {

// The six axis words of a CalRect entry or a ButtonRect page: origin, horizontal vector,
// vertical vector (frame units 0..0x7FFF).
struct AxisInput {
  int16_t x, y, hdx, hdy, vdx, vdy;
};
AxisInput ReadAxes(const uint8_t* six);
// False when either axis scales to a length whose half is 0 on this frame's touch area.
bool AxesUsable(const T12Base& core, AxisInput axes);

// TouchZone of a valid CalRect entry (coefficient minimum already known).
void BuildTouchZone(TouchZone& zone, const uint8_t* calRect, const T12Base& core);
// ButtonZone of one ButtonRect page of item 0x80; 0, 102, 103 or 104.
uint32_t BuildButtonZone(CTouchCoreT12& core, const uint8_t* page, uint32_t length);
// Chains the TouchRectArea records by left edge.
void SortTouchRectAreas(T12Base& core);

// Reads the handle's DeviceConfigBlock into the object (after its Reset). buildPage, when not
// null, builds each ButtonRect page of item 0x80.
using ButtonPageFn = uint32_t (*)(T12Base& core, const uint8_t* page, uint32_t length);
uint32_t ConfigureFromBlock(T12Base& core, CoreHandle* handle, ButtonPageFn buildPage);

}  // namespace nuvix::t12
