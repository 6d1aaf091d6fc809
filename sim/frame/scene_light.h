#pragma once
// SceneLight: a scene played on whatever HardwareData the frame holds. It is the frame's
// payload source and follows every change of the frame's HardwareData (an upload): the
// scene starts again, warm-up first, on the beam model of the new blob. A blob that cannot
// be modelled gets the ambient level on its beams until the next change.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "sim/frame/sim_firmware.h"
#include "sim/scene/scene.h"
#include "sim/scene/scene_player.h"

namespace nuvix::sim {

class SceneLight {
 public:
  SceneLight(Scene scene, uint8_t ambientLevel) : scene_(std::move(scene)), ambient_(ambientLevel) {}

  // Builds the player for the blob; false with the reason when it cannot be modelled.
  bool Rebuild(std::span<const uint8_t> blob, std::string* error);

  // requestByte: the lines the core asked for (core types 4 and 6; 255 all).
  size_t Render(uint32_t frameIndex, uint8_t requestByte, std::span<const uint8_t, 16> request,
                std::span<uint8_t> payload);

  // Makes the light the firmware's payload source and has it follow the firmware's
  // HardwareData; false with the reason when the present blob cannot be modelled. name
  // labels the messages printed on stderr for later blobs.
  static bool Attach(const std::shared_ptr<SceneLight>& light, SimFirmware& firmware, const std::string& name,
                     std::string* error);

 private:
  std::mutex mutex_;
  Scene scene_;
  uint8_t ambient_;
  std::shared_ptr<const ScenePlayer> player_;
  uint16_t ambientBeams_ = 0;
  bool restart_ = true;      // the next frame is frame 0 of the scene
  uint32_t firstIndex_ = 0;  // the frame index the scene started at
};

}  // namespace nuvix::sim
