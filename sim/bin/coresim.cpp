// coresim: runs a scripted scene through the touch core in-process (no service, no device link)
// and prints, frame by frame, the touch points that come out: identifier, state, raw position
// and size; with --truth also where the scripted contacts really are.
#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "sim/ksp/ksp_generator.h"
#include "sim/ksp/ksp_profile_text.h"
#include "sim/scene/core_scene_driver.h"
#include "sim/scene/core_scene_run.h"
#include "sim/scene/scene_player.h"
#include "touchcore/touch_point.h"
#include "touchcore/variant_table.h"

using namespace nuvix;
using namespace nuvix::sim;

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: coresim --scene NAME|FILE [--ksp FILE | --profile NAME|FILE | --core 1..9 --edges N --emitters XxY]\n"
               "               [--fps N] [--frames N] [--max-touches N] [--truth] [--all-frames] [--summary]\n"
               "  --summary: at the end, how far the points lay from the nearest true contact\n"
               "  built-in scenes:");
  for (std::string_view n : BuiltinSceneNames()) std::fprintf(stderr, " %.*s", int(n.size()), n.data());
  std::fprintf(stderr, "\n");
}

long Number(const char* s, long lo, long hi, const char* what) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (!s[0] || *end || v < lo || v > hi) {
    std::fprintf(stderr, "coresim: bad value for %s: %s\n", what, s);
    std::exit(2);
  }
  return v;
}

const char* StateName(uint8_t s) {
  switch (s) {
    case kTouchDown: return "down";
    case kTouchMove: return "move";
    case kTouchUp: return "up";
    default: return "?";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string sceneArg, kspPath, err;
  KspProfile profile;
  long fps = 200, frames = -1, maxTouches = 10;
  bool truth = false, allFrames = false, summary = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "coresim: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--scene") sceneArg = value();
    else if (a == "--ksp") kspPath = value();
    else if (a == "--profile") {
      if (!LoadKspProfile(value(), &profile, &err)) {
        std::fprintf(stderr, "coresim: %s\n", err.c_str());
        return 2;
      }
    } else if (a == "--core" || a == "--edges" || a == "--emitters") {
      if (!ApplyKspProfileWord(a.substr(2), value(), &profile, &err)) {
        std::fprintf(stderr, "coresim: %s\n", err.c_str());
        return 2;
      }
    } else if (a == "--fps") fps = Number(value(), 1, 2000, "--fps");
    else if (a == "--frames") frames = Number(value(), 1, 100000000, "--frames");
    else if (a == "--max-touches") maxTouches = Number(value(), 0, 255, "--max-touches");
    else if (a == "--truth") truth = true;
    else if (a == "--all-frames") allFrames = true;
    else if (a == "--summary") summary = true;
    else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else {
      std::fprintf(stderr, "coresim: unknown option %s\n", a.c_str());
      Usage();
      return 2;
    }
  }
  if (sceneArg.empty()) {
    Usage();
    return 2;
  }
  Scene scene;
  if (!LoadScene(sceneArg, &scene, &err)) {
    std::fprintf(stderr, "coresim: %s\n", err.c_str());
    return 1;
  }

  std::vector<uint8_t> blob;
  if (!kspPath.empty()) {
    std::ifstream f(kspPath, std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "coresim: cannot read %s: %s\n", kspPath.c_str(), std::strerror(errno));
      return 1;
    }
    blob.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  } else {
    const KspResult k = GenerateKsp(profile);
    if (!k.ok) {
      std::fprintf(stderr, "coresim: %s\n", k.error.c_str());
      return 1;
    }
    blob = k.blob;
  }
  auto player = ScenePlayer::FromKsp(blob, scene, &err);
  if (!player) {
    std::fprintf(stderr, "coresim: cannot model the frame: %s\n", err.c_str());
    return 1;
  }

  // Core type 7 runs its stages so far without yielding points; the service does not load it.
  const uint32_t total = frames > 0 ? uint32_t(frames) : player->FrameCount();
  std::printf("# %s on %zu beams, %u frames at %ld fps (first %u warm-up)\n", scene.name.c_str(),
              player->PayloadLength(), total, fps, player->WarmupFrames());
  CoreSceneDriver driver;
  CoreSceneOptions run;
  run.framesPerSecond = uint32_t(fps);
  run.maxTouches = uint8_t(maxTouches);
  if (!driver.Load(blob, std::move(*player), run, &err)) {
    std::fprintf(stderr, "coresim: %s\n", err.c_str());
    return 1;
  }
  // Distance of every reported point (not the up reports) to the nearest true contact.
  size_t matched = 0, strays = 0, ups = 0, refused = 0;
  double sumError = 0, maxError = 0;
  std::set<int> ids;
  RunSceneThroughCore(driver, total, [&](const SceneFrameResult& r) {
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
    if (r.refused) {
      ++refused;
      std::printf("frame %u refused by the core\n", r.frame);
      return;
    }
    if (r.points.empty() && (!truth || r.truth.empty()) && !allFrames) return;
    std::printf("frame %u t=%ums request 0x%08x points %zu\n", r.frame, r.frameValue, r.scanRequest, r.points.size());
    for (const ScenePoint& p : r.points)
      std::printf("  id %u %s raw %d,%d size %dx%d area %u\n", p.id, StateName(p.state), p.x, p.y, p.width, p.height,
                  p.area);
    if (truth)
      for (const Contact& c : r.truth)
        std::printf("  true %.0f,%.0f %s %.0fx%.0f\n", c.x, c.y, c.kind == ContactKind::Disc ? "disc" : "palm",
                    2 * c.rx, 2 * c.ry);
  });
  std::printf("# %u frames played, %zu refused by the core\n", total, refused);
  if (summary) {
    const double upm = driver.Player().Model().UnitsPerMm();
    const double mean = matched ? sumError / double(matched) : 0;
    std::printf("# summary: %zu identifiers, %zu points beside a true contact (mean %.1f, max %.1f device units;"
                " %.2f and %.2f mm), %zu without one, %zu up reports\n",
                ids.size(), matched, mean, maxError, mean / upm, maxError / upm, strays, ups);
  }
  return 0;
}
