// kspgen: writes the HardwareData (KSP) file of a simulated frame and, on request, its beam
// model as text (one line per beam: index, line, slot, level, zone bits, emitter and receiver).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "platform/safe_file.h"
#include "sim/cli/kspgen_options.h"
#include "sim/ksp/core_family.h"
#include "sim/ksp/ksp_generator.h"

using namespace nuvix::sim;

namespace {

bool WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(data), std::streamsize(size));
  return bool(f);
}

// The blob and model of --read's file, its core type and element counts put in the profile
// for the description; nullopt with the message on standard error.
std::optional<KspResult> ReadKspFile(KspgenOptions& o) {
  KspResult r;
  nuvix::FileBytes f = nuvix::ReadToolFile(o.readPath, kMaxHardwareDataBytes);
  if (f.error != 0) {
    std::fprintf(stderr, "kspgen: cannot read %s\n",
                 nuvix::ToolFileError(o.readPath, f.error, kMaxHardwareDataBytes).c_str());
    return std::nullopt;
  }
  r.blob = std::move(f.bytes);
  std::string err;
  auto model = ReadBeamModel(r.blob, &err);
  if (!model) {
    std::fprintf(stderr, "kspgen: %s: %s\n", o.readPath.c_str(), err.c_str());
    return std::nullopt;
  }
  r.model = std::move(*model);
  o.out = o.readPath;
  o.profile.coreType = r.model.coreType;
  o.profile.xNodes = r.model.layout.xNodes;
  o.profile.yNodes = r.model.layout.yNodes;
  return r;
}

// The blob of the profile, written to -o's file.
std::optional<KspResult> WriteKspFile(const KspgenOptions& o) {
  KspResult r = GenerateKsp(o.profile);
  if (!r.ok) {
    std::fprintf(stderr, "kspgen: %s\n", r.error.c_str());
    return std::nullopt;
  }
  if (!WriteFile(o.out, r.blob.data(), r.blob.size())) {
    std::fprintf(stderr, "kspgen: cannot write %s: %s\n", o.out.c_str(), std::strerror(errno));
    return std::nullopt;
  }
  return r;
}

void PrintDescription(const KspgenOptions& o, const KspResult& r) {
  const KspProfile& p = o.profile;
  const GeometryHeader& g = r.model.geometry;
  std::printf("%s: core type %u, %u edges, %ux%u elements, %zu beams in %zu scan lines, %zu bytes\n",
              o.out.c_str(), p.coreType, r.model.layout.edges, p.xNodes, p.yNodes, r.model.beams.size(),
              r.model.lines.size(), r.blob.size());
  std::printf("  beam pitch %u, touch area %d,%d %dx%d, scan zones %ux%u\n", g.beamPitch, g.originX,
              g.originY, g.width, g.height, g.zoneColumns, g.zoneRows);
}

// The beam model as text, one line a beam.
bool WriteModelText(const std::string& path, const BeamModel& model) {
  std::string text = "# beam line slot level zones emitter_x emitter_y receiver_x receiver_y\n";
  const CoreFamily* family = FindCoreFamily(model.coreType);
  const bool wideZones = family && family->modelZoneWords;
  char buf[160];
  for (const ModelBeam& b : model.beams) {
    // Families of 128 zones (core types 4 and 6) give the four mask words, highest first.
    char zones[40];
    if (wideZones)
      std::snprintf(zones, sizeof zones, "0x%08x%08x%08x%08x", b.zoneWords[3], b.zoneWords[2], b.zoneWords[1],
                    b.zoneWords[0]);
    else
      std::snprintf(zones, sizeof zones, "0x%08x", b.zoneMask);
    std::snprintf(buf, sizeof buf, "%u %d %u %u %s %.1f %.1f %.1f %.1f\n", b.index, b.line, b.slot, b.level,
                  zones, b.emitter.x, b.emitter.y, b.receiver.x, b.receiver.y);
    text += buf;
  }
  if (WriteFile(path, text.data(), text.size())) return true;
  std::fprintf(stderr, "kspgen: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  KspgenOptions o;
  if (const std::optional<int> exit = ParseKspgenOptions(argc, argv, &o)) return *exit;
  const std::optional<KspResult> r = o.readPath.empty() ? WriteKspFile(o) : ReadKspFile(o);
  if (!r) return 1;
  PrintDescription(o, *r);
  if (!o.modelOut.empty() && !WriteModelText(o.modelOut, r->model)) return 1;
  return 0;
}
