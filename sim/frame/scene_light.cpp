/*
 * Plays a scene as the light on a frame's beams and keeps it matched to the HardwareData in use.
 * Attach builds the first player and registers two callbacks: one renders each payload, the other
 * rebuilds the player for a new blob. mutex_ guards the swap between them.
 */
#include "sim/frame/scene_light.h"

#include <algorithm>
#include <cstdio>

#include "sim/frame/sim_frame_state.h"

namespace nuvix::sim {

namespace {
constexpr uint16_t kAmbientFallbackBeams = 64;
}  // namespace

bool SceneLight::Rebuild(std::span<const uint8_t> blob, std::string* error) {
  // Built before locking, so Render is not held up while the model is worked out.
  auto player = ScenePlayer::FromKsp(blob, scene_, error);
  std::lock_guard lock(mutex_);
  restart_ = true;
  if (!player) {
    player_.reset();
    const uint16_t beams = HardwareDataBeamCount(std::vector<uint8_t>(blob.begin(), blob.end()));
    ambientBeams_ = beams != 0 ? beams : kAmbientFallbackBeams;
    return false;
  }
  player_ = std::make_shared<const ScenePlayer>(std::move(*player));
  return true;
}

size_t SceneLight::Render(uint32_t frameIndex, uint8_t requestByte, std::span<const uint8_t, 16> request,
                          std::span<uint8_t> payload) {
  std::shared_ptr<const ScenePlayer> player;
  uint32_t index;
  uint16_t beams;
  {
    std::lock_guard lock(mutex_);
    if (restart_) {
      // If frame 500 is the first after a rebuild it plays as scene frame 0, and 503 as 3.
      firstIndex_ = frameIndex;
      restart_ = false;
    }
    index = frameIndex - firstIndex_;
    player = player_;
    beams = ambientBeams_;
  }
  // The shared_ptr copy keeps this player alive even if Rebuild replaces it meanwhile.
  if (player) return player->RenderFrame(index, requestByte, request, payload);
  const size_t n = std::min<size_t>(beams, payload.size());
  std::fill_n(payload.begin(), n, ambient_);
  return n;
}

bool SceneLight::Attach(const std::shared_ptr<SceneLight>& light, SimFirmware& firmware,
                        const std::string& name, std::string* error) {
  // Done first, so a failure leaves no callbacks registered.
  if (!light->Rebuild(firmware.State().hardwareData, error)) return false;
  firmware.SetLinePayloadSource(
      [light](uint32_t index, uint8_t requestByte, std::span<const uint8_t, 16> request,
              std::span<uint8_t> payload) { return light->Render(index, requestByte, request, payload); });
  firmware.SetHardwareDataHandler([light, name](const std::vector<uint8_t>& blob) {
    std::string why;
    if (!light->Rebuild(blob, &why))
      std::fprintf(stderr,
                   "framesim: scene on the new HardwareData of frame %s: %s; beams at ambient level\n",
                   name.c_str(), why.c_str());
  });
  return true;
}

}  // namespace nuvix::sim
