// The frame stages of core type 4 as CTouchSystem runs them.
#include "touchcore/t4/t4_core.h"

namespace nuvix::t4 {

namespace {
CTouchCoreT4* Core(CoreHandle* h) { return h ? static_cast<CTouchCoreT4*>(h->variant) : nullptr; }
}  // namespace

uint32_t CTouchCoreT4::UpdateBeamStatusEntry(CoreHandle* h) {
  if (CTouchCoreT4* c = Core(h)) c->UpdateBeamStatus();
  return 0;
}

uint32_t CTouchCoreT4::ExtractShadowsEntry(CoreHandle* h) {
  if (CTouchCoreT4* c = Core(h)) c->ExtractShadows();
  return 0;
}

uint32_t CTouchCoreT4::BuildCandidatesEntry(CoreHandle* h) {
  if (CTouchCoreT4* c = Core(h)) c->BuildCandidates();
  return 0;
}

// The list is rebuilt from nothing on each call, through the link inside the cells, so nothing is
// allocated.
void CTouchCoreT4::ListScannedCells() {
  scannedCells = nullptr;
  for (ZoneCell* z = zoneCells; z && z != zoneCellsEnd; ++z) {
    bool hit = false;
    // One shared bit in any of the four words is enough.
    for (int i = 0; i < 4; ++i) hit = hit || (z->Mask(i) & scannedZoneMask[i]) != 0;
    if (!hit) continue;
    // Pushing at the head reverses the order: hits on cells 0, 3 and 5 are listed as 5, 3, 0.
    z->next = scannedCells;
    scannedCells = z;
  }
}

}  // namespace nuvix::t4
