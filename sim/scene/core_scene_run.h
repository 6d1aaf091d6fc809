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

#include "sim/scene/scene_player.h"

namespace nuvix {
struct HardwareDevConfig;
}

namespace nuvix::sim {

struct ScenePoint {
  uint8_t id = 0;
  uint8_t state = 0;      // 0 down, 1 move, 2 up
  int16_t x = 0, y = 0;   // raw, relative to the touch-area origin
  int16_t width = 0, height = 0;
  uint32_t area = 0;
};

struct SceneFrameResult {
  uint32_t frame = 0;
  uint32_t frameValue = 0;      // millisecond stamp the frame carried
  uint32_t scanRequest = 0;     // first request word the frame was rendered for
  bool refused = false;         // the core's feed refused the frame
  std::vector<ScenePoint> points;  // every point of every collection after this frame
  std::vector<Contact> truth;      // contacts down in this frame, relative to the touch-area origin
};

struct SceneRunOptions {
  uint32_t framesPerSecond = 200;
  uint8_t maxTouches = 10;
  uint32_t frames = 0;                         // 0: the scene's whole length
  const HardwareDevConfig* config = nullptr;   // null: the built-in configuration
};

// False with a message when the blob cannot be modelled or the core does not load; otherwise
// onFrame is called once per frame in order and the result is true.
bool RunSceneThroughCore(std::span<const uint8_t> blob, const Scene& scene, const SceneRunOptions& options,
                         const std::function<void(const SceneFrameResult&)>& onFrame, std::string* error);

}  // namespace nuvix::sim
