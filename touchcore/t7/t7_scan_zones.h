#pragma once
// The scan-zone statistics of core type 7 in a form core type 6 shares: the stripe flags that
// one line's Shadows give the rows or columns of the zone grid, and the zone holds under the
// Tracks' predicted positions. The two core types differ in which line each group uses and in
// the hold a released Track leaves, which are parameters here.
#include <cstdint>

#include "touchcore/t7/t7_core.h"

namespace nuvix::t7 {

// Stripe flag values.
inline constexpr uint8_t kStripeCrossed = 1;       // an unreliable or used Shadow crosses it
inline constexpr uint8_t kStripeUnexplained = 15;  // a reliable Shadow no candidate uses
inline constexpr uint8_t kStripeNoLine = 31;       // no line of that direction was read

// One row or column of the grid: its range across the line and its flag byte.
struct ZoneStripe {
  int16_t lo, hi;
  uint8_t* flag;
};

// Walks the stripes in order together with the line's Shadows (in line order): the first
// Shadow whose end on either edge reaches the stripe decides; when it starts within the stripe
// the flag becomes 1 (unreliable or used) or 15; after a 1 the following Shadows that overlap
// the stripe are examined and the first reliable unused one sets 15. Flags are not cleared.
void MarkStripes(const Shadow* shadows, int shadowCount, ZoneStripe* stripes, int stripeCount);

// Holds of the zones (in descriptor order, y0 never decreasing) under a point: the walk skips
// zones already held and stops at the first zone below the point; a zone whose x range holds
// the point and that does not end above it gets hold 1.
void HoldZonesAt(ScanZone* zones, ScanZone* end, int32_t x, int32_t y);
// A released touch keeps the zones holding its point lit for `hold` milliseconds.
void HoldZonesReleased(ScanZone* zones, ScanZone* end, int32_t x, int32_t y, uint16_t hold);

// The rectangle of a zone's descriptor and its first mask word.
struct ZoneRect {
  int16_t x0, y0, x1, y1;
};
ZoneRect ZoneRectOf(const ScanZone& z);
uint32_t ZoneMaskWord(const ScanZone& z);

}  // namespace nuvix::t7
