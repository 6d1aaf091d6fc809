#pragma once
// ScenePlayer: the simulated frame's light. It plays a scene on a frame's beam model and gives
// the scan-frame payload of every frame: one raw level per beam of the HardwareData beam table
// (byte i = beam i), 0 for beams the core did not ask to scan. The first frames are warm-up
// frames without touches so the core learns its baselines.
//
// The frame answers each scan request by scanning what it asks for: the reply's 16 scan-request
// bytes are the request bytes as received (ReplyWords), and the payload follows the first word
// (the ScanModeWord of core types 1 and 2: scan level in bits 31-29, zones in bits 28-1).
// All 0xFF (the device's request before its first frame) scans everything.
//
// Rendering is a pure function of the frame index and the request, so frames can be asked for
// in any order and again; the player keeps no mutable state, so concurrent RenderFrame calls on
// one player are safe.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/ksp/beam_model.h"
#include "sim/ksp/core_family.h"
#include "sim/scene/beam_renderer.h"
#include "sim/scene/scene.h"

namespace nuvix::sim {

class ScenePlayer {
 public:
  ScenePlayer(BeamModel model, Scene scene);

  // The beam model from a HardwareData blob (core types 1 and 2) and a scene; nullopt with a
  // message when the blob cannot be modelled.
  static std::optional<ScenePlayer> FromKsp(std::span<const uint8_t> blob, Scene scene, std::string* error);

  // Bytes of every frame's payload: one per beam (two for core type 5, sim/scene/t5_levels.h).
  size_t PayloadLength() const {
    return model_.beams.size() * (family_ && family_->levels == LevelWidth::Word ? 2 : 1);
  }
  // Warm-up + script + tail. Frames past it render the idle frame (no touches).
  uint32_t FrameCount() const { return scene_.FrameCount(); }
  uint32_t WarmupFrames() const { return scene_.settings.warmup; }

  // Renders frame frameIndex (0 = first warm-up frame) for the request words the core sent
  // (at least 4 bytes, little-endian; fewer counts as "scan everything") into payload, every
  // beam's light scaled to the scene's light level of that frame (Scene::LightLevelAt).
  // Returns the payload length written, or 0 (nothing written) when payload is too small.
  size_t RenderFrame(uint32_t frameIndex, std::span<const uint8_t> requestWords,
                     std::span<uint8_t> payload) const;
  // The same with the request byte that came with the words. Core type 6 reads it as the scan
  // lines to light and the four words as its 128 scan zones (sim/scene/t6_render.h); the
  // frame's reply names both as received. Core type 4 reads the words as core type 6 does and
  // lights every line whatever the byte holds. Other core types ignore the byte.
  size_t RenderFrame(uint32_t frameIndex, uint8_t requestByte, std::span<const uint8_t> requestWords,
                     std::span<uint8_t> payload) const;

  // The scan-request bytes of the reply: the request as received, all 0xFF where it is short.
  static void ReplyWords(std::span<const uint8_t> requestWords, std::span<uint8_t, 16> reply);

  // The contacts down in a frame (device units), for printing beside the core's points.
  std::vector<Contact> ContactsAt(uint32_t frameIndex) const;

  const BeamModel& Model() const { return model_; }
  const Scene& GetScene() const { return scene_; }
  const std::vector<double>& Ambient() const { return ambient_; }

 private:
  // The beams' unblocked levels in a frame: ambient_, or scaled to the scene's light there
  // (valid until the thread's next call).
  std::span<const double> LitAmbient(uint32_t frameIndex) const;

  BeamModel model_;
  Scene scene_;
  const CoreFamily* family_;  // of the model's core type; null when the simulator does not know it
  std::vector<double> ambient_;
  RenderOptions options_;
};

}  // namespace nuvix::sim
