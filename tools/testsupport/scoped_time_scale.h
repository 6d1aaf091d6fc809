#pragma once
// Scales the timing table's waits for the owner's lifetime (percent of the production
// values, as NUVIX_TIME_SCALE_PERCENT does) and puts back the scale it found.
#include <cstdint>

#include "platform/timing.h"

namespace nuvix::test {

class ScopedTimeScale {
 public:
  explicit ScopedTimeScale(uint32_t percent) : old_(timing::ScalePercent()) {
    timing::SetScalePercent(percent);
  }
  ~ScopedTimeScale() { timing::SetScalePercent(old_); }
  ScopedTimeScale(const ScopedTimeScale&) = delete;
  ScopedTimeScale& operator=(const ScopedTimeScale&) = delete;

 private:
  uint32_t old_;
};

}  // namespace nuvix::test
