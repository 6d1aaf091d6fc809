#pragma once
// Scheduling of the frame path: the device, frame and output threads of every device.
//
// Under --realtime each of them asks for SCHED_FIFO at the frame path's priority as it
// starts, and, once granted and done starting other threads, keeps to one processor: the
// one the device thread runs on as its frame loop starts. So every hand-over between them
// is a switch on that processor and never waits for another processor to be woken. Threads
// they start (the frame and output threads before they change, the outputs' own threads)
// begin under normal scheduling on every processor.
#include "service/device/device_host.h"

namespace nuvix {

// Asks for SCHED_FIFO when the service runs with --realtime; true when granted. A refusal
// leaves the thread under normal scheduling; the first refusal of the process is logged
// (once, not per thread).
bool EnterFramePathScheduling(const DeviceHost* service);

}  // namespace nuvix
