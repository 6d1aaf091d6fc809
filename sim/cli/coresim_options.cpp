/*
 * Turns coresim's arguments into a CoresimOptions in one pass from left to right. An option that
 * takes a value is first checked to have one and then reads it with argv[++i]. Profile files and
 * profile words both change o->profile at the moment they are met, so their order on the command
 * line counts. A returned number is the exit code; nullopt is reached only when a scene was named.
 */
#include "sim/cli/coresim_options.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "sim/ksp/core_family.h"
#include "sim/ksp/ksp_profile_text.h"
#include "sim/scene/scene.h"

namespace nuvix::sim {

namespace {

// A whole decimal number in [lo, hi], or nullopt with the message on standard error.
std::optional<long> Number(const char* s, long lo, long hi, const char* what) {
  // strtol itself takes leading blanks and a sign. An empty string is refused by its first
  // character and trailing text, as in 30x, by *end. A number too large for long comes back as
  // LONG_MAX or LONG_MIN, which the range test then refuses.
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (!s[0] || *end || v < lo || v > hi) {
    std::fprintf(stderr, "coresim: bad value for %s: %s\n", what, s);
    return std::nullopt;
  }
  return v;
}

}  // namespace

void PrintCoresimUsage(std::FILE* to) {
  std::fprintf(
      to,
      "usage: coresim --scene NAME|FILE [--ksp FILE | --profile NAME|FILE | --core 1..%d --edges N "
      "--emitters "
      "XxY]\n"
      "               [--fps N] [--frames N] [--max-touches N] [--truth] [--all-frames] [--summary]\n"
      "  --summary: at the end, how far the points lay from the nearest true contact\n"
      "  built-in scenes:",
      int(LastCoreFamily()));
  for (std::string_view n : BuiltinSceneNames()) std::fprintf(to, " %.*s", int(n.size()), n.data());
  std::fprintf(to, "\n");
}

std::optional<int> ParseCoresimOptions(int argc, char** argv, CoresimOptions* o) {
  struct NumberOption {
    const char* name;
    long lo, hi;
    long CoresimOptions::*field;
  };
  // --frames starts at 1, so the -1 that stands for the scene's own length comes only from the
  // default. A further number option needs just a row here: number() finds it, and the member
  // pointer says which field gets the value.
  static constexpr NumberOption kNumbers[] = {{"--fps", 1, 2000, &CoresimOptions::fps},
                                              {"--frames", 1, 100000000, &CoresimOptions::frames},
                                              {"--max-touches", 0, 255, &CoresimOptions::maxTouches}};
  auto number = [](const std::string& a) -> const NumberOption* {
    for (const NumberOption& n : kNumbers)
      if (a == n.name) return &n;
    return nullptr;
  };
  std::string err;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool profileWord = a == "--core" || a == "--edges" || a == "--emitters";
    const NumberOption* numeric = number(a);
    // Must stay ahead of the branches below, which read argv[++i] without a test of their own.
    if ((a == "--scene" || a == "--ksp" || a == "--profile" || profileWord || numeric) && i + 1 >= argc) {
      std::fprintf(stderr, "coresim: %s needs a value\n", a.c_str());
      return 2;
    }
    if (a == "--scene")
      o->scene = argv[++i];
    else if (a == "--ksp")
      o->kspPath = argv[++i];
    else if (a == "--profile" || profileWord) {
      // substr(2) drops the two dashes: --core 4 is applied as the profile word core with value 4.
      const char* v = argv[++i];
      const bool ok = profileWord ? ApplyKspProfileWord(a.substr(2), v, &o->profile, &err)
                                  : LoadKspProfile(v, &o->profile, &err);
      if (!ok) {
        std::fprintf(stderr, "coresim: %s\n", err.c_str());
        return 2;
      }
    } else if (numeric) {
      const std::optional<long> n = Number(argv[++i], numeric->lo, numeric->hi, numeric->name);
      if (!n) return 2;
      o->*numeric->field = *n;
    } else if (a == "--truth")
      o->truth = true;
    else if (a == "--all-frames")
      o->allFrames = true;
    else if (a == "--summary")
      o->summary = true;
    else if (a == "-h" || a == "--help") {
      PrintCoresimUsage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "coresim: unknown option %s\n", a.c_str());
      PrintCoresimUsage(stderr);
      return 2;
    }
  }
  // Without a scene the usage goes to standard error (tools/compare_cores reads the scene
  // names there).
  if (o->scene.empty()) {
    PrintCoresimUsage(stderr);
    return 2;
  }
  return std::nullopt;
}

}  // namespace nuvix::sim
