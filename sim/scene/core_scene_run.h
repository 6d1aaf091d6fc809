#pragma once
// Runs a scene through the touch core in-process: every frame is rendered for the scan request
// the core handed back with the previous frame, fed to CTouchSystem, stepped, and its points
// collected. Core tests name the scenes they need and assert on the points against the truth;
// coresim prints them.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "sim/scene/core_scene_driver.h"
#include "sim/scene/scene_player.h"

namespace nuvix {
struct HardwareDevConfig;
}

namespace nuvix::sim {

struct SceneFrameResult {
  uint32_t frame = 0;
  uint32_t frameValue = 0;         // millisecond stamp the frame carried
  uint32_t scanRequest = 0;        // first request word the frame was rendered for
  bool refused = false;            // the core's feed refused the frame
  std::vector<ScenePoint> points;  // every point of every collection after this frame
  std::vector<Contact> truth;      // contacts down in this frame, relative to the touch-area origin
};

struct SceneRunOptions {
  uint32_t framesPerSecond = 200;
  uint8_t maxTouches = 10;
  uint32_t frames = 0;                        // 0: the scene's whole length
  const HardwareDevConfig* config = nullptr;  // null: the built-in configuration
};

// False with a message when the blob cannot be modelled or the core does not load; otherwise
// onFrame is called once per frame in order and the result is true.
bool RunSceneThroughCore(std::span<const uint8_t> blob, const Scene& scene, const SceneRunOptions& options,
                         const std::function<void(const SceneFrameResult&)>& onFrame, std::string* error);

// The same on a loaded driver, from its next frame on: frames of them (0: up to the scene's
// length).
void RunSceneThroughCore(CoreSceneDriver& driver, uint32_t frames,
                         const std::function<void(const SceneFrameResult&)>& onFrame);

}  // namespace nuvix::sim
