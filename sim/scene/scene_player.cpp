#include "sim/scene/scene_player.h"

#include <algorithm>

#include "common/le_bytes.h"
#include "sim/scene/t5_levels.h"
#include "touchcore/scan_frame.h"

namespace nuvix::sim {

ScenePlayer::ScenePlayer(BeamModel model, Scene scene) : model_(std::move(model)), scene_(std::move(scene)) {
  const SceneSettings& s = scene_.settings;
  ambient_ = AmbientLevels(model_.beams.size(), s.ambient, s.spread, s.seed);
  options_.leak = s.leak;
  options_.noise = s.noise;
  options_.seed = s.seed;
}

std::optional<ScenePlayer> ScenePlayer::FromKsp(std::span<const uint8_t> blob, Scene scene, std::string* error) {
  auto model = ReadBeamModel(blob, error);
  if (!model) return std::nullopt;
  return ScenePlayer(std::move(*model), std::move(scene));
}

size_t ScenePlayer::RenderFrame(uint32_t frameIndex, std::span<const uint8_t> requestWords,
                                std::span<uint8_t> payload) const {
  const size_t n = PayloadLength();
  if (payload.size() < n) return 0;
  const uint32_t word = requestWords.size() >= 4 ? LoadU32(requestWords.data()) : kFullScanWord;
  const std::vector<Contact> contacts = ContactsAt(frameIndex);
  if (model_.coreType == 5)
    RenderLevels16(model_, contacts, ambient_, options_, frameIndex, payload.first(n));
  else
    RenderLevels(model_, contacts, ambient_, word, options_, frameIndex, payload.first(n));
  return n;
}

void ScenePlayer::ReplyWords(std::span<const uint8_t> requestWords, std::span<uint8_t, 16> reply) {
  std::fill(reply.begin(), reply.end(), uint8_t(0xFF));
  std::copy_n(requestWords.begin(), std::min<size_t>(requestWords.size(), 16), reply.begin());
}

std::vector<Contact> ScenePlayer::ContactsAt(uint32_t frameIndex) const {
  return sim::ContactsAt(scene_, model_, frameIndex);
}

}  // namespace nuvix::sim
