#pragma once
// A step of the frame's light (a lamp switched off, daylight gone behind a cloud, an emitter
// board's gain step) and its slow falls, shared by the beam stages of core types 1, 2 and 8. The
// learnt open beams read their levels at a share of their baselines that changes only slowly
// (near 1 in full scans, higher where the baselines learn toward three quarters of the level);
// when in one frame nearly all of them read well under that share, the light fell (a finger
// landing darkens only a few of them), and every learnt beam's baseline and minimum fall with
// it at once, so that the fall is not read as touches everywhere. Beams under a finger keep
// reading far below theirs.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "touchcore/shared/scan_level/records.h"

namespace nuvix::scan_level {

struct ScanLevelBase;

// What the light step keeps from frame to frame.
struct LightStepState {
  uint16_t ratio = 0;   // open beams' level to baseline, in 256ths, over recent frames; 0 unknown
  uint16_t steady = 0;  // frames in a row whose share stayed near ratio
  uint16_t read = 0;    // beams read (a level above 0) in the last frame
  uint16_t level = 0;   // the open beams' mean level, in 16ths, in the last frame like this one
  int32_t fall = 0;     // how far open baselines moved since held ones last followed, 65536ths
};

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
  // or 0. The state's ratio follows the frame's share over recent frames, its steady count the
  // frames in a row whose share stayed within a sixteenth of it. The share also falls when the
  // baselines rise together (beams that ended learning low climb to their level), so a step
  // needs the levels themselves to have fallen by an eighth since the last frame.
  static constexpr uint16_t kSteadyFrames = 16;
  uint32_t Kept(LightStepState& state) const {
    // A frame that lights another set of beams (a scan of every zone among scans of some) reads
    // beams whose baselines follow the light at another pace: it tells a step but leaves the
    // state of frames like the last one alone.
    const bool sameBeams = 8 * uint32_t(std::abs(int32_t(read) - int32_t(state.read))) <= read;
    state.read = uint16_t(std::min<uint32_t>(read, 0xFFFF));
    if (open < 16 || 4 * open < read) return 0;
    const uint32_t share = uint32_t(std::min<uint64_t>(uint64_t(sumLevel) * 256 / sumBaseline, 0xFFFF));
    const uint32_t level = sumLevel * 16 / open;
    if (usual == 0) {
      state.ratio = uint16_t(share);
      state.steady = 0;
      state.level = uint16_t(level);
      return 0;
    }
    const uint32_t kept = share * 256 / usual;
    const bool fell = 8 * level < 7 * uint32_t(state.level);
    if (sameBeams) state.level = uint16_t(level);
    if (state.steady >= kSteadyFrames && kept < 224 && 8 * under >= 7 * open && fell) return kept;
    if (!sameBeams) return 0;
    const bool near = uint32_t(std::abs(int32_t(share) - int32_t(usual))) * 16 < usual;
    state.steady = near ? uint16_t(std::min<uint32_t>(state.steady + 1u, kSteadyFrames)) : 0;
    state.ratio = uint16_t(int32_t(usual) + (int32_t(share) - int32_t(usual)) / 4);
    return 0;
  }
};

// A learnt beam's word with its baseline and minimum scaled by kept / 256.
inline uint32_t ScaledWord(uint32_t w, uint32_t kept) {
  if (w & beam::kLearning) return w;
  const uint32_t b = ((w & 0xFF) * kept + 128) / 256, m = ((w >> 8) & 0xFF) * kept / 256;
  return (w & 0xFFFF0000u) | (m << 8) | b;
}

// The step is read on every beam of a small frame and on an even sample of about this many beams
// of a large one, which tells a fall of nearly all beams as well.
inline constexpr uint32_t kLightStepSample = 512;
// The most beams such a sample holds (every beam of a frame of fewer than 2 * kLightStepSample).
inline constexpr uint32_t kLightSampleMost = 2 * kLightStepSample;

// The light around one frame's beam update. Before the update, a step of the light lowers every
// learnt baseline with it. After it, the sample's open beams tell how far their baselines
// followed the light: beams held by a touch (frozen or blocked) do not follow a slow fall on
// their own, and left at the old light the beams beside a finger would read as shadow once the
// light has fallen far enough (and those under it on its lift), so their baselines are lowered
// by the open ones' fall each time it reaches a 64th. A rise leaves them: a held beam that
// reads above its baseline is no shadow.
class LightFollow {
 public:
  explicit LightFollow(ScanLevelBase& core) : core_(core) {}
  void Before();
  void After();

 private:
  ScanLevelBase& core_;
  uint32_t stride_ = 1, samples_ = 0;
  bool tally_ = false;                // the sample's baselines were read and not scaled since
  uint8_t before_[kLightSampleMost];  // each sample beam's baseline before the update, 0 unless open
};

}  // namespace nuvix::scan_level
