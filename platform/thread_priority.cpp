/*
 * Wraps the Linux scheduler calls that move the calling thread to real-time scheduling and read a
 * thread's policy and priority back.
 */
#include "platform/thread_priority.h"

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

ThreadSchedule ReadThreadSchedule(pid_t tid) {
  ThreadSchedule s;
  const int policy = ::sched_getscheduler(tid);
  sched_param param{};
  // A failed query returns the defaults, policy -1, and no half-filled result.
  if (policy < 0 || ::sched_getparam(tid, &param) != 0) return s;
  s.policy = policy & ~SCHED_RESET_ON_FORK;
  s.priority = param.sched_priority;
  return s;
}

}  // namespace nuvix
