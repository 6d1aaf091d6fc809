#pragma once
// The direction of a vector in whole degrees, 0..359, from an arctangent table of 252 entries
// (entry i: atan(i / 256) in degrees); 0x7FFF for (0, 0). Divisions truncate.
#include <cstdint>

namespace nuvix {

inline constexpr int16_t kNoDirection = 0x7FFF;

int16_t DirectionDegrees(int32_t dx, int32_t dy, const uint8_t* atanTable);

}  // namespace nuvix
