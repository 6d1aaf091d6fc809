#pragma once
// The geometry record derived from section 1's board description alone, and the node
// positions along their edges that follow from it.
#include "touchcore/hardware_loader.h"

namespace nuvix {

class TouchPool;

namespace loader {

// Takes the record from the pool and derives it (GeometryFromBoard); false when the pool is
// exhausted.
bool BuildGeometry(const BoardRecord& b, TouchPool& pool, FrameModel* m);

// Gives every node its position along its edge, one pitch (unit + gap) apart from the row
// minimum of its axis.
void PlaceNodes(const BoardRecord& b, FrameModel* m);

}  // namespace loader

}  // namespace nuvix
