#pragma once
// The fixed words of a scan line's strip: the coordinates of the two bars its beams run
// between, set once at creation. g holds the bars as the geometry header orders them: edge A
// y, edge B y (group-1 lines run between them), then side B x, side A x (group-2 lines).
// Classes 0-3 are group 1, 4-6 group 2; 7-10 the corner classes of core types 1 and 2 (types 4
// and 6 have 7 and 10 of them).
#include <cstdint>

#include "touchcore/geometry/strip_records.h"

namespace nuvix {

void SetFixedStripWords(BeamStrip& strip, int angleClass, const int16_t* g);

}  // namespace nuvix
