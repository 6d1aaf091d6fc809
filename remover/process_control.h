#pragma once
// Finding and ending the processes of a program file. The worker reaches processes only
// through ProcessControl, so tests can fake it; ProcProcessControl is the real one.
#include <sys/types.h>

#include <string>
#include <vector>

namespace nuvix::remover {

struct ProcessInfo {
  pid_t pid = 0;
  std::string exe;  // the target of /proc/PID/exe
};

enum class EndOutcome {
  kEnded,         // ended after SIGTERM
  kKilled,        // ended after SIGKILL
  kGone,          // no longer running that program when looked at again
  kStillRunning,  // survived SIGKILL's wait as well
  kNotAllowed,    // the signal was refused (errno in EndResult)
};

struct EndResult {
  EndOutcome outcome = EndOutcome::kGone;
  int error = 0;
};

class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  // Every process whose program path can be read.
  virtual std::vector<ProcessInfo> List() = 0;
  // Ends pid if it still runs exe: SIGTERM, then SIGKILL when it has not ended after the
  // end wait, then the same wait again.
  virtual EndResult End(pid_t pid, const std::string& exe) = 0;
};

// The processes that run exe, never this process, its parent or pid 1.
std::vector<ProcessInfo> ProcessesOfFile(ProcessControl& processes, const std::string& exe);

// /proc and pidfds: the process is pinned by a pidfd before its program path is checked a
// second time, so a reused pid is never signalled.
class ProcProcessControl final : public ProcessControl {
 public:
  std::vector<ProcessInfo> List() override;
  EndResult End(pid_t pid, const std::string& exe) override;
};

}  // namespace nuvix::remover
