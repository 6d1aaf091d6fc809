#pragma once
// kspgen's command line: the profile the options build up, or a KSP file to describe, and
// where the blob and the beam model go.
#include <cstdio>
#include <optional>
#include <string>

#include "sim/ksp/ksp_generator.h"

namespace nuvix::sim {

struct KspgenOptions {
  KspProfile profile;
  std::string out;       // -o: the KSP file written
  std::string modelOut;  // --model: the beam model as text
  std::string readPath;  // --read: describe this file instead of generating one
};

// The usage text with the built-in profiles' names, on `to`.
void PrintKspgenUsage(std::FILE* to);

// Reads the options into *out: a --profile first where it stands, the profile words after
// every option (so they override it), and --line words last, since their angles need the
// final element counts. Nullopt when kspgen is to run; otherwise the exit code, with the usage
// text or the message already on standard error (0 for --help, whose usage goes to standard
// output).
std::optional<int> ParseKspgenOptions(int argc, char** argv, KspgenOptions* out);

}  // namespace nuvix::sim
