#pragma once
// A child that runs a copy of a program (such as a copy of sleep), for the tests of what the
// uninstaller does to the processes of an installed tree.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "tools/testsupport/wait_until.h"

namespace nuvix::remover::test {

// The program a process runs, as /proc names it; empty once it is gone.
inline std::string ExeOf(pid_t pid) {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return ec ? std::string() : p.string();
}

// Starts program with the argument 1000 (deaf to SIGTERM when asked) and returns once the
// child runs it; -1 when the child ended first or never got there.
inline pid_t StartProgramCopy(const std::string& program, bool ignoreTerm = false) {
  std::string a0 = program, a1 = "1000";
  char* argv[] = {a0.data(), a1.data(), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (ignoreTerm) ::signal(SIGTERM, SIG_IGN);  // kept across exec
    ::execv(argv[0], argv);
    _exit(127);
  }
  if (pid < 0) return -1;
  bool ended = false;
  const bool runs = nuvix::test::WaitUntil([&] {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) ended = true;
    return ended || ExeOf(pid) == program;
  });
  if (runs && !ended) return pid;
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return -1;
}

}  // namespace nuvix::remover::test
