#pragma once
// Runs a program of the build's sim folder with its arguments (stderr too) to its end.
#include <sys/wait.h>
#include <cstdio>
#include <string>

namespace nuvix::sim {

struct ProgramRun {
  int status = -1;
  std::string output;
};

inline ProgramRun Program(const std::string& name, const std::string& args) {
  const std::string command = std::string(NUVIX_BINARY_DIR) + "/sim/" + name + " " + args + " 2>&1";
  ProgramRun r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace nuvix::sim
