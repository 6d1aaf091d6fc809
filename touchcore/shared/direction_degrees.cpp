#include "touchcore/shared/direction_degrees.h"

#include <cstdlib>

namespace nuvix {

int16_t DirectionDegrees(int32_t dx, int32_t dy, const uint8_t* t) {
  if (dx == 0) return dy > 0 ? 90 : dy < 0 ? 270 : kNoDirection;
  if (dy == 0) return dx > 0 ? 0 : 180;
  const int64_t ax = std::llabs(dx), ay = std::llabs(dy);
  // The angle of the smaller over the larger magnitude, or -1 when it cannot be read.
  int shallow = -1;
  if (ax != ay) {
    const int64_t index = (ax < ay ? ax : ay) * 256 / (ax < ay ? ay : ax);
    if (index <= 251) shallow = t[index];
  }
  const bool flat = ay < ax;  // nearer the x axis
  int16_t diagonal, a;
  if (dx > 0 && dy > 0) {
    diagonal = 45;
    a = int16_t(flat ? shallow : 90 - shallow);
  } else if (dx > 0) {
    diagonal = 315;
    a = int16_t(flat ? 360 - shallow : 270 + shallow);
  } else if (dy > 0) {
    diagonal = 135;
    a = int16_t(flat ? 180 - shallow : 90 + shallow);
  } else {
    diagonal = 225;
    a = int16_t(flat ? 180 + shallow : 270 - shallow);
  }
  return shallow < 0 ? diagonal : a;
}

}  // namespace nuvix
