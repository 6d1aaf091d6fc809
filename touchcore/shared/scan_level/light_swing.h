#pragma once
// The swing of the light over a frame's beams, shared by the beam stages of core types 1, 2
// and 8: 0 on steady light, else how far flickering light moves a beam between frames.
#include <algorithm>
#include <cstdint>

#include "touchcore/shared/scan_level/records.h"

namespace nuvix::scan_level {

// A swing of at most this much between frames is steady light.
inline constexpr uint32_t kSteadySwing = 4;

// Read over the learnt open beams before their update: on steady light most of them read their
// baseline exactly; on flickering light few do, and the largest rise of a beam back above its
// baseline straight after a reading below it is the swing of the flicker (light that grows
// brighter rises without such a reading).
struct LightSwing {
  uint32_t open = 0, steady = 0, rise = 0;
  [[gnu::always_inline]] void Read(uint32_t w, uint32_t a) {
    if (a == 0 || (w & (beam::kLearning | beam::kFrozen | beam::kBlockedBit))) return;
    ++open;
    const uint32_t b = w & 0xFF;
    if (a == b)
      ++steady;
    else if (a > b && (w & beam::kFalling))
      rise = std::max(rise, a - b);
  }
  // The swing follows a larger rise at once and fades by 1 a frame, at once to 0 once most open
  // beams read steady.
  uint8_t Follow(uint8_t swing) const {
    if (2 * steady >= open) return 0;
    if (rise > swing) return uint8_t(std::min<uint32_t>(rise, 255));
    return swing ? uint8_t(swing - 1) : 0;
  }
};

// The swing the beam stage works with: 0 on steady light.
inline uint32_t FlickerOf(uint8_t swing) { return swing > kSteadySwing ? swing : 0; }

}  // namespace nuvix::scan_level
