// The geometry header's pitch, corners, touch area and zone grid read into the scan-level base.
#include "common/le_bytes.h"
#include "touchcore/shared/scan_level/scan_level_base.h"

namespace nuvix::scan_level {

void CopyGeometryHeader(ScanLevelBase& c, const uint8_t* h) {
  c.pitchTenthsMm = h[0];
  c.beamPitch = h[1];
  c.beamWidth = h[2];
  static constexpr int kGeoOffsets[8] = {8, 10, 4, 6, 16, 18, 12, 14};
  for (int i = 0; i < 8; ++i) c.geo[i] = LoadI16(h + kGeoOffsets[i]);
  c.originX = LoadI16(h + 20);
  c.originY = LoadI16(h + 22);
  c.width = LoadI16(h + 24);
  c.height = LoadI16(h + 26);
  c.areaTop = c.originY;
  c.areaBottom = int16_t(c.originY + c.height);
  c.areaLeft = c.originX;
  c.areaRight = int16_t(c.originX + c.width);
  c.zoneColumns = h[28];
  c.zoneRows = h[29];
  const int p10 = 10 * c.beamPitch;
  c.narrowTop = int16_t(c.geo[4] + p10);
  c.narrowBottom = int16_t(c.geo[5] - p10);
  c.narrowLeft = int16_t(c.geo[6] + p10);
  c.narrowRight = int16_t(c.geo[7] - p10);
}

}  // namespace nuvix::scan_level
