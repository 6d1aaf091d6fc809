#pragma once
// The swing of the light over a frame's beams, shared by the beam stages of core types 1, 2
// and 8: 0 on steady light, else how far flickering light moves a beam between frames.
#include <algorithm>
#include <cstdint>

#include "touchcore/shared/scan_level/records.h"

namespace nuvix::scan_level {

// A swing of at most this much between frames is steady light.
inline constexpr uint32_t kSteadySwing = 4;
// A swing beyond this is no flicker of a light: beams that read at random (a failing emitter
// board, garbage on the link) have no light to follow, and the beam stage keeps its plain rules
// for them, whose re-learning catches such frames.
inline constexpr uint32_t kMaxFlicker = 80;
// The swing kept for beams that read at random.
inline constexpr uint8_t kRandomSwing = 255;

// Read over the learnt open beams before their update: on steady light most of them read their
// baseline exactly; on flickering light few do, and the largest rise of a beam back above its
// baseline straight after a reading below it is the swing of the flicker (light that grows
// brighter rises without such a reading).
struct LightSwing {
  uint32_t learnt = 0, open = 0, steady = 0, rise = 0;
  [[gnu::always_inline]] void Read(uint32_t w, uint32_t a) {
    if (a == 0 || (w & beam::kLearning)) return;
    ++learnt;
    if (w & (beam::kFrozen | beam::kBlockedBit)) return;
    ++open;
    const uint32_t b = w & 0xFF;
    if (a == b)
      ++steady;
    else if (a > b && (w & beam::kFalling))
      rise = std::max(rise, a - b);
  }
  // Read of a learnt beam that is not frozen and reads exactly its baseline (a above 0).
  [[gnu::always_inline]] void ReadSteady(uint32_t w) {
    ++learnt;
    if (w & beam::kBlockedBit) return;
    ++open;
    ++steady;
  }
  // The swing follows a larger rise at once and fades by 1 a frame, at once to 0 once most open
  // beams read steady; a rise beyond any flicker marks beams that read at random. A frame
  // without open beams says nothing of the light and keeps the swing. With fromLearntMost (core
  // types 1 and 2, whose beams end learning on the swing's middle) so does a frame in which
  // most of its `read` beams (a level above 0) still learn: the first few beams to end
  // learning on random readings would otherwise set a swing that ends every beam's learning at
  // once.
  uint8_t Follow(uint8_t swing, bool fromLearntMost, uint32_t read) const {
    if (open == 0 || (fromLearntMost && 2 * learnt < read)) return swing;
    if (2 * steady >= open) return 0;
    if (rise > kMaxFlicker) return kRandomSwing;
    if (rise > swing) return uint8_t(rise);
    return swing ? uint8_t(swing - 1) : 0;
  }
};

// The swing the beam stage works with: 0 on steady light and on beams that read at random.
inline uint32_t FlickerOf(uint8_t swing) { return swing > kSteadySwing && swing <= kMaxFlicker ? swing : 0; }

}  // namespace nuvix::scan_level
