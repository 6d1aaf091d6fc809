// The front half of the frame step of core types 1 and 2 (ageing, beam status, shadows, zone
// marks) on a generated frame with a few rendered fingers: the time is per scan frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/scene/core_scene_driver.h"

namespace nuvix {
namespace {

void FrameStep(benchmark::State& state) {
  sim::KspProfile profile;
  profile.coreType = 1;
  profile.xNodes = uint16_t(state.range(0));
  profile.yNodes = uint16_t(state.range(0) * 9 / 16);
  sim::KspResult ksp = sim::GenerateKsp(profile);
  if (!ksp.ok) {
    state.SkipWithError(ksp.error.c_str());
    return;
  }
  sim::Scene scene;
  scene.settings.warmup = 60;
  for (double u : {0.2, 0.5, 0.8}) {
    sim::Stroke s;
    s.length = 100000;
    s.radiusMm = 5;
    s.path = {sim::PathPoint{u, 0.4}, sim::PathPoint{u, 0.6}};
    scene.strokes.push_back(s);
  }
  // Frames are stamped 10 ms apart.
  sim::CoreSceneDriver driver;
  sim::CoreSceneOptions options;
  options.framesPerSecond = 100;
  std::string err;
  if (!driver.Load(ksp.blob, sim::ScenePlayer(ksp.model, scene), options, &err)) {
    state.SkipWithError(err.c_str());
    return;
  }
  // Frames rendered ahead, every beam scanned: the warm-up, then fingers moving.
  const sim::ScenePlayer& player = driver.Player();
  std::vector<std::vector<uint8_t>> frames;
  uint8_t all[16];
  for (int k = 0; k < 4; ++k) StoreU32(all + 4 * k, 0xFFFFFFFFu);
  for (uint32_t i = 0; i < 160; ++i) {
    frames.emplace_back(player.PayloadLength());
    player.RenderFrame(i, all, frames.back());
  }
  auto step = [&](uint32_t i) {
    driver.FeedPayload(frames[i]);
    driver.Step();
  };
  for (uint32_t i = 0; i < 60; ++i) step(i);
  uint32_t i = 60;
  for (auto _ : state) {
    step(i);
    if (++i == frames.size()) i = 60;
  }
  state.counters["beams"] = double(player.PayloadLength());
}
BENCHMARK(FrameStep)->Arg(40)->Arg(96)->Arg(160);

}  // namespace
}  // namespace nuvix

BENCHMARK_MAIN();
