#pragma once
// The merge of a Track's extent along one axis with a candidate's, for a point whose extent
// along that axis is not trusted (a lone region of one axis group).
#include <cstdint>

namespace nuvix {

// The Track's span [tl, tr] (pos - size / 2, plus size) against the candidate's [cl, cr]:
// a candidate reaching past both ends leaves the Track as it is; past one end, the position
// moves toward that end; within the Track's span, position and size become the means.
void MergeSpan(int16_t& pos, int16_t& size, int16_t candPos, int16_t candSize);

}  // namespace nuvix
