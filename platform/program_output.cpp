/*
 * Runs one program without a shell and gathers its output through a pipe. The call checks the
 * path, makes the pipe, spawns the child, gives up the parent's write end, reads until end of file
 * or the deadline, then reaps the child and translates its wait status. Failures before the child
 * exists come back through the error field; once it runs, both ways out of the read loop lead to
 * waitpid, so no zombie is left.
 */
#include "platform/program_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/unique_fd.h"

namespace nuvix {

namespace {

// Follows the shell's convention for signals: a child killed by SIGKILL, signal 9, gives 128 + 9 =
// 137.
int ExitStatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

ProgramOutput RunProgramOutput(const std::vector<std::string>& argv, uint32_t timeoutMs, size_t maxBytes) {
  ProgramOutput result;
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
    result.error = EINVAL;
    return result;
  }
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    result.error = errno;
    return result;
  }
  UniqueFd readEnd(pipeFds[0]);
  UniqueFd writeEnd(pipeFds[1]);

  // Everything the child needs is made before it exists: posix_spawn runs nothing of ours.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  char pathVar[] = "PATH=/usr/bin:/bin";
  char langVar[] = "LANG=C.UTF-8";
  char* env[] = {pathVar, langVar, nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), 1);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Ignored signals and the signal mask survive exec, so a parent that ignores SIGPIPE or blocks
  // SIGTERM would otherwise pass that on to the program.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // While a write end stays open here, read cannot report end of file after the child exits.
  writeEnd.Reset();
  if (rc != 0) {
    result.error = rc;
    return result;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    // The time left is cut to whole milliseconds, so 0.4 ms counts as 0 and ends the run; a
    // timeoutMs of 0 means no limit.
    if (timeoutMs != 0 && left <= 0) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd p{readEnd.Get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs == 0 ? -1 : int(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t n = ::read(readEnd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const size_t room = maxBytes - result.output.size();
    // Past the cap the loop still reads and discards, or the child would block on a full pipe.
    // With maxBytes 5000, two reads of 4096 keep 4096 and then 904 bytes.
    if (size_t(n) > room) result.truncated = true;
    result.output.append(buffer, std::min(size_t(n), room));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitStatus = ExitStatusOf(status);
  return result;
}

}  // namespace nuvix
