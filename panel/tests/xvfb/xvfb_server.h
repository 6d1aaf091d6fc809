/*
 * Finds the Xvfb program on PATH and runs it as a child process for the lifetime of one object.
 * The constructor blocks until the child has written its display number to a pipe or the pipe
 * closes, so Display() is settled once construction ends; it is empty if the start failed. The
 * destructor terminates the child and reaps it.
 */
#pragma once
// An Xvfb of its own for a test: on a free display, known once the server accepts
// connections (-displayfd).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace nuvix::test {

inline std::string FindXvfbProgram() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty PATH entry stands for the current directory.
    const std::string candidate = (dir.empty() ? "." : dir) + "/Xvfb";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

class XvfbProcess {
 public:
  XvfbProcess(const std::string& program, const std::string& screen) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // dup clears close-on-exec, so this copy alone of the pipe's ends survives execl.
      const int fd = dup(fds[1]);  // without close-on-exec
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
      }
      const std::string fdText = std::to_string(fd);
      execl(program.c_str(), "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", screen.c_str(),
            "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent must drop its write end, or the read below would never see end of file when the
    // child dies early.
    close(fds[1]);
    if (pid_ > 0) {
      char c;
      while (read(fds[0], &c, 1) == 1 && c != '\n') display_ += c;
    }
    close(fds[0]);
  }
  ~XvfbProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  XvfbProcess(const XvfbProcess&) = delete;
  XvfbProcess& operator=(const XvfbProcess&) = delete;
  std::string Display() const { return display_.empty() ? std::string() : ":" + display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace nuvix::test
