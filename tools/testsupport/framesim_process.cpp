/*
 * Runs framesim as a child whose standard output is a pipe, and takes the line "ready" on it as
 * the sign that the child can be used. Start keeps the child's id in pid_; Stop and Kill signal
 * and reap that child, then set pid_ to -1, so a second call does nothing. A Start that fails
 * after the spawn leaves pid_ set, so Stop still has a child to end.
 */
#include "tools/testsupport/framesim_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tools/testsupport/wait_until.h"

extern char** environ;

namespace nuvix::test {

std::string FramesimPath() { return std::string(NUVIX_BINARY_DIR) + "/sim/framesim"; }

bool FramesimProcess::Start(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent holds a write end, read cannot report the end of output when the child exits
  // early.
  close(out[1]);
  if (rc != 0) {
    pid_ = -1;
    close(out[0]);
    return false;
  }
  // Reads what it prints until "ready" or its end.
  std::string seen;
  bool ended = false;
  WaitUntil(
      [&] {
        pollfd p{out[0], POLLIN, 0};
        // The 100 ms bound lets WaitUntil check its limit even when the child prints nothing.
        if (poll(&p, 1, 100) > 0) {
          char buf[512];
          const ssize_t n = read(out[0], buf, sizeof buf);
          if (n <= 0) ended = true;
          if (n > 0) seen.append(buf, size_t(n));
        }
        // Searches all output so far, since the line may arrive split, as "rea" and "dy\n".
        return ended || seen.find("ready\n") != std::string::npos;
      },
      std::chrono::seconds(10));
  close(out[0]);
  return seen.find("ready\n") != std::string::npos;
}

int FramesimProcess::Stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void FramesimProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace nuvix::test
