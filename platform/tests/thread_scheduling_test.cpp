/*
 * Checks how threads gain and lose real-time scheduling and processor affinity on Linux. The tests
 * change the state of a live thread, then read it back with ReadThreadSchedule, either from the
 * same thread or from one started meanwhile. Changes that could outlast a test are confined to a
 * helper thread, a forked child or a scope, so the test runner's own thread stays as it was.
 */
#include "platform/thread_scheduling.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace nuvix {
namespace {

TEST(ThreadSchedulingTest, OnlyTheCallingThreadTurnsRealTime) {
  int result = -1;
  ThreadSchedule self, child;
  std::thread t([&] {
    result = SetCurrentThreadRealtime(kFramePathRealtimePriority);
    self = ReadThreadSchedule();
    std::thread c([&] { child = ReadThreadSchedule(); });
    c.join();
  });
  t.join();
  // EPERM depends on the machine's privileges, so it skips; any other nonzero result, including
  // the initial -1, fails below.
  if (result == EPERM) GTEST_SKIP() << "real-time scheduling is not allowed here";
  ASSERT_EQ(result, 0);
  EXPECT_EQ(self.policy, SCHED_FIFO);
  EXPECT_EQ(self.priority, kFramePathRealtimePriority);
  // A thread started by a real-time thread begins under normal scheduling.
  EXPECT_EQ(child.policy, SCHED_OTHER);
  EXPECT_EQ(child.priority, 0);
  const ThreadSchedule main = ReadThreadSchedule();
  EXPECT_EQ(main.policy, SCHED_OTHER);
}

TEST(ThreadSchedulingTest, RefusalLeavesTheSchedulingAsItWas) {
  // In a child process without the capability and with a real-time limit of 0.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_RTPRIO, &none) != 0) ::_exit(2);
    // Leaving root on all three user ids drops the capabilities that would override the limit of
    // 0.
    if (::getuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
    const int r = SetCurrentThreadRealtime(kFramePathRealtimePriority);
    const ThreadSchedule s = ReadThreadSchedule();
    ::_exit(r == EPERM && s.policy == SCHED_OTHER && s.priority == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ThreadSchedulingTest, AScopedProcessorGivesTheProcessorsBack) {
  const ThreadSchedule before = ReadThreadSchedule();
  // With a single processor, the restricted and unrestricted states would look the same.
  if (before.processors < 2) GTEST_SKIP() << "one processor only";
  const int here = CurrentProcessor();
  ASSERT_GE(here, 0);
  ThreadSchedule child;
  {
    const ScopedProcessor keep(here);
    EXPECT_EQ(ReadThreadSchedule().onlyProcessor, here);
    std::thread c([&] { child = ReadThreadSchedule(); });
    c.join();
  }
  EXPECT_EQ(child.onlyProcessor, here);  // a thread started meanwhile inherits it
  EXPECT_EQ(ReadThreadSchedule().processors, before.processors);
  {
    const ScopedProcessor none(-1);
    EXPECT_EQ(ReadThreadSchedule().processors, before.processors);
  }
  // CPU_SETSIZE is one past the last index a cpu_set_t holds.
  EXPECT_EQ(KeepCurrentThreadOnProcessor(CPU_SETSIZE), EINVAL);
}

TEST(ThreadSchedulingTest, ReadsAnotherThreadByItsId) {
  EXPECT_EQ(ReadThreadSchedule(::gettid()).policy, SCHED_OTHER);
  EXPECT_EQ(ReadThreadSchedule(-1).policy, -1);
}

}  // namespace
}  // namespace nuvix
