// Any scene text into the scene parser, and the contacts of what it accepts rendered on a small
// frame: no crash, no endless loop, no undefined arithmetic.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/ksp/ksp_generator.h"
#include "sim/scene/beam_renderer.h"
#include "sim/scene/scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nuvix::sim;
  static const KspResult frame = [] {
    KspProfile p;
    p.xNodes = 12;
    p.yNodes = 8;
    return GenerateKsp(p);
  }();
  const SceneParseResult r = ParseScene(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!r.ok || !frame.ok) return 0;
  const uint32_t frames = r.scene.FrameCount();
  std::vector<uint8_t> payload(frame.model.beams.size());
  const std::vector<double> ambient(payload.size(), 200.0);
  for (uint32_t f : {r.scene.settings.warmup, frames / 2, frames > 0 ? frames - 1 : 0}) {
    const std::vector<Contact> contacts = ContactsAt(r.scene, frame.model, f);
    std::vector<double> lit(ambient.size());
    LitLevels(ambient, r.scene.LightLevelAt(f) / r.scene.settings.ambient, lit);
    RenderLevels(frame.model, contacts, lit, 0xFFFFFFFFu, RenderOptions{}, f, payload);
  }
  return 0;
}
