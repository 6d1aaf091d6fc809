#pragma once
// The first step of Create for the variants built on T12Base: the blob checked for the
// variant, the arena laid and the object carved at its start.
#include <new>
#include <span>

#include "touchcore/hardware_data.h"
#include "touchcore/shared/scan_level_core_base.h"

namespace nuvix::t12 {

// 0, or the CoreResult of the failed check (3, 4) or of a full arena (5).
template <class Core>
[[nodiscard]] CoreResult CarveCore(CoreHandle* handle, uint8_t* arenaBlock, uint32_t arenaSize,
                                   HardwareContainer* box, Core** out) {
  if (!handle || !handle->hardwareData) return CoreResult::kBadMarker;
  std::span<const uint8_t> blob(handle->hardwareData, handle->hardwareDataLength);
  if (CoreResult r = CheckHardwareForVariant(blob, box); CoreFailed(r)) return r;
  CoreArena* arena = CoreArena::Initialise(arenaBlock, arenaSize, uint32_t(kTrackRecordSize));
  if (!arena) return CoreResult::kArenaFull;
  void* mem = arena->CarveKept(sizeof(Core));
  if (!mem) return CoreResult::kArenaFull;
  auto* core = new (mem) Core{};
  core->arena = arena;
  core->handle = handle;
  *out = core;
  return CoreResult::kOk;
}

}  // namespace nuvix::t12
