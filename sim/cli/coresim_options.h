#pragma once
// coresim's command line: the scene, the frame (a KSP file or a profile), the run and what to
// print.
#include <cstdio>
#include <optional>
#include <string>

#include "sim/ksp/ksp_generator.h"

namespace nuvix::sim {

struct CoresimOptions {
  std::string scene;    // built-in name or scene file
  std::string kspPath;  // empty: generate the frame of `profile`
  KspProfile profile;
  long fps = 200;
  long frames = -1;  // -1: the scene's own length
  long maxTouches = 10;
  bool truth = false;
  bool allFrames = false;
  bool summary = false;
};

// The usage text, ending in the built-in scenes' names, on `to`.
void PrintCoresimUsage(std::FILE* to);

// Reads the options into *out. Nullopt when coresim is to run; otherwise the exit code, with
// the usage text or the message for what was wrong already on standard error (0 for --help, whose usage goes
// to standard output).
std::optional<int> ParseCoresimOptions(int argc, char** argv, CoresimOptions* out);

}  // namespace nuvix::sim
