/*
 * Renders frames whose beams take two bytes each. RenderLevels16 finds how much of a beam the
 * contacts cover, and BeamLevel16 turns that into a level with repeatable noise. No state is kept,
 * so a frame renders the same each time.
 */
#include "sim/scene/t5_levels.h"

#include <algorithm>
#include <cmath>

#include "common/le_bytes.h"

namespace nuvix::sim {

namespace {

// Uniform in [-1, 1), the same for the same inputs.
double Jitter16(uint32_t seed, uint32_t frame, uint32_t beam) {
  uint64_t x = (uint64_t(seed) << 40) ^ (uint64_t(frame) << 20) ^ beam ^ 0x5DEECE66Dull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  // The shift leaves 53 bits, so the quotient lies in [0, 2) before 1 is taken off.
  return double(x >> 11) / double(1ull << 52) - 1.0;
}

}  // namespace

uint16_t BeamLevel16(double ambient, double covered, const RenderOptions& opt, uint32_t frameIndex,
                     uint32_t beam) {
  const double light = ambient * kT5LevelScale;
  // Ambient 200 with leak 0.02 gives 3200 when open, 1632 half covered and 64 fully covered.
  double v = light * (1.0 - covered * (1.0 - opt.leak));
  if (opt.noise > 0) v += opt.noise * (1.0 - covered) * Jitter16(opt.seed, frameIndex, beam);
  return uint16_t(std::clamp(std::lround(v), 1l, 65535l));
}

void RenderLevels16(const BeamModel& model, std::span<const Contact> contacts,
                    std::span<const double> ambient, const RenderOptions& opt, uint32_t frameIndex,
                    std::span<uint8_t> payload) {
  const double w = model.BandWidth();
  for (const ModelBeam& b : model.beams) {
    const size_t at = 2 * size_t(b.index);
    if (at + 2 > payload.size()) continue;
    uint16_t level = 0;
    // A beam without a line keeps 0, a value BeamLevel16 never returns because it clamps to at
    // least 1.
    if (b.line >= 0) {
      const double covered = contacts.empty() ? 0.0 : CoveredFraction(b.emitter, b.receiver, w, contacts);
      level =
          BeamLevel16(b.index < ambient.size() ? ambient[b.index] : 0.0, covered, opt, frameIndex, b.index);
    }
    StoreU16(payload.data() + at, level);
  }
}

}  // namespace nuvix::sim
