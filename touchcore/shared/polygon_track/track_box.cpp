/*
 * Finds the shift between two bounding boxes and moves a polygon together with its stored box,
 * saturating coordinates at the 16-bit limits.
 */
#include "touchcore/shared/polygon_track/track_box.h"

#include <algorithm>
#include <limits>

namespace nuvix::polygon_track {

namespace {

int16_t Clamp16(int64_t v) {
  return int16_t(
      std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

}  // namespace

Box16 PolygonBox(const StripPolygon* p) { return Box16{p->minX, p->minY, p->maxX, p->maxY}; }

// No shift when either range contains the other; otherwise the smaller edge move, the lower edge's
// on a tie: 10..20 to 14..30 moves 4 and 10, giving 4.
int32_t BoxShiftAxis(int32_t f0, int32_t f1, int32_t t0, int32_t t1) {
  if ((f0 <= t0 && t1 <= f1) || (t0 <= f0 && f1 <= t1)) return 0;
  const int32_t a = t0 - f0, b = t1 - f1;
  return (a < 0 ? -a : a) <= (b < 0 ? -b : b) ? a : b;
}

void BoxShift(const Box16& from, const Box16& to, int32_t* sx, int32_t* sy) {
  *sx = BoxShiftAxis(from.minX, from.maxX, to.minX, to.maxX);
  *sy = BoxShiftAxis(from.minY, from.maxY, to.minY, to.maxY);
}

void MovePolygon(StripPolygon* p, int32_t dx, int32_t dy) {
  if (!p || (dx == 0 && dy == 0)) return;
  if (VertexNode* first = p->ring) {
    VertexNode* v = first;
    do {
      v->x = Clamp16(v->x + dx);
      v->y = Clamp16(v->y + dy);
      v = v->next;
    } while (v != first);
  }
  // Clamped like the vertices, so a box that matched them still does at the limits.
  p->minX = Clamp16(p->minX + dx);
  p->maxX = Clamp16(p->maxX + dx);
  p->minY = Clamp16(p->minY + dy);
  p->maxY = Clamp16(p->maxY + dy);
}

}  // namespace nuvix::polygon_track
