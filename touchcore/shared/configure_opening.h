#pragma once
// The opening of a variant's Configure: the object from the handle, its Reset, the loaded
// touch count, the configuration block's header checks and the pitch and unit that scale the
// block's sizes into device units.
#include <cstdint>

#include "touchcore/core_types.h"
#include "touchcore/shared/config_items.h"
#include "touchcore/shared/entry_ops.h"

namespace nuvix {

// The beam pitch P and the unit U (tenths of a millimetre a pitch; 0 read as 1).
struct PitchUnits {
  int64_t P = 0;
  int64_t U = 1;
};

template <class Core>
struct ConfigureOpening {
  Core* core = nullptr;
  ConfigBlockView view;
  PitchUnits units;
  // 101 without a variant or block, 103 for a block whose header fails; else 0 and the rest
  // is set.
  CoreResult result = CoreResult::kBadConfigTag;
  bool Failed() const { return CoreFailed(result); }
};

// The variant Reset (its records dropped, its built-in values back) with the handle's touch
// count, and the handle's block read; the pitch and unit are those of the object's geometry
// header.
template <class Core>
ConfigureOpening<Core> BeginConfigure(CoreHandle* h) {
  ConfigureOpening<Core> open;
  open.core = CoreOf<Core>(h);
  if (!open.core) return open;
  open.core->Reset();
  open.core->maxTouches = h->maxTouches;
  open.result = ReadConfigBlock(h, &open.view);
  open.units.P = open.core->header.beamPitch;
  const uint8_t u = open.core->header.pitchTenthsMm;
  open.units.U = u ? u : 1;
  return open;
}

}  // namespace nuvix
