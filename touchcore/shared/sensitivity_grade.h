#pragma once
// A sensitivity grade of the DeviceConfigBlock (percent) on the 0..128 attenuation scale the
// beam stages compare with: 11..89 scale linearly; 10, 90 and every other value take the
// fixed bytes the core type gives.
#include <cstdint>

namespace nuvix {

struct GradeFixedBytes {
  uint8_t at10 = 32;
  uint8_t at90 = 76;
  uint8_t otherwise = 38;
};

constexpr uint8_t GradeToScale(uint8_t percent, GradeFixedBytes fixed = {}) {
  if (percent >= 11 && percent <= 89) return uint8_t(percent * 128 / 100);
  if (percent == 90) return fixed.at90;
  if (percent == 10) return fixed.at10;
  return fixed.otherwise;
}

}  // namespace nuvix
