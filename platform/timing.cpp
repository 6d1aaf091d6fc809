/*
 * Scales waits by one process-wide percentage; the environment may give its starting value, read
 * on first use, and SetScalePercent replaces it.
 */
#include "platform/timing.h"

#include <atomic>
#include <cstdlib>

namespace nuvix::timing {

namespace {
uint32_t InitialScale() {
  if (const char* v = std::getenv("NUVIX_TIME_SCALE_PERCENT")) {
    char* end = nullptr;
    unsigned long p = std::strtoul(v, &end, 10);
    if (end != v && *end == 0 && p >= 1 && p <= 100000) return uint32_t(p);
  }
  return 100;
}
std::atomic<uint32_t>& Scale() {
  static std::atomic<uint32_t> scale{InitialScale()};
  return scale;
}
}  // namespace

uint32_t Ms(uint32_t productionMs) {
  if (productionMs == 0 || productionMs == 0xFFFFFFFFu) return productionMs;
  uint64_t v = uint64_t(productionMs) * Scale().load(std::memory_order_relaxed) / 100;
  // At 10 percent, 5 ms divides down to 0 and is raised to 1.
  if (v == 0) v = 1;
  // The cap stays one below 0xFFFFFFFF, so a long scaled wait cannot become that unscaled value.
  if (v >= 0xFFFFFFFFu) v = 0xFFFFFFFEu;
  return uint32_t(v);
}

void SetScalePercent(uint32_t percent) {
  if (percent >= 1 && percent <= 100000) Scale().store(percent, std::memory_order_relaxed);
}

uint32_t ScalePercent() { return Scale().load(std::memory_order_relaxed); }

}  // namespace nuvix::timing
