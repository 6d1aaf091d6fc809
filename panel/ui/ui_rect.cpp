/*
 * Computes hit tests, intersections and unions of rectangles from their edges.
 */
#include "panel/ui/ui_rect.h"

#include <algorithm>

namespace nuvix {

bool PointInRect(const UiRect& r, int px, int py) {
  // With x 0 and w 10 the columns 1 to 9 are inside.
  return r.x < px && px < r.x + r.w && r.y < py && py < r.y + r.h;
}

bool IntersectRect(UiRect* out, const UiRect& a, const UiRect& b) {
  UiRect r;
  r.x = std::max(a.x, b.x);
  r.y = std::max(a.y, b.y);
  r.w = std::min(a.Right(), b.Right()) - r.x;
  r.h = std::min(a.Bottom(), b.Bottom()) - r.y;
  // Written even when the result is false; rectangles that lie apart then give a negative size,
  // such as right edge 10 and left edge 20 giving w -10.
  if (out) *out = r;
  return r.w > 0 && r.h > 0;
}

bool UnionRect(UiRect* out, const UiRect& a, const UiRect& b) {
  UiRect r;
  r.x = std::min(a.x, b.x);
  r.y = std::min(a.y, b.y);
  r.w = std::max(a.Right(), b.Right()) - r.x;
  r.h = std::max(a.Bottom(), b.Bottom()) - r.y;
  if (out) *out = r;
  return r.w > 0 && r.h > 0;
}

}  // namespace nuvix
