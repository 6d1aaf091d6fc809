// Core type 5 on the identifier-ring base: its profile, its creation and its configuration.
#include "touchcore/t5/t5_core.h"

#include <new>

namespace nuvix::t5 {

// No gap is bridged: a clear beam between two runs is light passing between two contacts, and
// bridged it would join the shadows of fingers close together on a slanted line. With three
// lines a group a finger among others often owns no Shadow; it is kept by the beams only it
// blocks.
const IdRingProfile kT5Profile{
    .levelBytes = 2,
    .buildTouchRects = true,
    .lonelyCrossingOutOfPalmShade = true,
    .gateAlongLongBox = true,
    .holdDarkShadowsOnly = true,
    .keepUnexplainedCandidates = true,
    .crossDarkLines = true,
    .keepTrackedRegionEnds = true,
    .dropPalmLineCrossings = true,
    .coastBesidePalm = true,
    .dropPickedPalmCrossings = true,
};

uint32_t CTouchCoreT5::Create(CoreHandle* handle, uint8_t* arenaBlock, uint32_t arenaSize) {
  return id_ring::CreateFamilyCore(
      handle, arenaBlock, arenaSize, sizeof(CTouchCoreT5),
      [](void* m) -> IdRingBase* {
        auto* c = new (m) CTouchCoreT5{};
        c->profile = &kT5Profile;
        return c;
      },
      &CTouchCoreT5::Configure);
}

uint32_t CTouchCoreT5::Configure(CoreHandle* h) {
  auto* c = static_cast<CTouchCoreT5*>(h ? h->variant : nullptr);
  if (!c) return ResultWord(CoreResult::kBadConfigTag);
  return ResultWord(c->ConfigureFromHandle(h));
}

}  // namespace nuvix::t5
