/*
 * Sets and reads a thread's scheduling policy and processor affinity. ScopedProcessor saves the
 * caller's affinity mask, pins through KeepCurrentThreadOnProcessor and restores the mask on
 * destruction, so it must be destroyed on the thread that made it.
 */
#include "platform/thread_scheduling.h"

#include <sched.h>

#include <cerrno>

namespace nuvix {

int SetCurrentThreadRealtime(int priority) {
  sched_param param{};
  param.sched_priority = priority;
  // Pid 0 is the calling thread alone, not the whole process.
  if (::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) != 0) return errno;
  return 0;
}

int CurrentProcessor() { return ::sched_getcpu(); }

int KeepCurrentThreadOnProcessor(int processor) {
  if (processor < 0 || processor >= CPU_SETSIZE) return EINVAL;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(processor, &set);
  if (::sched_setaffinity(0, sizeof set, &set) != 0) return errno;
  return 0;
}

ScopedProcessor::ScopedProcessor(int processor) {
  CPU_ZERO(&before_);
  // The old mask is read first; if that fails nothing is pinned, since the pin could not be
  // undone.
  if (processor < 0 || ::sched_getaffinity(0, sizeof before_, &before_) != 0) return;
  kept_ = KeepCurrentThreadOnProcessor(processor) == 0;
}

ScopedProcessor::~ScopedProcessor() {
  if (kept_) ::sched_setaffinity(0, sizeof before_, &before_);
}

ThreadSchedule ReadThreadSchedule(pid_t tid) {
  ThreadSchedule s;
  const int policy = ::sched_getscheduler(tid);
  sched_param param{};
  cpu_set_t set;
  CPU_ZERO(&set);
  if (policy < 0 || ::sched_getparam(tid, &param) != 0 || ::sched_getaffinity(tid, sizeof set, &set) != 0)
    return s;
  s.policy = policy & ~SCHED_RESET_ON_FORK;
  s.priority = param.sched_priority;
  s.processors = CPU_COUNT(&set);
  // With a mask of processor 5 alone, the count is 1 and the scan sets onlyProcessor to 5.
  if (s.processors == 1) {
    for (int i = 0; i < CPU_SETSIZE; ++i) {
      if (CPU_ISSET(i, &set)) s.onlyProcessor = i;
    }
  }
  return s;
}

}  // namespace nuvix
