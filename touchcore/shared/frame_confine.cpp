/*
 * Cuts a polygon down to the frame in up to two strip clips, x first and then y on what the first
 * left, skipping a clip when the bounding box already fits in that direction.
 */
#include "touchcore/shared/frame_confine.h"

#include <algorithm>

#include "touchcore/geometry/strip_records.h"

namespace nuvix {

StripPolygon* ConfinePolygonToFrame(StripPolygon* p, const FrameBars& f, StripContext* ctx) {
  const int16_t x0 = std::min(f.sideAX, f.sideBX), x1 = std::max(f.sideAX, f.sideBX);
  const int16_t y0 = std::min(f.edgeAY, f.edgeBY), y1 = std::max(f.edgeAY, f.edgeBY);
  // Bounds are inclusive, so a polygon touching a bar comes back uncut; null passes straight
  // through.
  if (!p || (p->minX >= x0 && p->maxX <= x1 && p->minY >= y0 && p->maxY <= y1)) return p;
  // Laid out as the strips of the lines across (then along) the area: between two lines of
  // constant x, then between two of constant y.
  BeamStrip band{};
  band[BeamStrip::kA1y] = band[BeamStrip::kB0y] = f.edgeAY;
  band[BeamStrip::kA0y] = band[BeamStrip::kB1y] = f.edgeBY;
  band[BeamStrip::kA1x] = band[BeamStrip::kA0x] = x0;
  band[BeamStrip::kB0x] = band[BeamStrip::kB1x] = x1;
  band[BeamStrip::kExtentLow] = x0;
  band[BeamStrip::kExtentHigh] = x1;
  // Signed, as the bars may come in either order: edgeAY 100 and edgeBY 0 give -100.
  band[BeamStrip::kDyA] = band[BeamStrip::kDyB] = int16_t(f.edgeBY - f.edgeAY);
  StripPolygon* q = (p->minX < x0 || p->maxX > x1) ? ClipPolygonToStrip(&band, p, ctx) : p;
  if (q && (q->minY < y0 || q->maxY > y1)) {
    // Clears the first band's kDyA and kDyB, which the assignments below don't overwrite; these
    // lines have constant y.
    band = BeamStrip{};
    band[BeamStrip::kA1x] = band[BeamStrip::kB0x] = f.sideAX;
    band[BeamStrip::kA0x] = band[BeamStrip::kB1x] = f.sideBX;
    band[BeamStrip::kA1y] = band[BeamStrip::kA0y] = y0;
    band[BeamStrip::kB0y] = band[BeamStrip::kB1y] = y1;
    band[BeamStrip::kExtentLow] = y0;
    band[BeamStrip::kExtentHigh] = y1;
    band[BeamStrip::kDxA] = band[BeamStrip::kDxB] = int16_t(f.sideBX - f.sideAX);
    StripPolygon* r = ClipPolygonToStrip(&band, q, ctx);
    // Only the intermediate piece is released here, even when r is null; p stays the caller's.
    if (q != p) ReleasePolygon(q, ctx->arena);
    q = r;
  }
  return q;
}

}  // namespace nuvix
