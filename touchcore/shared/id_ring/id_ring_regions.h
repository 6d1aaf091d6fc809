#pragma once
// Helpers of the candidate region stages of the identifier-ring cores that point resolution uses
// too.
#include <cstdint>

#include "touchcore/shared/id_ring/id_ring_base.h"

namespace nuvix::id_ring {

// Box edges along the group's axis (group 0: x) and across it.
inline int16_t Lo(int group, const StripPolygon* p) { return group ? p->minY : p->minX; }
inline int16_t Hi(int group, const StripPolygon* p) { return group ? p->maxY : p->maxX; }
inline int16_t AcrossLo(int group, const StripPolygon* p) { return group ? p->minX : p->minY; }
inline int16_t AcrossHi(int group, const StripPolygon* p) { return group ? p->maxX : p->maxY; }

// Shadows of the region used by it alone and without the strong flag.
inline int CountOwn(const CandidateRegion* r) {
  int n = 0;
  for (const ShadowRef* ref = r->refs; ref; ref = ref->next)
    if (ref->shadow->useCount == 1 && !(ref->shadow->flags & scan_level::shadow_flag::kStrong)) ++n;
  return n;
}
inline void Recount(CandidateRegion* r) { r->uniqueCount = uint8_t(CountOwn(r)); }

// A region's (or a piece's) area until it is asked for: PolygonArea of its polygon, which
// RegionArea works out then. A polygon of that very area is simply measured again.
inline constexpr uint32_t kAreaUnknown = 0xFFFFFFFFu;
inline uint32_t RegionArea(CandidateRegion* r) {
  if (r->area == kAreaUnknown) r->area = PolygonArea(r->polygon);
  return r->area;
}

// A region over shadows a and b (list b, a), both use counts raised; null when the arena has
// no region or nodes left (nothing taken).
CandidateRegion* NewCandidateRegion(Shadow* a, Shadow* b, CoreArena* arena);
// A node for s in front of the region's list, its use count raised; false when none is left.
bool AddShadowRef(CandidateRegion* r, Shadow* s, CoreArena* arena);
// The same for the shadow of a kept piece that becomes the region's: the piece's use passes to
// the node, so the use count stays.
bool TakeOverPieceUse(CandidateRegion* r, Shadow* s, CoreArena* arena);
// Frees the polygon, lowers the use count of each shadow and gives the records back.
void FreeRegion(CandidateRegion* r, CoreArena* arena);

}  // namespace nuvix::id_ring
