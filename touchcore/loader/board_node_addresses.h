#pragma once
// The driver-chip address (group, bit, emitter flag) of each node of the ring, from its place
// on its board of section 1 and the core type's addressing rule.
#include "touchcore/core_types.h"
#include "touchcore/hardware_loader.h"

namespace nuvix::loader {

// Gives the node its address by the rule; reads its board position, offset, node count and
// identifier and its second-part flag.
void AssignAddress(NodeAddressing addressing, const BoardRecord& board, Node* n);

}  // namespace nuvix::loader
