#pragma once
// The excluded areas of the exclusion wizard: each new touch rectangle joins the areas it
// overlaps, and when more than the device holds remain, the closest two are united until
// they fit.
#include <QRegion>

#include <vector>

#include "panel/ui/ui_rect.h"

namespace nuvix {

inline constexpr int kMaxExcludedAreas = 32;

// 0 when a and b overlap (edges touching do not); else the least distance between a corner
// of a and a corner of b.
float RectCornerDistance(const UiRect& a, const UiRect& b);
bool BoundsOverlap(const UiRect& a, const UiRect& b);
UiRect RegionBounds(const QRegion& r);

// Unites every area overlapping the new rectangle into it, pass after pass, and puts it at
// the front of areas.
void AddExcludedArea(std::vector<QRegion>& areas, const UiRect& rect);
// While more than limit areas exist: unites the pair with the least corner distance (the
// first pair in list order on ties), then every area that overlaps the union.
void ReduceExcludedAreas(std::vector<QRegion>& areas, int limit = kMaxExcludedAreas);

}  // namespace nuvix
