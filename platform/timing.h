#pragma once
// One table of every fixed wait and time-out of the service, the device link and the
// device threads. Production uses the values as listed; tests may scale them down so the
// retry and reconnect paths run in seconds.
#include <cstdint>

namespace nuvix::timing {

// Scales a production wait in milliseconds by the current factor (percent, default 100).
// A non-zero wait never scales below 1 ms.
uint32_t Ms(uint32_t productionMs);

// Sets the scale in percent (1..100000). Also read once from NUVIX_TIME_SCALE_PERCENT.
void SetScalePercent(uint32_t percent);
uint32_t ScalePercent();

}  // namespace nuvix::timing
