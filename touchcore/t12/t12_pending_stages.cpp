// Stand-ins for the back half of the frame step of core types 1 and 2 (candidate regions,
// point resolution, tracking and the scan request) until those stages are in place: no
// candidate, no point, the frame's low records dropped, and a full-scan request.
#include "touchcore/t12/t12_core.h"

namespace nuvix::t12 {

ScanLine* CTouchCoreT12::BuildCandidates(int group) {
  candidates[group] = nullptr;
  return nullptr;
}

void CTouchCoreT12::MergeCandidateGroups() {}
void CTouchCoreT12::RefineCandidatesX(ScanLine*) {}
void CTouchCoreT12::RefineCandidatesY(ScanLine*) {}

void CTouchCoreT12::ResolvePoints() {
  pointList = nullptr;
  pairedPointCount = 0;
}

void CTouchCoreT12::AssociateTracks() {
  arena->RewindLowToMark();
  arena->RewindScratch();
  reportFlags = 0xFFFF;
}

void CTouchCoreT12::ScanModeRequest() {
  scanModeWord = scanRequestOn ? 0xFFFFFFFFu : (requestedLevel | 0x1FFFFFFEu);
}

}  // namespace nuvix::t12
