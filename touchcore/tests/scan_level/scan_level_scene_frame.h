#pragma once
// Core types 1 and 2 behind the touch system, playing a rendered scene.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/ksp/ksp_generator.h"
#include "sim/scene/core_scene_driver.h"
#include "touchcore/t12/t12_core.h"

namespace nuvix::t12test {

// A 40 x 24 frame of the core type and edge count loaded behind the touch system to play the
// scene, its frames stamped 10 ms apart from 1000 ms; the core, or null with a message.
inline t12::CTouchCoreT12* LoadSceneFrame(sim::CoreSceneDriver& driver, uint8_t coreType, uint8_t edges,
                                          const sim::Scene& scene, std::string* error) {
  sim::KspProfile profile;
  profile.coreType = coreType;
  profile.xNodes = 40;
  profile.yNodes = 24;
  profile.edges = edges;
  sim::KspResult ksp = sim::GenerateKsp(profile);
  if (!ksp.ok) {
    *error = ksp.error;
    return nullptr;
  }
  sim::CoreSceneOptions options;
  options.framesPerSecond = 100;
  options.firstFrameValue = 1000;
  if (!driver.Load(ksp.blob, sim::ScenePlayer(ksp.model, scene), options, error)) return nullptr;
  return driver.CoreAs<t12::CTouchCoreT12>();
}

// Discs resting at touch-area fractions for `length` frames after a warm-up of 60.
inline sim::Scene StillDiscs(const std::vector<std::pair<double, double>>& at, double radiusMm,
                             uint32_t length) {
  sim::Scene s;
  s.settings.warmup = 60;
  for (auto [u, v] : at) {
    sim::Stroke st;
    st.start = 0;
    st.length = length;
    st.radiusMm = radiusMm;
    st.path = {sim::PathPoint{u, v}};
    s.strokes.push_back(st);
  }
  return s;
}

}  // namespace nuvix::t12test
