/*
 * Lists processes from /proc and ends one through a pidfd. A listing is a snapshot that can be
 * outdated when End is called, so End opens the pidfd first and then compares the program path
 * again. Both signals and both waits use that same descriptor, not the pid number.
 */
#include "remover/process_control.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include "remover/pidfd.h"

#include <cerrno>
#include <chrono>

#include "platform/timing.h"
#include "platform/unique_fd.h"

namespace nuvix::remover {

namespace {

// Applies to each of the two waits in End, so a process that ignores SIGTERM can hold the caller
// for up to two such periods.
constexpr uint32_t kEndWaitMs = 30000;

std::string ExeOf(pid_t pid) {
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buf[4096];
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  // readlink cuts a long target without an error, so a full buffer counts as unreadable instead of
  // giving a shortened path that could match wrongly.
  if (n <= 0 || size_t(n) >= sizeof buf) return {};
  return std::string(buf, size_t(n));
}

// Waits until the process behind pidfd has ended, at most ms.
bool WaitEnded(int pidfd, uint32_t ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (true) {
    // Worked out afresh each round, so a poll interrupted by a signal resumes with the remaining
    // time, not the full wait.
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    struct pollfd p {
      pidfd, POLLIN, 0
    };
    int r = ::poll(&p, 1, left.count() > 0 ? int(left.count()) : 0);
    if (r > 0) return true;
    if (r < 0 && errno == EINTR) continue;
    return false;
  }
}

}  // namespace

std::vector<ProcessInfo> ProcessesOfFile(ProcessControl& processes, const std::string& exe) {
  std::vector<ProcessInfo> out;
  const pid_t self = ::getpid(), parent = ::getppid();
  for (ProcessInfo& p : processes.List()) {
    if (p.pid <= 1 || p.pid == self || p.pid == parent) continue;
    if (p.exe == exe) out.push_back(std::move(p));
  }
  return out;
}

std::vector<ProcessInfo> ProcProcessControl::List() {
  std::vector<ProcessInfo> out;
  DIR* dir = ::opendir("/proc");
  if (!dir) return out;
  while (struct dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Entries such as "self" or "meminfo" are not fully numeric and are skipped.
    if (end == e->d_name || *end != 0 || pid <= 0) continue;
    std::string exe = ExeOf(pid_t(pid));
    if (!exe.empty()) out.push_back({pid_t(pid), std::move(exe)});
  }
  ::closedir(dir);
  return out;
}

EndResult ProcProcessControl::End(pid_t pid, const std::string& exe) {
  UniqueFd pidfd(PidfdOpen(pid));
  if (!pidfd.Valid()) return {EndOutcome::kGone, errno};
  // Pinned now: the program path still being exe means this is the process that was listed.
  if (ExeOf(pid) != exe) return {EndOutcome::kGone, 0};
  if (PidfdSendSignal(pidfd.Get(), SIGTERM) != 0) {
    return errno == ESRCH ? EndResult{EndOutcome::kGone, 0} : EndResult{EndOutcome::kNotAllowed, errno};
  }
  if (WaitEnded(pidfd.Get(), timing::Ms(kEndWaitMs))) return {EndOutcome::kEnded, 0};
  // ESRCH means it ended just after the first wait; the second wait then returns at once.
  if (PidfdSendSignal(pidfd.Get(), SIGKILL) != 0 && errno != ESRCH) {
    return {EndOutcome::kNotAllowed, errno};
  }
  if (WaitEnded(pidfd.Get(), timing::Ms(kEndWaitMs))) return {EndOutcome::kKilled, 0};
  return {EndOutcome::kStillRunning, 0};
}

}  // namespace nuvix::remover
