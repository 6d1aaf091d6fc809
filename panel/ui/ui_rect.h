#pragma once
// Rectangles of the panel's window as x, y, width, height. "Inside" excludes the edges,
// unlike QRect: every hit test of the widgets goes through PointInRect.
namespace nuvix {

struct UiRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  int Right() const { return x + w; }
  int Bottom() const { return y + h; }
  friend bool operator==(const UiRect&, const UiRect&) = default;
};

// r.x < px < r.x + r.w and r.y < py < r.y + r.h.
bool PointInRect(const UiRect& r, int px, int py);

// The common part of a and b; true when it is not empty.
bool IntersectRect(UiRect* out, const UiRect& a, const UiRect& b);

// The smallest rectangle holding a and b; true when it is not empty.
bool UnionRect(UiRect* out, const UiRect& a, const UiRect& b);

}  // namespace nuvix
