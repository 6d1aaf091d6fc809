// Any HardwareData blob into the simulated frame's beam-model reader, and a frame rendered on
// whatever it accepts: no crash, no read outside the blob.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/ksp/beam_model.h"
#include "sim/scene/scene_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nuvix::sim;
  std::string err;
  auto model = ReadBeamModel(std::span<const uint8_t>(data, size), &err);
  if (!model) return 0;
  Scene scene;
  if (!LoadScene("fingers", &scene, &err)) return 0;
  scene.settings.warmup = 0;
  const ScenePlayer player(std::move(*model), scene);
  std::vector<uint8_t> payload(player.PayloadLength());
  const uint8_t request[16] = {0xFE, 0xFF, 0xFF, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  player.RenderFrame(10, request, payload);
  return 0;
}
