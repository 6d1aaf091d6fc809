#pragma once
// A tip thinner than the beam spacing between two beams of a line shades each by about half and
// blocks neither. Core types 3 and 9 take two such clear neighbours as the tip's run; these are
// the shade that counts and the frames in which they look for it.
#include <algorithm>
#include <cstdint>

namespace nuvix {

// An eighth of full attenuation: the least shade of a beam that shares a thin tip's shadow.
inline constexpr int kShareShade = 16;
// Clear beams read shaded in a frame of steady light with a few touches on it, at least.
inline constexpr uint32_t kShadedFew = 32;

// Shared shade is looked for only in a frame with two clear beams read shaded at least, and few
// of them: on noisy or flickering light two shaded neighbours are as likely the light as a tip,
// and among many touches every shadow's edge beams read shaded.
inline bool LooksForSharedShade(uint32_t shadedBeams, uint32_t beamCount) {
  return shadedBeams >= 2 && shadedBeams < std::max<uint32_t>(kShadedFew, beamCount / 32u);
}

}  // namespace nuvix
