// Stand-ins for the last two stages of the frame step of core types 1 and 2 (tracking and the
// scan request) until those stages are in place: the frame's low records dropped, no Track,
// and a full-scan request.
#include "touchcore/t12/t12_core.h"

namespace nuvix::t12 {

void CTouchCoreT12::AssociateTracks() {
  arena->RewindLowToMark();
  arena->RewindScratch();
  pointList = nullptr;
  reportFlags = 0xFFFF;
}

void CTouchCoreT12::ScanModeRequest() {
  scanModeWord = scanRequestOn ? 0xFFFFFFFFu : (requestedLevel | 0x1FFFFFFEu);
}

}  // namespace nuvix::t12
