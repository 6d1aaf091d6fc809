// kspgen: writes the HardwareData (KSP) file of a simulated frame and, on request, its beam
// model as text (one line per beam: index, line, slot, level, zone bits, emitter and receiver).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "sim/ksp/ksp_generator.h"
#include "sim/ksp/ksp_profile_text.h"

using namespace nuvix::sim;

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: kspgen [options] -o FILE\n"
               "       kspgen --read FILE [--model FILE]   describe a KSP file of core type 1 to 9\n"
               "  --profile NAME|FILE   start from a built-in layout or a profile file (key=value words)\n"
               "  --core 1..9           core type (default 1)\n"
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
               "  built-in profiles:");
  for (std::string_view n : BuiltinKspProfileNames()) std::fprintf(stderr, " %.*s", int(n.size()), n.data());
  std::fprintf(stderr, "\n");
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(data), std::streamsize(size));
  return bool(f);
}

}  // namespace

int main(int argc, char** argv) {
  KspProfile p;
  std::string out, modelOut, readPath, err;
  std::vector<std::pair<std::string, std::string>> words, lines;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    }
    if (i + 1 >= argc || (a.rfind("--", 0) != 0 && a != "-o")) {
      std::fprintf(stderr, "kspgen: %s\n", a.rfind("-", 0) == 0 ? ("missing value for " + a).c_str()
                                                                 : ("unexpected argument " + a).c_str());
      Usage();
      return 2;
    }
    const std::string v = argv[++i];
    if (a == "-o" || a == "--output") out = v;
    else if (a == "--read") readPath = v;
    else if (a == "--model") modelOut = v;
    else if (a == "--profile") {
      if (!LoadKspProfile(v, &p, &err)) {
        std::fprintf(stderr, "kspgen: %s\n", err.c_str());
        return 2;
      }
    } else if (a == "--line") lines.emplace_back("line", v);  // angles need the final element counts
    else words.emplace_back(a.substr(2), v);
  }
  for (const auto& [k, v] : words) {
    if (!ApplyKspProfileWord(k, v, &p, &err)) {
      std::fprintf(stderr, "kspgen: %s\n", err.c_str());
      Usage();
      return 2;
    }
  }
  if (!lines.empty()) p.lines.clear();
  for (const auto& [k, v] : lines) {
    if (!ApplyKspProfileWord(k, v, &p, &err)) {
      std::fprintf(stderr, "kspgen: %s\n", err.c_str());
      return 2;
    }
  }
  KspResult r;
  if (!readPath.empty()) {
    std::ifstream f(readPath, std::ios::binary);
    r.blob.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    if (!f.is_open() || f.bad()) {
      std::fprintf(stderr, "kspgen: cannot read %s\n", readPath.c_str());
      return 1;
    }
    auto model = ReadBeamModel(r.blob, &err);
    if (!model) {
      std::fprintf(stderr, "kspgen: %s: %s\n", readPath.c_str(), err.c_str());
      return 1;
    }
    r.model = std::move(*model);
    out = readPath;
    p.coreType = r.model.coreType;
    p.xNodes = r.model.layout.xNodes;
    p.yNodes = r.model.layout.yNodes;
  } else {
    if (out.empty()) {
      Usage();
      return 2;
    }
    r = GenerateKsp(p);
    if (!r.ok) {
      std::fprintf(stderr, "kspgen: %s\n", r.error.c_str());
      return 1;
    }
    if (!WriteFile(out, r.blob.data(), r.blob.size())) {
      std::fprintf(stderr, "kspgen: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
      return 1;
    }
  }
  const GeometryHeader& g = r.model.geometry;
  std::printf("%s: core type %u, %u edges, %ux%u elements, %zu beams in %zu scan lines, %zu bytes\n", out.c_str(),
              p.coreType, r.model.layout.edges, p.xNodes, p.yNodes, r.model.beams.size(), r.model.lines.size(),
              r.blob.size());
  std::printf("  beam pitch %u, touch area %d,%d %dx%d, scan zones %ux%u\n", g.beamPitch, g.originX, g.originY,
              g.width, g.height, g.zoneColumns, g.zoneRows);
  if (!modelOut.empty()) {
    std::string text = "# beam line slot level zones emitter_x emitter_y receiver_x receiver_y\n";
    char buf[160];
    for (const ModelBeam& b : r.model.beams) {
      // Core types 4 and 6 name up to 128 zones: the four mask words, highest first.
      char zones[40];
      if (r.model.coreType == 4 || r.model.coreType == 6)
        std::snprintf(zones, sizeof zones, "0x%08x%08x%08x%08x", b.zoneWords[3], b.zoneWords[2], b.zoneWords[1],
                      b.zoneWords[0]);
      else
        std::snprintf(zones, sizeof zones, "0x%08x", b.zoneMask);
      std::snprintf(buf, sizeof buf, "%u %d %u %u %s %.1f %.1f %.1f %.1f\n", b.index, b.line, b.slot, b.level, zones,
                    b.emitter.x, b.emitter.y, b.receiver.x, b.receiver.y);
      text += buf;
    }
    if (!WriteFile(modelOut, text.data(), text.size())) {
      std::fprintf(stderr, "kspgen: cannot write %s: %s\n", modelOut.c_str(), std::strerror(errno));
      return 1;
    }
  }
  return 0;
}
