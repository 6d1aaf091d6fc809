#pragma once
// The scan-zone grid of core types 6 and 7 as their scan requests read it: the band flags of
// the zone columns and rows from the Shadows of one line per axis, and the hold walk that turns
// Tracks and flags into the mask of zones to light next.
//
// The two types keep their own Shadow and zone records; the walks take them as templates. A
// zone record has `hold` (u16 milliseconds) and `descriptor` (the 32-byte descriptor: four u32
// mask words, then i16 x0, y0, x1, y1 at byte 24), and `columnFlag` and `rowFlag` pointers.
#include <algorithm>
#include <cstdint>

#include "common/le_bytes.h"

namespace nuvix {

namespace zone_flag {
inline constexpr uint8_t kEmpty = 0;         // no Shadow in the band
inline constexpr uint8_t kExplained = 1;     // only adapting Shadows, or Shadows a region uses
inline constexpr uint8_t kUnexplained = 15;  // a settled Shadow no region uses
inline constexpr uint8_t kNoLine = 31;       // the axis had no line to read
}  // namespace zone_flag

// What the band walk reads of one Shadow: its low edge and high edge at both frame edges, and
// whether it is explained (adapting, or used by a region).
struct ZoneShadow {
  int16_t edge1A, edge1B, edge2A, edge2B;
  bool explained;
};

struct ZoneRect {
  int16_t x0, y0, x1, y1;
};

template <class Zone>
ZoneRect ZoneRectOf(const Zone& z) {
  const uint8_t* r = z.descriptor + 24;
  return {LoadI16(r), LoadI16(r + 2), LoadI16(r + 4), LoadI16(r + 6)};
}

// Flags of `bands` bands (band(i, &lo, &hi) gives band i's range, in order along the axis) from
// `count` Shadows of one line in order (shadow(k) gives Shadow k). A null line (count < 0)
// marks every band kNoLine. The walk resumes each band at the Shadow that decided the last.
template <class BandRange, class ShadowAt>
void MarkZoneBands(uint8_t* flags, int bands, BandRange band, int count, ShadowAt shadow) {
  if (count < 0) {
    std::fill(flags, flags + bands, zone_flag::kNoLine);
    return;
  }
  int k = 0;
  for (int i = 0; i < bands; ++i) {
    int16_t lo = 0, hi = 0;
    band(i, &lo, &hi);
    flags[i] = zone_flag::kEmpty;
    while (k < count) {
      const ZoneShadow s = shadow(k);
      if (s.edge2A >= lo || s.edge2B >= lo) break;
      ++k;
    }
    if (k >= count) continue;
    const ZoneShadow s = shadow(k);
    if (s.edge1A > hi && s.edge1B > hi) continue;
    if (!s.explained) {
      flags[i] = zone_flag::kUnexplained;
      continue;
    }
    flags[i] = zone_flag::kExplained;
    for (int j = k + 1; j < count; ++j) {
      const ZoneShadow t = shadow(j);
      if (t.edge1A > hi && t.edge1B > hi) break;
      if (!t.explained) {
        flags[i] = zone_flag::kUnexplained;
        break;
      }
    }
  }
}

// Zones idle (hold 0) whose rectangle overlaps the box get `hold`.
template <class Zone>
void HoldZonesOverBox(Zone* zones, int count, ZoneRect box, uint16_t hold) {
  for (int i = 0; i < count; ++i) {
    Zone& z = zones[i];
    if (z.hold) continue;
    const ZoneRect r = ZoneRectOf(z);
    if (r.x0 <= box.x1 && box.x0 <= r.x1 && r.y0 <= box.y1 && box.y0 <= r.y1) z.hold = hold;
  }
}

// Zones holding less than `hold` whose rectangle contains the point get `hold` (a Track just
// released keeps its zone lit for that long).
template <class Zone>
void HoldZonesAtPoint(Zone* zones, int count, int16_t x, int16_t y, uint16_t hold) {
  for (int i = 0; i < count; ++i) {
    Zone& z = zones[i];
    if (z.hold >= hold) continue;
    const ZoneRect r = ZoneRectOf(z);
    if (r.x0 <= x && x <= r.x1 && r.y0 <= y && y <= r.y1) z.hold = hold;
  }
}

// The mask of the zones to light: a held zone counts its hold down by the frame interval (not
// below 0) and is lit; an idle one is lit when its column flag plus its row flag exceed
// `flagLimit` (15: an unexplained Shadow with any Shadow across it, or a band without a line).
// `words` mask words of each descriptor are ORed into mask.
template <class Zone>
void CollectZoneMask(Zone* zones, int count, uint16_t interval, int flagLimit, int words, uint32_t* mask) {
  for (int i = 0; i < count; ++i) {
    Zone& z = zones[i];
    bool lit = false;
    if (z.hold) {
      z.hold = z.hold > interval ? uint16_t(z.hold - interval) : 0;
      lit = true;
    } else {
      lit = int(*z.columnFlag) + int(*z.rowFlag) > flagLimit;
    }
    if (!lit) continue;
    for (int w = 0; w < words; ++w) mask[w] |= LoadU32(z.descriptor + 4 * w);
  }
}

}  // namespace nuvix
