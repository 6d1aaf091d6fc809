/*
 * Packs local time into decimal numbers, so 14:07:09 becomes 140709, and reduces the monotonic
 * clock's seconds and nanoseconds to whole milliseconds.
 */
#include "common/clock.h"

#include <time.h>

namespace nuvix {

uint32_t GetLocalDateTime(const std::tm& local, uint32_t* date) {
  if (date != nullptr) {
    *date =
        uint32_t(local.tm_year + 1900) * 10000u + uint32_t(local.tm_mon + 1) * 100u + uint32_t(local.tm_mday);
  }
  return uint32_t(local.tm_hour) * 10000u + uint32_t(local.tm_min) * 100u + uint32_t(local.tm_sec);
}

uint32_t GetLocalDateTime(uint32_t* date) {
  // One reading supplies both date and time, so the pair cannot straddle midnight.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return GetLocalDateTime(local, date);
}

uint64_t NowMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

}  // namespace nuvix
