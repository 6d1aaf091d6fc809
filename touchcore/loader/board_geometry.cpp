/*
 * Derives the frame's integer coordinate system from the board description. GeometryFromBoard
 * scales the physical element size to a small unit, centres the element rows on zero, adds the
 * margins outside and cuts the unusable ends to get the active rectangle. BuildGeometry copies the
 * node count into the record, so the nodes must be laid out first; PlaceNodes then reads the
 * record and needs both.
 */
#include "touchcore/loader/board_geometry.h"

#include <algorithm>

#include "touchcore/core_types.h"
#include "touchcore/touch_pool.h"

namespace nuvix {

namespace loader {

bool BuildGeometry(const BoardRecord& b, TouchPool& pool, FrameModel* m) {
  m->geometry = pool.New<GeometryRecord>();
  if (!m->geometry) return false;
  *m->geometry = GeometryFromBoard(b, uint16_t(m->nodeCount));
  return true;
}

void PlaceNodes(const BoardRecord& b, FrameModel* m) {
  const int pitch = m->geometry->unit + m->geometry->gap;
  for (int i = 0; i < b.x; ++i) {
    m->firstX[i].position = int16_t(m->geometry->rowXMin + i * pitch);
    m->secondX[i].position = int16_t(m->geometry->rowXMin + i * pitch);
  }
  for (Node* e : {m->firstY, m->secondY})
    if (e)
      for (int i = 0; i < b.y; ++i) e[i].position = int16_t(m->geometry->rowYMin + i * pitch);
}

}  // namespace loader

GeometryRecord GeometryFromBoard(const BoardRecord& b, uint16_t nodeCount) {
  GeometryRecord g;
  g.nodeCount = nodeCount;
  // Wider arithmetic throughout: the blob's 16-bit counts and margins cannot overflow here.
  const int64_t c = b.elementSize ? b.elementSize : 1, gapPhys = b.elementGap;
  // n elements have n - 1 gaps between them, so one gap is taken off again.
  const int64_t ex = int64_t(b.x) * (c + gapPhys) - gapPhys + b.marginXBefore + b.marginXAfter;
  const int64_t ey = int64_t(b.y) * (c + gapPhys) - gapPhys + b.marginYBefore + b.marginYAfter;
  const int64_t extent = std::max<int64_t>(std::max(ex, ey), 1);
  const int64_t f = (c * 32767 / 3) / extent;
  // The unit ends up between 3 and 64: f = 138 gives 64, f = 10 gives 16, f = 7 gives 14 and f = 1
  // gives 3.
  int64_t u;
  if (f > 64)
    u = 64;
  else if (f >= 16)
    u = f;
  else
    u = 2 * f > 16 ? 16 : 2 * f;
  if (u < 3) u = 3;
  const int64_t gap = gapPhys * u / c;
  const int64_t p = u + gap;
  g.unit = uint8_t(u);
  g.gap = uint8_t(gap);
  const int16_t dx = int16_t(int64_t(b.x) * p - gap);
  const int16_t dy = int16_t(int64_t(b.y) * p - gap);
  // An odd extent puts the extra step on the high side: dx = 5 runs from -2 to 3.
  g.rowXMin = int16_t(-(dx / 2));
  g.rowXMax = int16_t(g.rowXMin + dx);
  g.rowYMin = int16_t(-(dy / 2));
  g.rowYMax = int16_t(g.rowYMin + dy);
  g.outerYMin = int16_t(g.rowYMin - int64_t(b.marginYBefore) * u / c);
  g.outerYMax = int16_t(g.rowYMax + int64_t(b.marginYAfter) * u / c);
  g.outerXMin = int16_t(g.rowXMin - int64_t(b.marginXBefore) * u / c);
  g.outerXMax = int16_t(g.rowXMax + int64_t(b.marginXAfter) * u / c);
  // Dead and corner elements are counted from the same end, so the larger count covers both and
  // they are not added.
  const int64_t startX = std::max(b.deadXStart, b.cornerXStart);
  const int64_t startY = std::max(b.deadYStart, b.cornerYStart);
  const int64_t endX = std::max(b.deadXEnd, b.cornerXEnd);
  const int64_t endY = std::max(b.deadYEnd, b.cornerYEnd);
  g.originX = int16_t(g.rowXMin + p * startX);
  g.originY = int16_t(g.rowYMin + p * startY);
  g.width = int16_t(g.rowXMax - p * endX - g.originX);
  g.height = int16_t(g.rowYMax - p * endY - g.originY);
  g.physicalWidth = int32_t(int64_t(g.width) * c / u);
  g.physicalHeight = int32_t(int64_t(g.height) * c / u);
  const CoreTypeInfo* info = FindCoreType(b.coreType);
  const int base = info ? info->loader.scanZoneBase : 0;
  if (base) {
    int columns = base, rows = 1;
    // Splits into more rows while a zone is no wider than high. Base 16 with 1600 x 900 goes from
    // 16 x 1 to 8 x 2 to 5 x 3, where 320 exceeds 300 and the loop stops. Columns times rows never
    // exceed the base.
    while (g.width / columns <= g.height / rows && base / (rows + 1) > 1) {
      ++rows;
      columns = base / rows;
    }
    g.zoneColumns = uint8_t(columns);
    g.zoneRows = uint8_t(rows);
  }
  return g;
}

}  // namespace nuvix
