// Cost of one simulated scan frame: the payload of a large frame (1 m x 0.5 m, 1,230 beams)
// under a palm and up to ten fingers, as framesim renders it for every frame it streams.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "sim/ksp/ksp_generator.h"
#include "sim/ksp/ksp_profile_text.h"
#include "sim/scene/scene_player.h"

namespace {

using namespace nuvix::sim;

void BM_RenderFrame(benchmark::State& state) {
  KspProfile p;
  std::string err;
  if (!LoadKspProfile("t2-large", &p, &err)) {
    state.SkipWithError(err.c_str());
    return;
  }
  const KspResult k = GenerateKsp(p);
  const int fingers = int(state.range(0));
  std::string text = "scene warmup=0 noise=3\npalm at=0 len=1000 x=0.7 y=0.6 w=60 h=90\n";
  for (int i = 0; i < fingers; ++i)
    text += "drag at=0 len=1000 path=0.1," + std::to_string(0.1 + 0.08 * i) + ";0.6,0.5 r=5\n";
  const SceneParseResult scene = ParseScene(text);
  if (!k.ok || !scene.ok) {
    state.SkipWithError("no frame or scene");
    return;
  }
  const ScenePlayer player(k.model, scene.scene);
  std::vector<uint8_t> payload(player.PayloadLength());
  const uint8_t request[16] = {0xFF, 0xFF, 0xFF, 0xFF};
  uint32_t frame = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(player.RenderFrame(frame, request, payload));
    frame = (frame + 1) % 1000;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
}
BENCHMARK(BM_RenderFrame)->Arg(0)->Arg(2)->Arg(10);

}  // namespace

BENCHMARK_MAIN();
