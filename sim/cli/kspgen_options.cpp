/*
 * Reads kspgen's arguments in stages, because the parts of a profile depend on each other. The
 * first loop stores the file names, loads a --profile on the spot and only queues the profile
 * words and scan lines. The queued words are then applied in their order, and the lines after
 * them. Last come the tests that need all options: a KSP file to write or read must be named, and
 * the model text must not go to that same file.
 */
#include "sim/cli/kspgen_options.h"

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/ksp/core_family.h"
#include "sim/ksp/ksp_profile_text.h"

namespace nuvix::sim {

void PrintKspgenUsage(std::FILE* to) {
  std::fprintf(
      to,
      "usage: kspgen [options] -o FILE\n"
      "       kspgen --read FILE [--model FILE]   describe a KSP file of core type 1 to %d\n"
      "  --profile NAME|FILE   start from a built-in layout or a profile file (key=value words)\n"
      "  --core 1..%-2d          core type (default 1)\n"
      "  --edges 2|3|4         frame edges with elements (default 4)\n"
      "  --emitters X[xY]      elements on each x edge and each y edge (default 32x18)\n"
      "  --pitch T             element length in tenths of a millimetre (default 50)\n"
      "  --gap T               gap between elements, tenths of a millimetre (default 0)\n"
      "  --margin T            margin around the element rows, tenths of a millimetre (default 50)\n"
      "  --line G:SLANT[:L]    scan line of axis group G (1 or 2) at level L (0-7); SLANT is the\n"
      "                        receiver offset in elements or an angle such as 25deg; repeatable\n"
      "                        (default: straight at level 0, +-25deg at level 1 in each group)\n"
      "  --corners on|off      slanted group-1 lines continue into the corners (default on)\n"
      "  --corner-kind 7|10    core types 4, 6: the corner line of group 1 (default 10)\n"
      "  --zones CxR|auto      scan-zone grid (at most 28 cells, 128 for cores 4, 6, 8; default auto)\n"
      "  --board-nodes N       largest LED board (default 32)\n"
      "  --beam-width N        beam width in device units (core types 3, 9: beams step pitch + N)\n"
      "  --model FILE          also write the beam model as text\n"
      "  -o FILE               output KSP file\n"
      "  built-in profiles:",
      int(LastCoreFamily()), int(LastCoreFamily()));
  for (std::string_view n : BuiltinKspProfileNames()) std::fprintf(to, " %.*s", int(n.size()), n.data());
  std::fprintf(to, "\n");
}

namespace {

// Two names of one file: equal once made absolute and normal, or one file on disk.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ea, eb;
  const std::filesystem::path pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ea), ea);
  const std::filesystem::path pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, eb), eb);
  if (!ea && !eb && pa == pb) return true;
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

std::optional<int> ParseKspgenOptions(int argc, char** argv, KspgenOptions* o) {
  std::string err;
  // Pairs of key and value, with the dashes already removed, held back until the first loop is
  // done.
  std::vector<std::pair<std::string, std::string>> words, lines;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      PrintKspgenUsage(stdout);
      return 0;
    }
    // The profile keys are asked from IsKspProfileKey, so this test need not list them one by one.
    const bool known = a == "-o" || a == "--output" || a == "--read" || a == "--model" || a == "--profile" ||
                       (a.rfind("--", 0) == 0 && IsKspProfileKey(a.substr(2)));
    if (!known) {
      std::fprintf(stderr, "kspgen: %s\n",
                   (a.rfind("-", 0) == 0 ? "unknown option " + a : "unexpected argument " + a).c_str());
      std::fprintf(stderr, "kspgen --help lists the options\n");
      return 2;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "kspgen: missing value for %s\n", a.c_str());
      return 2;
    }
    const std::string v = argv[++i];
    if (a == "-o" || a == "--output")
      o->out = v;
    else if (a == "--read")
      o->readPath = v;
    else if (a == "--model")
      o->modelOut = v;
    else if (a == "--profile") {
      // Loaded at once, ahead of every queued word. That is why --core 4 --profile NAME still ends
      // with core type 4.
      if (!LoadKspProfile(v, &o->profile, &err)) {
        std::fprintf(stderr, "kspgen: %s\n", err.c_str());
        return 2;
      }
    } else if (a == "--line")
      lines.emplace_back("line", v);
    else
      words.emplace_back(a.substr(2), v);
  }
  // Applied in command line order, so of two words that set the same value the later one is
  // applied last.
  for (const auto& [k, v] : words) {
    if (!ApplyKspProfileWord(k, v, &o->profile, &err)) {
      std::fprintf(stderr, "kspgen: %s\n", err.c_str());
      PrintKspgenUsage(stderr);
      return 2;
    }
  }
  // Scan lines from the command line replace those of the profile and do not add to them. Without
  // a --line the profile keeps its own.
  if (!lines.empty()) o->profile.lines.clear();
  for (const auto& [k, v] : lines) {
    if (!ApplyKspProfileWord(k, v, &o->profile, &err)) {
      std::fprintf(stderr, "kspgen: %s\n", err.c_str());
      return 2;
    }
  }
  // Either a file to describe or a file to write is needed; with --read alone -o may be absent.
  if (o->readPath.empty() && o->out.empty()) {
    PrintKspgenUsage(stderr);
    return 2;
  }
  // The model text written over the KSP file would leave a description of a file not there.
  const std::string& ksp = o->readPath.empty() ? o->out : o->readPath;
  if (!o->modelOut.empty() && SameFile(o->modelOut, ksp)) {
    std::fprintf(stderr, "kspgen: --model %s names the KSP file itself; give the model a file of its own\n",
                 o->modelOut.c_str());
    return 2;
  }
  return std::nullopt;
}

}  // namespace nuvix::sim
