#pragma once
// A step of the frame's light (a lamp switched off, daylight gone behind a cloud, an emitter
// board's gain step), shared by the beam stages of core types 1, 2 and 8. The learnt open beams
// read their levels at a share of their baselines that changes only slowly (near 1 in full
// scans, higher where the baselines learn toward three quarters of the level); when in one
// frame nearly all of them read well under that share, the light fell (a finger landing darkens
// only a few of them), and
// every learnt beam's baseline and minimum fall with it at once, so that the fall is not read
// as touches everywhere. Beams under a finger keep reading far below theirs.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "touchcore/shared/scan_level/records.h"

namespace nuvix::scan_level {

struct LightStep {
  uint32_t usual = 0;                      // the share of recent frames, 256ths; 0 unknown
  uint32_t sumLevel = 0, sumBaseline = 0;  // at most 65,535 beams of 255
  uint32_t read = 0, open = 0, under = 0;

  // Read before the beam's update.
  [[gnu::always_inline]] void Read(uint32_t w, uint32_t a) {
    if (a == 0) return;
    ++read;
    if (w & (beam::kLearning | beam::kFrozen | beam::kBlockedBit)) return;
    const uint32_t b = w & 0xFF;
    if (b == 0) return;
    ++open;
    sumLevel += a;
    sumBaseline += b;
    under += a * 256 * 16 < b * usual * 15;  // a sixteenth or more under the share
  }

  // The share (in 256ths) the light kept when it fell in this frame by more than an eighth
  // after at least kSteadyFrames frames of steady light, read over most of the frame's beams,
  // or 0. `ratio` follows the frame's share over recent frames, `steady` counts the frames in a
  // row whose share stayed within a sixteenth of it.
  static constexpr uint16_t kSteadyFrames = 16;
  uint32_t Kept(uint16_t& ratio, uint16_t& steady) const {
    if (open < 16 || 4 * open < read) return 0;
    const uint32_t share = uint32_t(std::min<uint64_t>(uint64_t(sumLevel) * 256 / sumBaseline, 0xFFFF));
    if (usual == 0) {
      ratio = uint16_t(share);
      steady = 0;
      return 0;
    }
    const uint32_t kept = share * 256 / usual;
    if (steady >= kSteadyFrames && kept < 224 && 8 * under >= 7 * open) return kept;
    const bool near = uint32_t(std::abs(int32_t(share) - int32_t(usual))) * 16 < usual;
    steady = near ? uint16_t(std::min<uint32_t>(steady + 1u, kSteadyFrames)) : 0;
    ratio = uint16_t(int32_t(usual) + (int32_t(share) - int32_t(usual)) / 4);
    return 0;
  }
};

// A learnt beam's word with its baseline and minimum scaled by kept / 256.
inline uint32_t ScaledWord(uint32_t w, uint32_t kept) {
  if (w & beam::kLearning) return w;
  const uint32_t b = ((w & 0xFF) * kept + 128) / 256, m = ((w >> 8) & 0xFF) * kept / 256;
  return (w & 0xFFFF0000u) | (m << 8) | b;
}

}  // namespace nuvix::scan_level
