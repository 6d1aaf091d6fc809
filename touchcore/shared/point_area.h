#pragma once
// The touch-area window of the scan-word core types 7 and 9 from the DeviceConfigBlock's
// smallest and largest point sizes (mm). A size of n mm is n x pitch x 10 / unitDivisor device
// units; the window is taken on the square of that, widened by one pitch square at the small
// end and narrowed by one at the large end (or halved/doubled when the square is smaller).
#include <cstdint>

namespace nuvix {

// Smallest area for a minimum size of mm (not 0); the 16-bit steps are the device's own.
constexpr uint16_t MinPointArea(int64_t mm, int64_t pitch, int64_t unitDivisor) {
  const uint16_t side = uint16_t(mm * pitch * 10 / unitDivisor);
  const uint16_t a = uint16_t(int64_t(side) * pitch * 10 / unitDivisor);
  return uint16_t(pitch * pitch < a ? a + pitch * pitch : 2 * a);
}

// Largest area for a maximum size of mm (not 0 or 0xFFFF), saturated at 0xFFFFFFFF.
constexpr uint32_t MaxPointArea(int64_t mm, int64_t pitch, int64_t unitDivisor) {
  const uint64_t b = uint64_t((mm * pitch * 10 / unitDivisor) * pitch * 10 / unitDivisor);
  const uint64_t area = b > uint64_t(2 * pitch * pitch) ? b - uint64_t(pitch * pitch) : b / 2;
  return area > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(area);
}

}  // namespace nuvix
