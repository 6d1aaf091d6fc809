/*
 * Turns CalRect entries into linked zones in two passes. The first checks the entries and settles
 * the smallest coefficient scale; the second builds the zones, which need that final value and so
 * cannot be built earlier. A failed entry changes the result but does not stop the others from
 * getting zones.
 */
#include "touchcore/shared/calrect_zones.h"

#include <algorithm>
#include <new>

namespace nuvix {

CoreResult BuildCalRectZones(const ConfigBlockView& view, ZoneFrame frame, CalRectCheck check,
                             CoreArena& arena, uint16_t& coefficientMin, TouchZone*& zones) {
  using enum CoreResult;
  const uint8_t* cal = view.bytes + config_block::kHeader;
  auto entry = [&](int i) { return cal + config_block::kCalRectBytes * i; };
  CoreResult result = kOk;
  bool counted[32] = {};  // ReadConfigBlock holds the count to 32
  int count = 0;
  for (int i = 0; i < view.calCount; ++i) {
    const uint8_t* e = entry(i);
    if (!(check == CalRectCheck::kUsable ? CalRectUsable(e, frame) : CalRectSizesValid(e))) {
      result = kBadCalRect;
      continue;
    }
    counted[i] = true;
    ++count;
    // The caller's incoming value takes part in the minimum, so it must be initialised beforehand.
    coefficientMin = std::min(coefficientMin, CoefficientScale(e));
  }
  if (!count) return result;
  frame.coefficientMin = coefficientMin;
  auto* room = static_cast<TouchZone*>(arena.CarveConfig(sizeof(TouchZone) * size_t(count)));
  if (!room) return kArenaFull;
  int k = 0;
  for (int i = 0; i < view.calCount; ++i) {
    if (!counted[i]) continue;
    const uint8_t* e = entry(i);
    // An axis that scales to nothing on this frame would divide by zero when mapped.
    if (check == CalRectCheck::kSizes && !AxesUsable(frame, ReadAxes(e + calrect::kTouchX))) continue;
    // k advances only for zones built, so skipped entries leave their unused room at the end of
    // the piece.
    TouchZone* z = new (&room[k++]) TouchZone{};
    BuildTouchZone(*z, e, frame);
    z->next = zones;
    zones = z;
  }
  return result;
}

}  // namespace nuvix
