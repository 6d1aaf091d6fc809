// The whole frame of every core type (CTouchSystem::ProcessFrame, then CollectPoints until it
// answers false) on a generated four-edge frame of about 2,500 beams, with 0 to 20 rendered
// discs standing still or moving; one row of core types per frame family of four edges. Each
// frame is rendered for the scan request the core sent back, outside the timed part.
// Reported per scene:
//   p50_us, p99_us   the median and 99th percentile of the per-frame time
//   allocs/frame     heap allocations made inside the timed part (every malloc-family call and
//                    operator new, the touch pool's chunks included)
//   arena_hw_KiB     the arena's high-water mark: bytes between the low end and the scratch
//                    end ever written in a frame (a pass of its own that paints the free gap)
//   arena_full       frames of that pass that filled the arena (less than kFullGap bytes of the
//                    free gap left unwritten: the core's records no longer fit)
//   points/frame     touch points collected per frame
// Rows "light:garbage" play uniform random levels on every beam of the large frame, every frame
// timed: max_us is the slowest frame (the per-frame work bounds keep it near their cost).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sim/ksp/ksp_generator.h"
#include "sim/scene/core_families.h"
#include "sim/scene/core_scene_driver.h"
#include "tools/testsupport/heap_counter.h"
#include "touchcore/core_arena.h"

