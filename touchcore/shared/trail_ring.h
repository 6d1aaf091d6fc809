#pragma once
// Trail rings of a Track (positions or outline vertices, newest node first, whose next is the
// oldest) kept in low-region node records of the arena.
#include "touchcore/core_arena.h"
#include "touchcore/variant_table.h"

namespace nuvix {

// Gives every node of the ring named by its newest node back to the low node list.
void GiveBackTrailLow(CoreArena* arena, TrailNode* newest);

// Keeps only the newest node (a ring of one); the others go back to the low node list.
void KeepNewestTrailNode(CoreArena* arena, TrailNode* newest);

}  // namespace nuvix
