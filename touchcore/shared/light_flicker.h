#pragma once
// The light's flicker as the beam stages of core types 3, 4, 5, 6 and 7 keep it: the largest rise
// of an open beam back above its reference after a dip too short to lower it. On flickering
// light a lit beam blocks only on a drop beyond half as much again as the flicker.
#include <cstdint>

namespace nuvix {

// Flicker up to this much is steady light: beams block by their attenuation alone.
inline constexpr int kSteadyFlicker = 10;

// The drop below the reference that blocks a beam on flickering light, so that the flicker alone
// never blocks a lit beam; 0 on steady light.
inline int FlickerBlockDrop(int flicker) { return flicker > kSteadyFlicker ? flicker + flicker / 2 : 0; }

// The flicker after a frame: it follows the frame's largest rise (seen) at once and fades by 1
// while most of the frame's beams read their references exactly (flickering light seldom meets
// one).
inline uint16_t FollowFlicker(uint16_t flicker, int seen, uint32_t steadyBeams, uint32_t beamCount) {
  if (seen > flicker && seen > kSteadyFlicker) return uint16_t(seen);
  if (flicker && steadyBeams > beamCount / 2) return uint16_t(flicker - 1);
  return flicker;
}

}  // namespace nuvix
