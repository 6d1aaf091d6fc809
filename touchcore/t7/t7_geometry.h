#pragma once
// The geometry header and body of the scan-zone core types (6 and 7): the frame's edges, touch
// area and placement, and the scan-zone grid whose descriptors lie in the body. The two core
// types differ only in how far inside the area their centre window lies and in how many zones
// their grid may have; both are parameters here.
#include <cstdint>

#include "touchcore/core_types.h"

#include "touchcore/core_arena.h"
#include "touchcore/hardware_data.h"

namespace nuvix {

// A ScanZoneDescriptor in the body (32 bytes): four u32 mask words (the zones the frame lights
// to scan this cell), 8 bytes, then i16 x0, y0, x1, y1 of the cell.
inline constexpr int kDescriptorRectAt = 24;

struct ScanZone {
  uint16_t hold = 0;  // milliseconds the zone stays requested (0 idle)
  uint8_t* columnFlag = nullptr;
  uint8_t* rowFlag = nullptr;
  const uint8_t* descriptor = nullptr;  // 32 bytes in the geometry body
};

inline constexpr int kScanZoneDescriptorBytes = 32;
inline constexpr int kScanZonesAt = 346;        // body offset of the first descriptor
inline constexpr int kScanZoneGridLimit = 128;  // a larger product means no grid

struct ScanGeometry {
  GeometryHeader header;
  int16_t halfPitch = 0;
  int16_t innerMinY = 0, innerMaxY = 0, innerMinX = 0, innerMaxX = 0;
  int16_t centreMinY = 0, centreMaxY = 0, centreMinX = 0, centreMaxX = 0;
  const uint8_t* cosTable = nullptr;
  const uint8_t* atanTable = nullptr;
  uint8_t* zoneFlags = nullptr;  // row flags, then column flags
  uint8_t* zoneFlagsEnd = nullptr;
  ScanZone* zones = nullptr;
  ScanZone* zonesEnd = nullptr;

  int ZoneCount() const { return int(zonesEnd - zones); }
};

// Reads the geometry header (at least 30 bytes): unit divisor, pitch, beam width, the edges,
// the area, the placement and the grid size; derives the half pitch, the inner limits (half a
// pitch inside) and the centre limits (centreMarginPitches pitches inside). 4 when shorter, when
// the unit divisor or an extent is 0 or less, or when the pitch is below 2 (lengths of half a
// pitch divide).
[[nodiscard]] CoreResult ParseScanGeometryHeader(const uint8_t* header, int32_t length,
                                                 int centreMarginPitches, ScanGeometry* g);

// Reads the body: 4 when under 346 bytes, 3 when it does not open with 0xB0B0; the two tables;
// the zone grid of columns x rows cells (their true product): 0 or more than 128 cells mean no
// grid, more than maxZones (up to 128) is 4, as is a body too short for the descriptors; the
// zones and flag bytes are carved for the arena's life (5 when it is full).
[[nodiscard]] CoreResult ParseScanGeometryBody(const uint8_t* body, int32_t length, int maxZones,
                                               CoreArena* arena, ScanGeometry* g);

}  // namespace nuvix
