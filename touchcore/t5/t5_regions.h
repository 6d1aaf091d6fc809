#pragma once
// Helpers of the candidate stage of core type 5 that point resolution uses too.
#include <cstdint>

#include "touchcore/t5/t5_core.h"

namespace nuvix::t5 {

// Box edges along the group's axis (group 0: x) and across it.
int16_t Lo(int group, const StripPolygon* p);
int16_t Hi(int group, const StripPolygon* p);
int16_t AcrossLo(int group, const StripPolygon* p);
int16_t AcrossHi(int group, const StripPolygon* p);

// Shadows of the region used by it alone and without the strong flag.
int CountOwn(const CandidateRegion* r);
void Recount(CandidateRegion* r);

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

}  // namespace nuvix::t5
