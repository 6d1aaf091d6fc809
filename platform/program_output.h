#pragma once
// Runs a program and collects what it prints: a fixed argument list with an absolute
// program path, never a shell; a small fixed environment; standard input from /dev/null;
// a time limit after which the program is killed; the output capped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nuvix {

struct ProgramOutput {
  int error = 0;           // errno when it could not be started
  bool timedOut = false;   // killed at the time limit
  int exitStatus = -1;     // exit code, or 128 + signal
  std::string output;      // standard output and standard error, in the order they came
  bool truncated = false;  // more came than maxBytes
};

// argv[0] must be an absolute path (EINVAL otherwise). Environment: PATH=/usr/bin:/bin,
// LANG=C.UTF-8.
ProgramOutput RunProgramOutput(const std::vector<std::string>& argv, uint32_t timeoutMs, size_t maxBytes);

}  // namespace nuvix
