/*
 * Turns Shadows into flags on stripes and places into holds on zones. The stripe walk writes only
 * flags that a Shadow touches; both hold walks read their rectangles from the zone descriptors and
 * only ever raise a hold.
 */
#include "touchcore/t7/t7_scan_zones.h"

#include <algorithm>

#include "common/le_bytes.h"

namespace nuvix::t7 {

namespace {

bool Reliable(const Shadow& s) { return !(s.flags & kShadowUnreliable); }

int16_t LowOf(const Shadow& s) { return std::min(s.start, s.farStart); }
int16_t HighOf(const Shadow& s) { return std::max(s.end, s.farEnd); }

}  // namespace

ZoneRect ZoneRectOf(const ScanZone& z) {
  const uint8_t* d = z.descriptor + kDescriptorRectAt;
  return ZoneRect{int16_t(LoadU16(d)), int16_t(LoadU16(d + 2)), int16_t(LoadU16(d + 4)),
                  int16_t(LoadU16(d + 6))};
}

uint32_t ZoneMaskWord(const ScanZone& z) { return LoadU32(z.descriptor); }

// One forward pass: Shadows and stripes must both ascend, and flags of untouched stripes keep
// their old value, so the caller clears them first.
void MarkStripes(const Shadow* shadows, int shadowCount, ZoneStripe* stripes, int stripeCount) {
  int i = 0;
  for (int k = 0; k < stripeCount; ++k) {
    ZoneStripe& st = stripes[k];
    while (i < shadowCount && HighOf(shadows[i]) < st.lo) ++i;
    if (i >= shadowCount) break;
    const Shadow& s = shadows[i];
    if (LowOf(s) > st.hi) continue;
    const bool crossed = !Reliable(s) || s.useCount > 0;
    *st.flag = crossed ? kStripeCrossed : kStripeUnexplained;
    if (!crossed) continue;
    // One unexplained Shadow outweighs crossed ones: on stripe 0..10, a used Shadow 2..4 followed
    // by an unused reliable 8..12 gives unexplained. The index i stays put, so 8..12 also marks a
    // stripe 11..20.
    for (int j = i + 1; j < shadowCount && LowOf(shadows[j]) <= st.hi; ++j) {
      if (Reliable(shadows[j]) && shadows[j].useCount == 0) {
        *st.flag = kStripeUnexplained;
        break;
      }
    }
  }
}

void HoldZonesAt(ScanZone* zones, ScanZone* end, int32_t x, int32_t y) {
  for (ScanZone* z = zones; z && z != end; ++z) {
    if (z->hold != 0) continue;
    const ZoneRect r = ZoneRectOf(*z);
    // Ends the walk early, which needs zones in ascending y0.
    if (r.y0 > y) break;
    if (r.x0 <= x && x <= r.x1 && y <= r.y1) z->hold = 1;
  }
}

void HoldZonesReleased(ScanZone* zones, ScanZone* end, int32_t x, int32_t y, uint16_t hold) {
  for (ScanZone* z = zones; z && z != end; ++z) {
    // A longer remaining hold is kept.
    if (z->hold >= hold) continue;
    const ZoneRect r = ZoneRectOf(*z);
    if (r.x0 <= x && x <= r.x1 && r.y0 <= y && y <= r.y1) z->hold = hold;
  }
}

}  // namespace nuvix::t7
