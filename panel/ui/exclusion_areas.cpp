/*
 * Keeps a list of Qt regions in which bounding rectangles, not exact shapes, decide what overlaps.
 * Adding a rectangle and reducing the list both end in AbsorbOverlapping, because a union can grow
 * over neighbours it did not touch before. The caller's vector is edited in place, so indexes into
 * it do not survive a call.
 */
#include "panel/ui/exclusion_areas.h"

#include <cmath>
#include <limits>

namespace nuvix {

bool BoundsOverlap(const UiRect& a, const UiRect& b) {
  return a.x < b.x + b.w && a.y < b.y + b.h && b.x < a.x + a.w && b.y < a.y + a.h;
}

UiRect RegionBounds(const QRegion& r) {
  const QRect b = r.boundingRect();
  return UiRect{b.x(), b.y(), b.width(), b.height()};
}

float RectCornerDistance(const UiRect& a, const UiRect& b) {
  if (BoundsOverlap(a, b)) return 0.0f;
  const float ax[2] = {float(a.x), float(a.x + a.w)}, ay[2] = {float(a.y), float(a.y + a.h)};
  const float bx[2] = {float(b.x), float(b.x + b.w)}, by[2] = {float(b.y), float(b.y + b.h)};
  float best = std::numeric_limits<float>::max();
  // Corners alone are compared, so the result can exceed the gap. For {0,0,10,10} and {13,4,10,10}
  // the gap is 3, but the nearest corners, (10,0) and (13,4), give 5.
  for (float x0 : ax)
    for (float y0 : ay)
      for (float x1 : bx)
        for (float y1 : by) best = std::min(best, std::sqrt((x0 - x1) * (x0 - x1) + (y0 - y1) * (y0 - y1)));
  return best;
}

namespace {

// Unites into areas[keep] every other area overlapping it until a pass finds none.
void AbsorbOverlapping(std::vector<QRegion>& areas, size_t keep) {
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < areas.size(); ++i) {
      if (i == keep || !BoundsOverlap(RegionBounds(areas[i]), RegionBounds(areas[keep]))) continue;
      areas[keep] = areas[keep].united(areas[i]);
      areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(i));
      // Erasing an entry below keep moves the kept area down one place. i steps back too; at 0 it
      // wraps and the loop's ++i brings it back to 0.
      if (i < keep) --keep;
      --i;
      merged = true;
    }
  }
}

}  // namespace

void AddExcludedArea(std::vector<QRegion>& areas, const UiRect& rect) {
  areas.insert(areas.begin(), QRegion(rect.x, rect.y, rect.w, rect.h));
  AbsorbOverlapping(areas, 0);
}

void ReduceExcludedAreas(std::vector<QRegion>& areas, int limit) {
  while (static_cast<int>(areas.size()) > limit && areas.size() >= 2) {
    size_t bi = 0, bj = 1;
    float best = std::numeric_limits<float>::max();
    for (size_t i = 0; i < areas.size(); ++i)
      for (size_t j = i + 1; j < areas.size(); ++j) {
        const float d = RectCornerDistance(RegionBounds(areas[i]), RegionBounds(areas[j]));
        if (d < best) {
          best = d;
          bi = i;
          bj = j;
        }
      }
    areas[bi] = areas[bi].united(areas[bj]);
    // bj is greater than bi, so this erase leaves bi pointing at the union.
    areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(bj));
    AbsorbOverlapping(areas, bi);
  }
}

}  // namespace nuvix
