#pragma once
// The opening of a variant's Create: the blob checked as every variant checks it, the arena
// laid with low slots of the variant's Track size, the object carved at the very top.
#include <new>
#include <span>

#include "touchcore/core_arena.h"
#include "touchcore/core_types.h"
#include "touchcore/hardware_data.h"

namespace nuvix {

// 0 with *out the new object (its `arena` set), or the CoreResult of the failed check (3, 4)
// or of a full arena (5). box receives the checked container.
template <class Core, class Track>
[[nodiscard]] CoreResult CarveVariant(CoreHandle* handle, uint8_t* arenaBlock, uint32_t arenaSize,
                                      HardwareContainer* box, Core** out) {
  if (!handle || !handle->hardwareData) return CoreResult::kBadMarker;
  const std::span<const uint8_t> blob(handle->hardwareData, handle->hardwareDataLength);
  if (CoreResult r = CheckHardwareForVariant(blob, box); CoreFailed(r)) return r;
  CoreArena* arena = CoreArena::Initialise(arenaBlock, arenaSize, uint32_t(sizeof(Track)));
  if (!arena) return CoreResult::kArenaFull;
  void* mem = arena->CarveKept(sizeof(Core));
  if (!mem) return CoreResult::kArenaFull;
  auto* core = new (mem) Core{};
  core->arena = arena;
  *out = core;
  return CoreResult::kOk;
}

}  // namespace nuvix
