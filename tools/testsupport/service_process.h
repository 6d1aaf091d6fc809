#pragma once
// NuvixServiceV7 of this build tree as a child process of a test, the one way tests start
// the service. The child's environment is the test's with every NUVIX_* variable (and the
// systemd variables the service reads) replaced by the options', so a caller's own
// NUVIX_COMMON_DOCUMENTS or NUVIX_RUNTIME_DIR never leads it elsewhere. The child leads a
// process group of its own and gets SIGKILL when the thread that started it dies, so a
// killed test leaves no service behind; the owner's end stops it and its group.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace nuvix::test {

// The NuvixServiceV7 of this build tree.
std::string ServiceBinaryPath();

// A UDP port on 127.0.0.1 that was free a moment ago (0 when none was found).
uint16_t FreeUdpPort();

struct ServiceOptions {
  // Folders as given (Start makes none of them, so a test may give a missing one).
  std::string docs;                  // NUVIX_COMMON_DOCUMENTS (the data folder is docs/NuvixV7)
  std::string runDir;                // NUVIX_RUNTIME_DIR
  std::string simDir;                // --backend=sim:DIR; empty: no backend argument
  std::vector<std::string> args;     // further arguments, e.g. "--foreground"
  std::vector<std::string> env;      // NAME=value set over the defaults; a bare NAME is removed
  std::vector<std::string> wrapper;  // a program (with its arguments) that runs the service
  uint16_t sdkPort = 0;              // when not 0: docs/NuvixV7/ServiceConfig.ini (made) names it
  std::string stdoutPath;            // standard output to this file (truncated), else /dev/null
  std::string stderrPath;            // standard error to this file (truncated)...
  int stderrFd = -1;                 // ...or to this descriptor when >= 0, else /dev/null
};

// Options for the service on root/docs, root/run and root/sim (made here), under
// --foreground with its SDK on sdkPort and its standard error (the log's copy) in
// root/service.log.
ServiceOptions ServiceInFolder(const std::string& root, uint16_t sdkPort);

// The environment a service child gets: the test's own without any NUVIX_* variable,
// NOTIFY_SOCKET or RUNTIME_DIRECTORY, then the NUVIX_* settings of the options, then
// options.env.
std::vector<std::string> ServiceEnvironment(const ServiceOptions& options);

class ServiceProcess {
 public:
  ServiceProcess() = default;
  ~ServiceProcess();  // stops a child still running: SIGTERM, SIGKILL after 10 s
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // Starts the service. The calling thread must outlive the child (its death kills it).
  bool Start(const ServiceOptions& options);
  bool Start(const std::string& root, uint16_t sdkPort) { return Start(ServiceInFolder(root, sdkPort)); }
  // Only a child that is still ours: kill() with -1 or 0 would reach other processes.
  void Signal(int sig) const;
  // The child's process id while it runs (-1 before and after).
  pid_t Pid() const { return pid_; }
  bool Running() const { return pid_ > 0; }
  // Exit status, 128 + signal, or -1 when still running after the limit (or never started);
  // once reaped, the status it ended with.
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // SIGTERM, then SIGKILL to its group when it has not ended within the limit; the status
  // as Wait gives it.
  int Stop(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // SIGKILL to its group, reaped.
  void Kill();

  // Standard error so far, when it went to a file.
  std::string Stderr() const;
  // Waits up to limit for text in standard error (a limit against a hang, not a measure).
  bool WaitForStderr(const std::string& text,
                     std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

 private:
  // Reaps the child once it has ended, after ending what is left of its group.
  bool Reap(int* status);

  pid_t pid_ = -1;
  int lastStatus_ = -1;
  std::string stderrPath_;
};

}  // namespace nuvix::test
