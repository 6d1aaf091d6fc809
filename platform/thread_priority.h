#pragma once
// Scheduling of the calling thread: the device, frame and output threads of a touch frame
// may run under SCHED_FIFO so that a hand-over between them does not wait behind other
// programs' work on the run queue.
#include <sys/types.h>

namespace nuvix {

// The low real-time priority the frame path asks for: above every normal thread, below the
// kernel's own real-time threads and anything an administrator raises.
inline constexpr int kFramePathRealtimePriority = 10;

// Puts the calling thread under SCHED_FIFO at priority. Threads it starts afterwards begin
// under normal scheduling (SCHED_RESET_ON_FORK), so only the caller changes policy. Returns
// 0, or the errno of the refusal (EPERM without CAP_SYS_NICE and with RLIMIT_RTPRIO below
// priority, or where the system forbids real-time scheduling); the thread then keeps its
// scheduling.
int SetCurrentThreadRealtime(int priority);

struct ThreadSchedule {
  int policy = -1;   // SCHED_OTHER, SCHED_FIFO, ... without SCHED_RESET_ON_FORK; -1 unknown
  int priority = 0;  // the real-time priority, 0 under normal scheduling
};

// The scheduling of thread tid of this process (0: the calling thread).
ThreadSchedule ReadThreadSchedule(pid_t tid = 0);

}  // namespace nuvix
