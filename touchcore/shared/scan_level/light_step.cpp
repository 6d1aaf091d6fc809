// The light's step and slow fall on the scan-level base, read on a sample of the beams.
#include "touchcore/shared/scan_level/light_step.h"

#include <algorithm>

#include "touchcore/shared/scan_level/scan_level_base.h"

namespace nuvix::scan_level {

void LightFollow::Before() {
  LightStep step{core_.lightStep.ratio};
  const uint32_t count = core_.beamCount;
  stride_ = std::max<uint32_t>(1, count / kLightStepSample);
  uint32_t k = 0;
  for (uint32_t i = 0; i < count && k < kLightSampleMost; i += stride_, ++k) {
    const uint32_t open = step.open;
    step.Read(core_.beamStatus[i], core_.beamData[i]);
    before_[k] = step.open != open ? uint8_t(core_.beamStatus[i]) : 0;
  }
  samples_ = k;
  tally_ = true;
  if (const uint32_t kept = step.Kept(core_.lightStep)) {
    for (uint32_t i = 0; i < count; ++i) core_.beamStatus[i] = ScaledWord(core_.beamStatus[i], kept);
    core_.lightStep.fall = 0;
    tally_ = false;
  }
}

void LightFollow::After() {
  if (!tally_) return;
  const uint32_t count = core_.beamCount;
  int32_t moved = 0;
  uint32_t sum = 0, open = 0;
  for (uint32_t k = 0, i = 0; k < samples_; ++k, i += stride_) {
    const uint32_t b = before_[k];
    if (!b) continue;
    ++open;
    moved += int32_t(core_.beamStatus[i] & 0xFF) - int32_t(b);
    sum += b;
  }
  if (open < 16) return;  // too few to tell the light
  int32_t& fall = core_.lightStep.fall;
  // The open baselines' moves add up to how far the light moved since the held ones last
  // followed it: on steady light, however noisy, each beam's moves come back to where it started
  // (a ratchet that kept only the falls would walk the held beams down on noise). A rise is kept
  // up to a sixteenth, so that the fall back to the held beams' light moves them no further.
  fall = std::clamp<int32_t>(fall + int32_t(int64_t(moved) * 65536 / int64_t(sum)), -65536 / 2, 65536 / 16);
  if (fall > -65536 / 64) return;
  const uint32_t kept = uint32_t(65536 + fall) >> 8;
  fall = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (core_.beamStatus[i] & (beam::kFrozen | beam::kBlockedBit))
      core_.beamStatus[i] = ScaledWord(core_.beamStatus[i], kept);
}

}  // namespace nuvix::scan_level
