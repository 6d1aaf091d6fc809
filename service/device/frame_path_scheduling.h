#pragma once
// Scheduling of the frame path: the device, frame and output threads of every device.
#include "service/device/device_host.h"

namespace nuvix {

// Called by each of those threads as it starts. When the service runs with --realtime the
// thread asks for SCHED_FIFO at the frame path's priority; a refusal leaves it under normal
// scheduling, and the first refusal of the process is logged (once, not per thread).
void EnterFramePathScheduling(const DeviceHost* service);

}  // namespace nuvix