namespace nuvix {
namespace {

constexpr uint32_t kWarmup = 200;
constexpr uint32_t kFrames = 2000;
constexpr uint32_t kFps = 200;

// n discs on a grid of up to 5 x 4 cells; moving ones zig-zag across their cell.
sim::Scene Discs(int n, bool moving) {
  sim::Scene scene;
  scene.settings.warmup = kWarmup;
  scene.settings.tail = 0;
  for (int i = 0; i < n; ++i) {
    const double u = 0.12 + 0.76 * (i % 5) / 4.0;
    const double v = 0.15 + 0.7 * (i / 5) / 3.0;
    sim::Stroke s;
    s.start = 0;
    s.length = kFrames + 100;
    s.radiusMm = 4;
    if (!moving) {
      s.path = {sim::PathPoint{u, v}};
    } else {
      for (int k = 0; k <= 40; ++k)
        s.path.push_back(sim::PathPoint{u + (k % 2 ? 0.05 : -0.05), v + 0.002 * k});
    }
    scene.strokes.push_back(s);
  }
  return scene;
}

// No touches, every beam at a uniform random level in every frame.
sim::Scene GarbageLight() {
  sim::Scene scene;
  scene.settings.warmup = kWarmup;
  scene.settings.tail = 100;
  scene.settings.ambient = 128;
  scene.settings.noise = 127;
  scene.settings.seed = 5;
  return scene;
}

// The large frame of a core type with the scene loaded on it; false with a message.
bool LoadFrame(sim::CoreSceneDriver& driver, uint8_t coreType, const sim::Scene& scene, std::string* error) {
  const sim::KspResult ksp = sim::GenerateKsp(sim::LargeFrameProfile(coreType));
  if (!ksp.ok) {
    *error = ksp.error;
    return false;
  }
  sim::CoreSceneOptions options;
  options.maxTouches = 20;
  options.framesPerSecond = kFps;
  return driver.Load(ksp.blob, sim::ScenePlayer(ksp.model, scene), options, error);
}

// The timed part: the core's stages and the collection of its points.
size_t Step(sim::CoreSceneDriver& driver) {
  driver.Step();
  return driver.Collect();
}

// Less than this left of the free gap: the frame filled the arena.
constexpr size_t kFullGap = 256;

struct ArenaUse {
  size_t peak = 0;    // the most bytes any frame had in use
  uint32_t full = 0;  // frames that filled the arena
};

// The arena bytes each frame of the scene has in use: the free gap is painted before each frame
// and the bytes written into it from either end are measured after it.
ArenaUse ArenaHighWater(uint8_t coreType, const sim::Scene& scene) {
  sim::CoreSceneDriver driver;
  std::string err;
  ArenaUse use;
  if (!LoadFrame(driver, coreType, scene, &err)) return use;
  auto* arena = reinterpret_cast<CoreArena*>(driver.System().Arena());
  const size_t total = size_t(driver.System().ArenaCapacity());
  constexpr uint8_t kPaint = 0xA5;
  constexpr size_t kRun = 64;
  for (uint32_t f = 0; f < kWarmup + kFrames; ++f) {
    driver.Feed();
    uint8_t* lo = arena->lowNext;
    uint8_t* hi = arena->scratchTop;
    std::memset(lo, kPaint, size_t(hi - lo));
    Step(driver);
    // Lowest untouched run above the low end, highest untouched run below the scratch end.
    uint8_t* up = lo;
    for (size_t run = 0; up < hi && run < kRun; ++up) run = *up == kPaint ? run + 1 : 0;
    up -= std::min<size_t>(kRun, size_t(up - lo));
    uint8_t* down = hi;
    for (size_t run = 0; down > up && run < kRun; --down) run = down[-1] == kPaint ? run + 1 : 0;
    down += std::min<size_t>(kRun, size_t(hi - down));
    const size_t gap = down > up ? size_t(down - up) : 0;
    use.peak = std::max(use.peak, total - gap);
    use.full += gap < kFullGap;
  }
  return use;
}

void FrameBench(benchmark::State& state) {
  const uint8_t coreType = uint8_t(state.range(0));
  const int discs = int(state.range(1));
  const bool moving = state.range(2) != 0;
  const sim::Scene scene = Discs(discs, moving);
  sim::CoreSceneDriver driver;
  std::string err;
  if (!LoadFrame(driver, coreType, scene, &err)) {
    state.SkipWithError(("the frame does not load: " + err).c_str());
    return;
  }
  for (uint32_t f = 0; f < kWarmup; ++f) {
    driver.Feed();
    Step(driver);
  }
  std::vector<double> times;
  times.reserve(kFrames);
  uint64_t allocations = 0, points = 0;
  for (auto _ : state) {
    driver.Feed();
    test::heap_counter::Start();
    const auto t0 = std::chrono::steady_clock::now();
    const size_t n = Step(driver);
    const auto t1 = std::chrono::steady_clock::now();
    allocations += test::heap_counter::Stop();
    points += uint64_t(n);
    const double s = std::chrono::duration<double>(t1 - t0).count();
    times.push_back(s);
    state.SetIterationTime(s);
  }
  if (times.empty()) return;
  std::sort(times.begin(), times.end());
  auto pct = [&](double q) {
    return times[std::min(times.size() - 1, size_t(q * double(times.size())))] * 1e6;
  };
  state.counters["beams"] = double(driver.Player().PayloadLength());
  state.counters["p50_us"] = pct(0.50);
  state.counters["p99_us"] = pct(0.99);
  state.counters["allocs/frame"] = double(allocations) / double(times.size());
  state.counters["points/frame"] = double(points) / double(times.size());
  const ArenaUse use = ArenaHighWater(coreType, scene);
  state.counters["arena_hw_KiB"] = double(use.peak) / 1024.0;
  state.counters["arena_full"] = double(use.full);
  state.counters["arena_KiB"] = double(driver.System().ArenaCapacity()) / 1024.0;
}

void GarbageBench(benchmark::State& state, uint8_t coreType) {
  const sim::Scene scene = GarbageLight();
  sim::CoreSceneDriver driver;
  std::string err;
  if (!LoadFrame(driver, coreType, scene, &err)) {
    state.SkipWithError(("the frame does not load: " + err).c_str());
    return;
  }
  std::vector<double> times;
  times.reserve(scene.FrameCount());
  for (auto _ : state) {
    driver.Feed();
    const auto t0 = std::chrono::steady_clock::now();
    Step(driver);
    const auto t1 = std::chrono::steady_clock::now();
    const double s = std::chrono::duration<double>(t1 - t0).count();
    times.push_back(s);
    state.SetIterationTime(s);
  }
  if (times.empty()) return;
  std::sort(times.begin(), times.end());
  const auto pct = [&](double q) {
    return times[std::min(times.size() - 1, size_t(q * double(times.size())))] * 1e6;
  };
  state.counters["p99_us"] = pct(0.99);
  state.counters["max_us"] = times.back() * 1e6;
}

// One row of scenes for every core type that has a frame family of four edges.
void CoreRows(benchmark::internal::Benchmark* b) {
  std::set<uint8_t> cores;
  for (const sim::FrameFamily& f : sim::FrameFamilies())
    if (f.edges == 4) cores.insert(f.coreType);
  for (uint8_t core : cores)
    for (int discs : {0, 1, 2, 5, 10, 20})
      for (int moving : {0, 1}) b->Args({core, discs, moving});
}

BENCHMARK(FrameBench)
    ->ArgNames({"core", "discs", "moving"})
    ->Apply(CoreRows)
    ->Iterations(kFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// One garbage-light row for every core type, after the disc rows.
const bool kGarbageRows = [] {
  std::set<uint8_t> cores;
  for (const sim::FrameFamily& f : sim::FrameFamilies()) cores.insert(f.coreType);
  for (uint8_t core : cores) {
    const std::string name = "FrameBench/core:" + std::to_string(core) + "/light:garbage";
    benchmark::RegisterBenchmark(name.c_str(), GarbageBench, core)
        ->Iterations(GarbageLight().FrameCount())
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
}  // namespace nuvix

BENCHMARK_MAIN();
