#pragma once
// The scale of the fixed waits and time-outs. Each module names its own waits beside the
// code that uses them; those that tests shorten pass through Ms(). Production runs them at
// 100 percent; tests may scale them down so the retry and reconnect paths run in seconds.
#include <cstdint>

namespace nuvix::timing {

// Scales a production wait in milliseconds by the current factor (percent, default 100).
// A non-zero wait never scales below 1 ms.
uint32_t Ms(uint32_t productionMs);

// Sets the scale in percent (1..100000). Also read once from NUVIX_TIME_SCALE_PERCENT.
void SetScalePercent(uint32_t percent);
uint32_t ScalePercent();

}  // namespace nuvix::timing
