#pragma once
// Beam levels of core type 5 frames: one u16 little-endian level per beam. The scene's byte
// scale is stretched by 16, so a beam's light sits thousands of steps above the fixed
// thresholds of the core (blocked 11 below its reference, released more than 8 above), and
// the noise of the scene scales with the light that gets through: a covered beam reads
// steady, an open one never drifts across a threshold.
#include <cstdint>
#include <span>

#include "sim/ksp/beam_model.h"
#include "sim/scene/beam_renderer.h"

namespace nuvix::sim {

inline constexpr double kT5LevelScale = 16.0;

// Level of one beam on the core type 5 scale, 1..65535.
uint16_t BeamLevel16(double ambient, double covered, const RenderOptions& opt, uint32_t frameIndex,
                     uint32_t beam);

// Writes two bytes per beam into payload (payload.size() >= 2 x beams).
void RenderLevels16(const BeamModel& model, std::span<const Contact> contacts,
                    std::span<const double> ambient, const RenderOptions& opt, uint32_t frameIndex,
                    std::span<uint8_t> payload);

}  // namespace nuvix::sim
