// coresim: runs a scripted scene through the touch core in-process (no service, no device link)
// and prints, frame by frame, the touch points that come out: identifier, state, raw position
// and size; with --truth also where the scripted contacts really are.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/safe_file.h"
#include "sim/cli/coresim_options.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/scene/core_scene_driver.h"
#include "sim/scene/core_scene_run.h"
#include "sim/scene/scene_player.h"
#include "touchcore/touch_point.h"
#include "touchcore/variant_table.h"

using namespace nuvix;
using namespace nuvix::sim;

namespace {

const char* StateName(uint8_t s) {
  switch (s) {
    case kTouchDown:
      return "down";
    case kTouchMove:
      return "move";
    case kTouchUp:
      return "up";
    default:
      return "?";
  }
}

// The frame's HardwareData: the given file, or the blob generated from the profile.
std::optional<std::vector<uint8_t>> FrameBlob(const CoresimOptions& o) {
  if (!o.kspPath.empty()) {
    FileBytes f = ReadToolFile(o.kspPath, kMaxHardwareDataBytes);
    if (f.error != 0) {
      std::fprintf(stderr, "coresim: cannot read %s\n",
                   ToolFileError(o.kspPath, f.error, kMaxHardwareDataBytes).c_str());
      return std::nullopt;
    }
    return std::move(f.bytes);
  }
  const KspResult k = GenerateKsp(o.profile);
  if (!k.ok) {
    std::fprintf(stderr, "coresim: %s\n", k.error.c_str());
    return std::nullopt;
  }
  return k.blob;
}

// How far the reported points (not the up reports) lay from the nearest true contact.
struct PointErrors {
  size_t matched = 0, strays = 0, ups = 0;
  double sumError = 0, maxError = 0;
  std::set<int> ids;

  void Add(const SceneFrameResult& r) {
    for (const ScenePoint& p : r.points) {
      ids.insert(p.id);
      if (p.state == kTouchUp) {
        ++ups;
        continue;
      }
      double best = -1;
      for (const Contact& c : r.truth) {
        const double d = std::hypot(p.x - c.x, p.y - c.y);
        if (best < 0 || d < best) best = d;
      }
      if (best < 0) {
        ++strays;
        continue;
      }
      ++matched;
      sumError += best;
      maxError = std::max(maxError, best);
    }
  }

  void Print(double unitsPerMm) const {
    const double mean = matched ? sumError / double(matched) : 0;
    std::printf(
        "# summary: %zu identifiers, %zu points beside a true contact (mean %.1f, max %.1f device units;"
        " %.2f and %.2f mm), %zu without one, %zu up reports\n",
        ids.size(), matched, mean, maxError, mean / unitsPerMm, maxError / unitsPerMm, strays, ups);
  }
};

// One frame's report: its points and, with --truth, the true contacts.
void PrintFrame(const CoresimOptions& o, const SceneFrameResult& r) {
  if (r.points.empty() && (!o.truth || r.truth.empty()) && !o.allFrames) return;
  std::printf("frame %u t=%ums request 0x%08x points %zu\n", r.frame, r.frameValue, r.scanRequest,
              r.points.size());
  for (const ScenePoint& p : r.points)
    std::printf("  id %u %s raw %d,%d size %dx%d area %u\n", p.id, StateName(p.state), p.x, p.y, p.width,
                p.height, p.area);
  if (o.truth)
    for (const Contact& c : r.truth)
      std::printf("  true %.0f,%.0f %s %.0fx%.0f\n", c.x, c.y, c.kind == ContactKind::Disc ? "disc" : "palm",
                  2 * c.rx, 2 * c.ry);
}

// Plays the scene through the core and prints what came out.
int PlayScene(const CoresimOptions& o, const Scene& scene, const std::vector<uint8_t>& blob,
              ScenePlayer player) {
  // Core type 7 runs its stages so far without yielding points; the service does not load it.
  const uint32_t total = o.frames > 0 ? uint32_t(o.frames) : player.FrameCount();
  std::printf("# %s on %zu beams, %u frames at %ld fps (first %u warm-up)\n", scene.name.c_str(),
              player.PayloadLength(), total, o.fps, player.WarmupFrames());
  CoreSceneDriver driver;
  CoreSceneOptions run;
  run.framesPerSecond = uint32_t(o.fps);
  run.maxTouches = uint8_t(o.maxTouches);
  std::string err;
  if (!driver.Load(blob, std::move(player), run, &err)) {
    std::fprintf(stderr, "coresim: %s\n", err.c_str());
    return 1;
  }
  PointErrors errors;
  size_t refused = 0;
  RunSceneThroughCore(driver, total, [&](const SceneFrameResult& r) {
    errors.Add(r);
    if (r.refused) {
      ++refused;
      std::printf("frame %u refused by the core\n", r.frame);
      return;
    }
    PrintFrame(o, r);
  });
  std::printf("# %u frames played, %zu refused by the core\n", total, refused);
  if (o.summary) errors.Print(driver.Player().Model().UnitsPerMm());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CoresimOptions o;
  if (const std::optional<int> exit = ParseCoresimOptions(argc, argv, &o)) return *exit;
  Scene scene;
  std::string err;
  if (!LoadScene(o.scene, &scene, &err)) {
    std::fprintf(stderr, "coresim: %s\n", err.c_str());
    return 1;
  }
  const std::optional<std::vector<uint8_t>> blob = FrameBlob(o);
  if (!blob) return 1;
  auto player = ScenePlayer::FromKsp(*blob, scene, &err);
  if (!player) {
    std::fprintf(stderr, "coresim: cannot model the frame: %s\n", err.c_str());
    return 1;
  }
  return PlayScene(o, scene, *blob, std::move(*player));
}
