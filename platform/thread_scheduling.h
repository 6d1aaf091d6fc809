#pragma once
// Scheduling of the calling thread: the device, frame and output threads of a touch frame
// may run under SCHED_FIFO on one processor, so that a hand-over between them neither waits
// behind other programs' work on the run queue nor for another processor to be woken.
#include <sched.h>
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

// The processor the calling thread runs on now, -1 when unknown.
int CurrentProcessor();

// Keeps the calling thread on that one processor. Returns 0 or the errno (EINVAL: the
// processor is not one this process may use).
int KeepCurrentThreadOnProcessor(int processor);

// Keeps the calling thread on one processor for its lifetime and then gives the thread
// back the processors it had before; a processor below 0, or one that cannot be kept,
// changes nothing. Threads started meanwhile inherit the one processor.
class ScopedProcessor {
 public:
  explicit ScopedProcessor(int processor);
  ~ScopedProcessor();
  ScopedProcessor(const ScopedProcessor&) = delete;
  ScopedProcessor& operator=(const ScopedProcessor&) = delete;

 private:
  cpu_set_t before_;
  bool kept_ = false;
};

struct ThreadSchedule {
  int policy = -1;         // SCHED_OTHER, SCHED_FIFO, ... without SCHED_RESET_ON_FORK; -1 unknown
  int priority = 0;        // the real-time priority, 0 under normal scheduling
  int processors = 0;      // processors the thread may run on
  int onlyProcessor = -1;  // the processor when that is one alone, else -1
};

// The scheduling of thread tid of this or another process (0: the calling thread).
ThreadSchedule ReadThreadSchedule(pid_t tid = 0);

}  // namespace nuvix
