/*
 * Finds Xvfb on PATH and runs it as a child that reports its own display number through a pipe.
 * Start blocks on that pipe until a line or the end of output comes, then stores the display name.
 * pid_ stays set even when no number came, so the destructor still ends and reaps the server.
 */
#include "tools/testsupport/xvfb_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace nuvix::test {

std::string FindXvfb() {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    const size_t end = dirs.find(':', at);
    // An empty PATH entry stands for the current folder: "/a::/b" tries /a/Xvfb, ./Xvfb and
    // /b/Xvfb.
    const std::string dir = dirs.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const std::string candidate = (dir.empty() ? "." : dir) + "/Xvfb";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

bool XvfbServer::Start(const std::string& binary, const std::string& screen) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  // Only the read end closes on exec; the child must inherit the write end under the number passed
  // in argv.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  const std::string fd = std::to_string(fds[1]);
  const char* argv[] = {binary.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
                        screen.c_str(), "-nolisten",  "tcp",      nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Otherwise the read below would block forever if the server exits without writing.
  close(fds[1]);
  if (rc != 0) {
    pid_ = -1;
    close(fds[0]);
    return false;
  }
  // Xvfb writes its display number once it accepts clients.
  char buf[32] = {};
  size_t n = 0;
  while (n < sizeof buf - 1) {
    const ssize_t r = read(fds[0], buf + n, sizeof buf - 1 - n);
    if (r <= 0) break;
    n += size_t(r);
    if (buf[n - 1] == '\n') break;
  }
  close(fds[0]);
  if (n == 0) return false;
  // "99\n" has n = 3 and becomes ":99"; without the newline all n bytes are kept.
  display_ = ":" + std::string(buf, buf[n - 1] == '\n' ? n - 1 : n);
  return true;
}

XvfbServer::~XvfbServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

}  // namespace nuvix::test
