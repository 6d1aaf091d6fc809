// kspgen: writes the HardwareData (KSP) file of a simulated frame and, on request, its beam
// model as text (one line per beam: index, line, slot, level, zone bits, emitter and receiver).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "sim/ksp/ksp_generator.h"

using namespace nuvix::sim;

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: kspgen [options] -o FILE\n"
               "  --core 1|2            core type (default 1)\n"
               "  --edges 2|3|4         frame edges with elements (default 4)\n"
               "  --emitters X[xY]      elements on each x edge and each y edge (default 32x18)\n"
               "  --pitch T             element length in tenths of a millimetre (default 50)\n"
               "  --gap T               gap between elements, tenths of a millimetre (default 0)\n"
               "  --margin T            margin around the element rows, tenths of a millimetre (default 50)\n"
               "  --line G:SLANT[:L]    scan line of axis group G (1 or 2) at level L (0-7); SLANT is the\n"
               "                        receiver offset in elements or an angle such as 25deg; repeatable\n"
               "                        (default: straight at level 0, +-25deg at level 1 in each group)\n"
               "  --no-corner-lines     slanted lines stop at the x edges\n"
               "  --zones CxR|auto      scan-zone grid (at most 28 cells; default auto)\n"
               "  --board-nodes N       largest LED board (default 32)\n"
               "  --model FILE          also write the beam model as text\n"
               "  -o FILE               output KSP file\n");
}

bool ParseInt(const char* s, long lo, long hi, long* out) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (!s[0] || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// "G:SLANT[:L]" where SLANT is an element offset or "<degrees>deg".
bool ParseLine(const std::string& arg, const KspProfile& p, KspScanLine* out) {
  const size_t c1 = arg.find(':');
  if (c1 == std::string::npos) return false;
  const size_t c2 = arg.find(':', c1 + 1);
  long g, level = 0;
  if (!ParseInt(arg.substr(0, c1).c_str(), 1, 2, &g)) return false;
  std::string slant = arg.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
  if (c2 != std::string::npos && !ParseInt(arg.substr(c2 + 1).c_str(), 0, 7, &level)) return false;
  long offset;
  if (slant.size() > 3 && slant.compare(slant.size() - 3, 3, "deg") == 0) {
    char* end = nullptr;
    const std::string num = slant.substr(0, slant.size() - 3);
    const double deg = std::strtod(num.c_str(), &end);
    if (*end || std::fabs(deg) >= 80) return false;
    // Across the frame's other dimension: group 1 spans Y elements, group 2 spans X.
    const double span = g == 1 ? p.yNodes : p.xNodes;
    offset = std::lround(span * std::tan(deg * 3.14159265358979323846 / 180));
  } else if (!ParseInt(slant.c_str(), -4000, 4000, &offset)) {
    return false;
  }
  *out = {uint8_t(g), int16_t(offset), uint8_t(level)};
  return true;
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(data), std::streamsize(size));
  return bool(f);
}

}  // namespace

int main(int argc, char** argv) {
  KspProfile p;
  std::string out, modelOut;
  std::vector<std::string> lineArgs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "kspgen: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    long v;
    auto bad = [&](const char* what) {
      std::fprintf(stderr, "kspgen: bad value for %s: %s\n", a.c_str(), what);
      std::exit(2);
    };
    if (a == "--core") {
      const char* s = value();
      if (!ParseInt(s, 0, 255, &v)) bad(s);
      p.coreType = uint8_t(v);
    } else if (a == "--edges") {
      const char* s = value();
      if (!ParseInt(s, 2, 4, &v)) bad(s);
      p.edges = uint8_t(v);
    } else if (a == "--emitters") {
      const std::string s = value();
      const size_t x = s.find('x');
      long nx, ny = p.yNodes;
      if (!ParseInt(s.substr(0, x).c_str(), 2, 4000, &nx) ||
          (x != std::string::npos && !ParseInt(s.substr(x + 1).c_str(), 2, 4000, &ny)))
        bad(s.c_str());
      p.xNodes = uint16_t(nx);
      p.yNodes = uint16_t(ny);
    } else if (a == "--pitch") {
      const char* s = value();
      if (!ParseInt(s, 1, 255, &v)) bad(s);
      p.elementSize = uint8_t(v);
    } else if (a == "--gap") {
      const char* s = value();
      if (!ParseInt(s, 0, 254, &v)) bad(s);
      p.elementGap = uint8_t(v);
    } else if (a == "--margin") {
      const char* s = value();
      if (!ParseInt(s, 0, 60000, &v)) bad(s);
      p.marginX[0] = p.marginX[1] = p.marginY[0] = p.marginY[1] = uint16_t(v);
    } else if (a == "--line") {
      lineArgs.push_back(value());
    } else if (a == "--no-corner-lines") {
      p.cornerLines = false;
    } else if (a == "--zones") {
      const std::string s = value();
      if (s == "auto") {
        p.autoZones = true;
      } else {
        const size_t x = s.find('x');
        long c, r;
        if (x == std::string::npos || !ParseInt(s.substr(0, x).c_str(), 0, 28, &c) ||
            !ParseInt(s.substr(x + 1).c_str(), 0, 28, &r))
          bad(s.c_str());
        p.autoZones = false;
        p.zoneColumns = uint8_t(c);
        p.zoneRows = uint8_t(r);
      }
    } else if (a == "--board-nodes") {
      const char* s = value();
      if (!ParseInt(s, 1, 255, &v)) bad(s);
      p.boardNodes = uint8_t(v);
    } else if (a == "--model") {
      modelOut = value();
    } else if (a == "-o" || a == "--output") {
      out = value();
    } else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else {
      std::fprintf(stderr, "kspgen: unknown option %s\n", a.c_str());
      Usage();
      return 2;
    }
  }
  if (out.empty()) {
    Usage();
    return 2;
  }
  // Angles need the final element counts, so lines are read after every other option.
  for (const std::string& la : lineArgs) {
    KspScanLine line;
    if (!ParseLine(la, p, &line)) {
      std::fprintf(stderr, "kspgen: bad --line %s (want G:SLANT[:LEVEL])\n", la.c_str());
      return 2;
    }
    p.lines.push_back(line);
  }

  const KspResult r = GenerateKsp(p);
  if (!r.ok) {
    std::fprintf(stderr, "kspgen: %s\n", r.error.c_str());
    return 1;
  }
  if (!WriteFile(out, r.blob.data(), r.blob.size())) {
    std::fprintf(stderr, "kspgen: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
    return 1;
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
      std::snprintf(buf, sizeof buf, "%u %d %u %u 0x%08x %.1f %.1f %.1f %.1f\n", b.index, b.line, b.slot, b.level,
                    b.zoneMask, b.emitter.x, b.emitter.y, b.receiver.x, b.receiver.y);
      text += buf;
    }
    if (!WriteFile(modelOut, text.data(), text.size())) {
      std::fprintf(stderr, "kspgen: cannot write %s: %s\n", modelOut.c_str(), std::strerror(errno));
      return 1;
    }
  }
  return 0;
}
