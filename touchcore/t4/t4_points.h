#pragma once
// Point resolution of core type 4: the records it shares between its files.
#include "touchcore/shared/scan_level/candidate_regions.h"
#include "touchcore/t4/t4_core.h"

namespace nuvix::t4 {

// The output touch region that tracking reads, in the region-record layout of the families
// (first word: misses, weakShadows, ownShadows, pending; then the polygon, the point record).
using TouchRegion = scan_level::CandidateRegion;

// The point record of a touch region (its `estimate` slot).
using TouchPointRecord = id_ring::TouchPointRecord;

inline TouchPointRecord* PointOfRegion(const TouchRegion* r) {
  return reinterpret_cast<TouchPointRecord*>(r->estimate);
}

// A polygon moved by (dx, dy), its box and ring; the move of extent [bl, bh] toward [al, ah]
// that makes the two overlap (0 when they do).
void MovePolygon(StripPolygon* p, int dx, int dy);
int MoveToward(int al, int ah, int bl, int bh);

}  // namespace nuvix::t4
