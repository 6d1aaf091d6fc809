#pragma once
// framesim run as a child process for tests and benchmarks: started with its arguments,
// ready once it prints "ready", stopped with SIGTERM (its sockets go with it).
#include <sys/types.h>

#include <string>
#include <vector>

namespace nuvix::test {

// The framesim of this build tree.
std::string FramesimPath();

class FramesimProcess {
 public:
  FramesimProcess() = default;
  FramesimProcess(const FramesimProcess&) = delete;
  FramesimProcess& operator=(const FramesimProcess&) = delete;
  ~FramesimProcess() { Stop(); }

  // Starts framesim (args[0] is its path) and waits up to 10 s for its "ready" line.
  bool Start(const std::vector<std::string>& args);
  // Stops it; its exit status, or -1 when it was not running or did not exit normally.
  int Stop();
  // Kills it with SIGKILL and reaps it: its sockets stay behind, as a crashed frame's do.
  void Kill();

 private:
  pid_t pid_ = -1;
};

}  // namespace nuvix::test
