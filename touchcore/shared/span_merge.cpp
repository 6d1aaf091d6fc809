/*
 * Merges two spans along one axis, choosing the case by which ends of the Track's span the
 * candidate passes.
 */
#include "touchcore/shared/span_merge.h"

#include <algorithm>

namespace nuvix {

void MergeSpan(int16_t& pos, int16_t& size, int16_t candPos, int16_t candSize) {
  const int32_t tl = pos - size / 2, tr = tl + size;
  const int32_t cl = candPos - candSize / 2, cr = cl + candSize;
  if (cl < tl && tr < cr) return;
  if (cl < tl) {
    // Track [90, 110] and candidate [85, 109] give max(88, 85) = 88 and position (88 + 109) / 2 =
    // 98; size stays 20.
    pos = int16_t((std::max(tl + 2 * cr - 2 * tr, cl) + cr) / 2);
  } else if (tr < cr) {
    pos = int16_t((std::min(tr + 2 * (cl - tl), cr) + cl) / 2);
  } else {
    pos = int16_t((int32_t(pos) + candPos) / 2);
    size = int16_t((int32_t(size) + candSize) / 2);
  }
}

}  // namespace nuvix
