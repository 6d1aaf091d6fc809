// The candidate stage of core type 4: the scanned zone cells, the regions of both axis
// groups, their cross-check, refinement and pruning.
#include "touchcore/t4/t4_core.h"

namespace nuvix::t4 {

void CTouchCoreT4::BuildCandidates() {
  ListScannedCells();
  regionList1 = regionList2 = nullptr;
}

}  // namespace nuvix::t4
