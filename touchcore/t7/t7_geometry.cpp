/*
 * Turns the geometry header and body into the limits, table pointers and zone grid kept in a
 * ScanGeometry. The header has to be parsed first, because the body step takes its grid size from
 * g->header. The body is not copied: the tables and zone descriptors point into it, so its bytes
 * must outlive the geometry.
 */
#include "touchcore/t7/t7_geometry.h"

#include <algorithm>
#include <new>

#include "common/le_bytes.h"
#include "touchcore/core_types.h"
#include "touchcore/hardware_data.h"

namespace nuvix {

using enum CoreResult;

CoreResult ParseScanGeometryHeader(const uint8_t* h, int32_t length, int centreMarginPitches,
                                   ScanGeometry* g) {
  if (!h || length < int32_t(kGeometryHeaderMinBytes)) return kBadLayout;
  g->header = ParseGeometryHeader(std::span<const uint8_t>(h, size_t(length)));
  const GeometryHeader& gh = g->header;
  g->zones = g->zonesEnd = nullptr;
  g->zoneFlags = g->zoneFlagsEnd = nullptr;
  if (gh.pitchTenthsMm == 0 || gh.beamPitch < 2 || gh.width <= 0 || gh.height <= 0) return kBadLayout;
  const int P = gh.beamPitch;
  g->halfPitch = int16_t(P / 2);
  g->innerMinY = int16_t(gh.rowYMin + P / 2);
  g->innerMaxY = int16_t(gh.rowYMax - P / 2);
  g->innerMinX = int16_t(gh.rowXMin + P / 2);
  g->innerMaxX = int16_t(gh.rowXMax - P / 2);
  const int m = centreMarginPitches * P;
  g->centreMinY = int16_t(gh.rowYMin + m);
  g->centreMaxY = int16_t(gh.rowYMax - m);
  g->centreMinX = int16_t(gh.rowXMin + m);
  g->centreMaxX = int16_t(gh.rowXMax - m);
  return kOk;
}

CoreResult ParseScanGeometryBody(const uint8_t* body, int32_t length, int maxZones, CoreArena* arena,
                                 ScanGeometry* g) {
  if (!body || length < int32_t(kGeometryBodyMinBytes)) return kBadLayout;
  if (LoadU16(body) != kGeometryBodyMark) return kBadMarker;
  g->cosTable = body + kCosineTableOffset;
  g->atanTable = body + kAngleTableOffset;
  g->zones = g->zonesEnd = nullptr;
  g->zoneFlags = g->zoneFlagsEnd = nullptr;
  const int columns = g->header.zoneColumns, rows = g->header.zoneRows;
  const int count = columns * rows;
  // No grid: none asked for, or more cells than any request word could name.
  if (count == 0 || count > kScanZoneGridLimit) return kOk;
  // The grid limit is tested first: with maxZones 64, a grid of 100 cells is refused here, while
  // one of 130 has already returned kOk with no zones.
  if (count > maxZones) return kBadLayout;
  if (int64_t(length) < kScanZonesAt + int64_t(kScanZoneDescriptorBytes) * count) return kBadLayout;

  void* zm = arena->CarveKept(sizeof(ScanZone) * size_t(count));
  if (!zm) return kArenaFull;
  // Rounded up to a multiple of four: 3 rows and 4 columns need 7 bytes and get 8, and
  // zoneFlagsEnd lies after the padding.
  const size_t flagBytes = size_t(rows + columns + 3) & ~size_t(3);
  auto* flags = static_cast<uint8_t*>(arena->CarveKept(flagBytes));
  if (!flags) return kArenaFull;
  std::fill(flags, flags + flagBytes, 0);
  auto* zones = static_cast<ScanZone*>(zm);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const int k = r * columns + c;
      ScanZone* z = new (&zones[k]) ScanZone{};
      // Zones of one row share a row flag, those of one column a column flag. In a grid of 3 rows
      // and 4 columns, row 1, column 2 is zone 6, with flags 1 and 5 and its descriptor at body
      // byte 538.
      z->rowFlag = flags + r;
      z->columnFlag = flags + rows + c;
      z->descriptor = body + kScanZonesAt + kScanZoneDescriptorBytes * k;
    }
  }
  g->zones = zones;
  g->zonesEnd = zones + count;
  g->zoneFlags = flags;
  g->zoneFlagsEnd = flags + flagBytes;
  return kOk;
}

}  // namespace nuvix
