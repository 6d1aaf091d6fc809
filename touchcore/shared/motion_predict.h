#pragma once
// Where a track moving with constant acceleration stands after t ms, per axis:
// t^2 x acc / 2048 + t x vel / 32 + p, each division truncating toward zero. Velocities are
// device units x 32 per ms, accelerations velocity units x 32 per ms. Kept to 16 bits.
#include <cstdint>

namespace nuvix {

inline int16_t PredictAxis(int32_t t, int16_t acc, int16_t vel, int16_t p) {
  const int64_t tt = int64_t(t) * t;
  return int16_t(tt * acc / 2048 + int64_t(t) * vel / 32 + p);
}

}  // namespace nuvix
