#pragma once
// Running programs for the worker: logged commands and systemctl. Always an argv with an
// absolute program path, never a shell, with a clean environment and a time limit. The
// worker reaches them only through CommandRunner, so tests can fake it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nuvix::remover {

struct CommandResult {
  int error = 0;          // errno when it could not be started
  bool timedOut = false;  // killed at the time limit
  int exitStatus = -1;    // exit code, or 128 + signal
  std::string output;     // standard output, when asked for (at most 4 KiB)
};

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Runs argv (argv[0] an absolute path) and waits at most timeoutMs (0: no limit).
  virtual CommandResult Run(const std::vector<std::string>& argv, uint32_t timeoutMs, bool captureOutput) = 0;
};

// fork/exec with only PATH and LANG set, standard input from /dev/null, standard output to
// our standard error (or captured), working folder the program's folder. A program past
// its limit is killed.
class SpawnCommandRunner final : public CommandRunner {
 public:
  CommandResult Run(const std::vector<std::string>& argv, uint32_t timeoutMs, bool captureOutput) override;
};

// Splits a logged command line into arguments at blanks; double quotes group (and are
// dropped). Empty when a quote is left open.
std::vector<std::string> SplitCommandLine(std::string_view line);

// Empty when path may be run as root: absolute and normalised, a regular executable file
// owned by root, and it and every folder on the way from "/" owned by root, not writable by
// group or others and not a symbolic link. Else the reason.
std::string TrustedProgramFault(const std::string& path);

}  // namespace nuvix::remover
