#pragma once
// The service binary as a child process of a test: its data folder, run folder and sim
// folder given, its standard error going to a file or to a descriptor of the test's.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace nuvix::test {

// The NuvixServiceV7 of this build tree.
std::string ServiceBinaryPath();

struct ServiceChildOptions {
  std::string docs;                     // NUVIX_COMMON_DOCUMENTS
  std::string runDir;                   // NUVIX_RUNTIME_DIR
  std::string simDir;                   // --backend=sim:DIR
  std::vector<std::string> extraArgs;   // e.g. "--foreground"
  std::vector<std::string> extraEnv;    // NAME=value
  std::vector<std::string> wrapper;     // a program (with its arguments) that runs the service
  std::string stderrPath;               // standard error to this file (truncated)...
  int stderrFd = -1;                    // ...or to this descriptor when >= 0
};

class ServiceChild {
 public:
  ServiceChild() = default;
  ~ServiceChild();  // kills a child still running
  ServiceChild(const ServiceChild&) = delete;
  ServiceChild& operator=(const ServiceChild&) = delete;

  bool Spawn(const ServiceChildOptions& options);
  // Only a child that is still ours: kill() with -1 or 0 would reach other processes.
  void Signal(int sig) const;
  // The child's process id while it runs (-1 before and after).
  pid_t Pid() const { return pid_; }
  // Exit status, 128 + signal, or -1 when still running after the limit.
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  pid_t pid_ = -1;
};

// Polls until pred holds or the time passes.
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10));

// The service log of a data folder as UTF-8 ("" when there is none).
std::string ReadServiceLog(const std::string& dataFolder);

}  // namespace nuvix::test
