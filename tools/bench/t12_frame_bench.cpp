// The whole frame of core types 1 and 2 (CTouchSystem::ProcessFrame, then CollectPoints until
// it answers false) on a generated four-edge frame of about 2,500 beams, with 0 to 20 rendered
// discs standing still or moving. Each frame is rendered for the scan request the core sent
// back, outside the timed part. Reported per scene:
//   p50_us, p99_us   the median and 99th percentile of the per-frame time
//   allocs/frame     heap allocations made inside the timed part (a counting operator new)
//   arena_hw_KiB     the arena's high-water mark: bytes between the low end and the scratch
//                    end ever written in a frame (a pass of its own that paints the free gap)
//   points/frame     touch points collected per frame
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_generator.h"
#include "tools/testsupport/heap_counter.h"
#include "sim/scene/scene_player.h"
#include "touchcore/core_arena.h"
#include "touchcore/touch_system.h"

namespace nuvix {
namespace {

constexpr uint32_t kWarmup = 200;
constexpr uint32_t kFrames = 2000;
constexpr uint32_t kFps = 200;

sim::KspProfile LargeFrame() {
  sim::KspProfile p;
  p.coreType = 1;
  p.edges = 4;
  p.xNodes = 380;
  p.yNodes = 214;
  p.lines.clear();
  // Straight lines at level 0, about 25 degrees at level 1, about 12 degrees at level 2.
  for (uint8_t g = 1; g <= 2; ++g) {
    const double across = g == 1 ? p.yNodes : p.xNodes;
    p.lines.push_back({g, 0, 0});
    for (auto [deg, level] : {std::pair{25.0, uint8_t(1)}, std::pair{12.0, uint8_t(2)}}) {
      const int16_t off = int16_t(std::lround(std::tan(deg * M_PI / 180) * across));
      p.lines.push_back({g, off, level});
      p.lines.push_back({g, int16_t(-off), level});
    }
  }
  return p;
}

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
      for (int k = 0; k <= 40; ++k) s.path.push_back(sim::PathPoint{u + (k % 2 ? 0.05 : -0.05), v + 0.002 * k});
    }
    scene.strokes.push_back(s);
  }
  return scene;
}

struct Rig {
  sim::KspResult ksp = sim::GenerateKsp(LargeFrame());
  sim::ScenePlayer player;
  CTouchSystem system;
  FramePointBuffer* points = nullptr;
  std::vector<uint8_t> buffer;
  ScanFrame frame;
  uint32_t index = 0;

  explicit Rig(const sim::Scene& scene) : player(ksp.model, scene) {}

  bool Load() {
    CoreSettings settings;
    settings.maxTouches = 20;
    if (!ksp.ok || !system.Load(ksp.blob.data(), ksp.blob.size(), &settings)) return false;
    system.ApplySettings(nullptr);
    points = system.NewPointFrame();
    buffer.assign(player.PayloadLength() + 64, 0);
    frame.buffer = frame.payload = buffer.data();
    frame.receiveCapacity = uint16_t(buffer.size());
    return points != nullptr;
  }
  // Renders and feeds the next frame for the request the core sent back.
  void Feed() {
    uint8_t request[16];
    for (int w = 0; w < 4; ++w) StoreU32(request + 4 * w, frame.scanRequest[w]);
    const size_t n = player.RenderFrame(index, request, std::span<uint8_t>(buffer.data(), player.PayloadLength()));
    frame.payload = buffer.data();
    frame.payloadLength = uint16_t(n);
    frame.frameValue = index * 1000 / kFps;
    frame.sequence = uint8_t(index);
    ++index;
    system.FeedFrame(frame);
  }
  // The timed part: the core's stages and the collection of its points.
  int Step() {
    system.ProcessFrame();
    int n = 0;
    while (system.CollectPoints(*points)) n += points->pointCount;
    return n;
  }
};

// The most arena bytes any frame of the scene has in use: the free gap is painted before each
// frame and the bytes written into it from either end are measured after it.
size_t ArenaHighWater(const sim::Scene& scene) {
  Rig rig(scene);
  if (!rig.Load()) return 0;
  auto* arena = reinterpret_cast<CoreArena*>(rig.system.Arena());
  const size_t total = size_t(rig.system.ArenaCapacity());
  constexpr uint8_t kPaint = 0xA5;
  constexpr size_t kRun = 64;
  size_t peak = 0;
  for (uint32_t f = 0; f < kWarmup + kFrames; ++f) {
    rig.Feed();
    uint8_t* lo = arena->lowNext;
    uint8_t* hi = arena->scratchTop;
    std::memset(lo, kPaint, size_t(hi - lo));
    rig.Step();
    // Lowest untouched run above the low end, highest untouched run below the scratch end.
    uint8_t* up = lo;
    for (size_t run = 0; up < hi && run < kRun; ++up) run = *up == kPaint ? run + 1 : 0;
    up -= std::min<size_t>(kRun, size_t(up - lo));
    uint8_t* down = hi;
    for (size_t run = 0; down > up && run < kRun; --down) run = down[-1] == kPaint ? run + 1 : 0;
    down += std::min<size_t>(kRun, size_t(hi - down));
    const size_t gap = down > up ? size_t(down - up) : 0;
    peak = std::max(peak, total - gap);
  }
  return peak;
}

void FrameBench(benchmark::State& state) {
  const int discs = int(state.range(0));
  const bool moving = state.range(1) != 0;
  const sim::Scene scene = Discs(discs, moving);
  Rig rig(scene);
  if (!rig.Load()) {
    state.SkipWithError("the frame does not load");
    return;
  }
  for (uint32_t f = 0; f < kWarmup; ++f) {
    rig.Feed();
    rig.Step();
  }
  std::vector<double> times;
  times.reserve(kFrames);
  uint64_t allocations = 0, points = 0;
  for (auto _ : state) {
    rig.Feed();
    sim::heap_counter::Start();
    const auto t0 = std::chrono::steady_clock::now();
    const int n = rig.Step();
    const auto t1 = std::chrono::steady_clock::now();
    allocations += sim::heap_counter::Stop();
    points += uint64_t(n);
    const double s = std::chrono::duration<double>(t1 - t0).count();
    times.push_back(s);
    state.SetIterationTime(s);
  }
  if (times.empty()) return;
  std::sort(times.begin(), times.end());
  auto pct = [&](double q) { return times[std::min(times.size() - 1, size_t(q * double(times.size())))] * 1e6; };
  state.counters["beams"] = double(rig.player.PayloadLength());
  state.counters["p50_us"] = pct(0.50);
  state.counters["p99_us"] = pct(0.99);
  state.counters["allocs/frame"] = double(allocations) / double(times.size());
  state.counters["points/frame"] = double(points) / double(times.size());
  state.counters["arena_hw_KiB"] = double(ArenaHighWater(scene)) / 1024.0;
  state.counters["arena_KiB"] = double(rig.system.ArenaCapacity()) / 1024.0;
}

BENCHMARK(FrameBench)
    ->ArgNames({"discs", "moving"})
    ->ArgsProduct({{0, 1, 2, 5, 10, 20}, {0, 1}})
    ->Iterations(kFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nuvix

BENCHMARK_MAIN();
