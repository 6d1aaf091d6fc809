// The geometry header kept by the scan-level base, with the touch area and the narrowed rows
// derived from it.
#include "touchcore/shared/scan_level/scan_level_base.h"

namespace nuvix::scan_level {

void CopyGeometryHeader(ScanLevelBase& c, const GeometryHeader& g) {
  c.header = g;
  c.areaTop = g.originY;
  c.areaBottom = int16_t(g.originY + g.height);
  c.areaLeft = g.originX;
  c.areaRight = int16_t(g.originX + g.width);
  const int p10 = 10 * g.beamPitch;
  c.narrowTop = int16_t(g.rowYMin + p10);
  c.narrowBottom = int16_t(g.rowYMax - p10);
  c.narrowLeft = int16_t(g.rowXMin + p10);
  c.narrowRight = int16_t(g.rowXMax - p10);
}

}  // namespace nuvix::scan_level
