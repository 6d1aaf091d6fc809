// The region stages of one frame on the scan-level base, from the Shadows to the point list.
#include "touchcore/shared/scan_level/scan_level_base.h"

namespace nuvix::scan_level {

void ScanLevelBase::FindFramePoints() {
  regionWork.Start();
  ScanLine* rest1 = BuildCandidates(0);
  ScanLine* rest2 = BuildCandidates(1);
  // Past the bound no further stage starts on the lists the last one left half-built.
  if (!regionWork.Over()) MergeCandidateGroups();
  if (!regionWork.Over()) RefineCandidatesX(rest1);
  if (!regionWork.Over()) RefineCandidatesY(rest2);
  // A frame that ran out of work gives no new points rather than those of half-built lists.
  if (regionWork.Finish()) candidates[0] = candidates[1] = nullptr;
  ResolvePoints();
}

}  // namespace nuvix::scan_level
