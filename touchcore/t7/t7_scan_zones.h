#pragma once
// Core type 7's side of the shared scan-zone walks (touchcore/shared/scan_zone_marks.h): what
// the band walk reads of its Shadows and which line it reads.
#include <cstdint>

#include "touchcore/shared/scan_zone_marks.h"
#include "touchcore/t7/t7_core.h"

namespace nuvix::t7 {

// A Shadow is explained when it is unreliable or a candidate uses it.
inline ZoneShadow ZoneFactsOf(const Shadow& s) {
  return {s.start, s.farStart, s.end, s.farEnd, (s.flags & kShadowUnreliable) != 0 || s.useCount > 0};
}

// Flags of `bands` bands from the Shadows of `line`; a null line (none, or not scanned this
// frame) marks every band unread.
template <class BandRange>
void MarkLineBands(uint8_t* flags, int bands, BandRange band, const ScanLine* line) {
  const int count = !line ? -1 : line->lastShadow ? int(line->shadowCount) : 0;
  MarkZoneBands(flags, bands, band, count, [line](int k) { return ZoneFactsOf(line->firstShadow[k]); });
}

}  // namespace nuvix::t7
