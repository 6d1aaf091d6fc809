/*
 * Works out roots and lengths in integers alone. One function builds the root from the top two
 * bits of its input downwards, the other divides the longer side by a tabulated cosine; neither
 * keeps state between calls.
 */
#include "touchcore/int_sqrt.h"

#include "common/le_bytes.h"
#include "touchcore/hardware_data.h"

namespace nuvix {

uint32_t IntSqrt(uint32_t a) {
  if (a == 0) return 0;
  uint32_t r = 0, c = 0;
  for (int step = 15; step >= 0; --step) {
    // r is the remainder with the next two bits of a brought down; t is what setting the next root
    // bit would cost.
    r = (r << 2) | ((a >> (2 * step)) & 3u);
    uint32_t t = (c << 2) | 1u;
    if (r >= t) {
      r -= t;
      c = (c << 1) | 1u;
    } else {
      c <<= 1;
    }
  }
  uint32_t d0 = a - c * c;
  uint32_t s = (c + 1) * (c + 1);  // wraps to 0 for c = 65,535
  uint32_t d1 = s >= a ? s - a : a - s;
  // For a = 7, c is 2 and the distances are 3 and 2, so 3 is returned; a = 6 stays at 2.
  return d1 < d0 ? c + 1 : c;
}

int16_t TableHypot(int32_t dx, int32_t dy, const uint8_t* cosineTable, const uint8_t* angleTable) {
  // Widened before the negation, so the lowest int32 value has a magnitude as well.
  int64_t a = dx < 0 ? -int64_t(dx) : int64_t(dx);
  int64_t b = dy < 0 ? -int64_t(dy) : int64_t(dy);
  if (a < b) {
    int64_t t = a;
    a = b;
    b = t;
  }
  if (a == 0) return 0;
  auto cosine = [&](unsigned degrees) -> int64_t {
    if (degrees > kMaxAngleDegrees) degrees = kMaxAngleDegrees;  // checked tables never do this
    int64_t c = LoadU16(cosineTable + 2 * degrees);
    return c ? c : 1;
  };
  int64_t c;
  if (a == b) {
    c = cosine(kMaxAngleDegrees);
  } else {
    int64_t i = (b * 256) / a;
    c = i > 251 ? cosine(kMaxAngleDegrees) : cosine(angleTable[i]);
  }
  return int16_t(uint16_t(uint64_t((a * 16384) / c)));
}

}  // namespace nuvix
