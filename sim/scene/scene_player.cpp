/*
 * Turns a scene and a beam model into frame payloads. The constructor works out the beams'
 * unblocked levels once; RenderFrame then scales them to the frame's light, finds the contacts
 * that are down and passes both to one of three renderers, chosen by the core family. A core type
 * without a known family takes the byte-level path.
 */
#include "sim/scene/scene_player.h"

#include <algorithm>

#include "common/le_bytes.h"
#include "sim/scene/t5_levels.h"
#include "sim/scene/t6_render.h"
#include "touchcore/scan_frame.h"

namespace nuvix::sim {

// family_ is looked up from model_, not from the parameter, which has been moved from by then.
// This relies on model_ being declared before family_.
ScenePlayer::ScenePlayer(BeamModel model, Scene scene)
    : model_(std::move(model)), scene_(std::move(scene)), family_(FindCoreFamily(model_.coreType)) {
  const SceneSettings& s = scene_.settings;
  ambient_ = AmbientLevels(model_.beams.size(), s.ambient, s.spread, s.seed);
  options_.leak = s.leak;
  options_.noise = s.noise;
  options_.seed = s.seed;
}

std::optional<ScenePlayer> ScenePlayer::FromKsp(std::span<const uint8_t> blob, Scene scene,
                                                std::string* error) {
  auto model = ReadBeamModel(blob, error);
  if (!model) return std::nullopt;
  return ScenePlayer(std::move(*model), std::move(scene));
}

std::span<const double> ScenePlayer::LitAmbient(uint32_t frameIndex) const {
  if (scene_.light.empty()) return ambient_;
  const double factor = scene_.LightLevelAt(frameIndex) / scene_.settings.ambient;
  if (factor == 1.0) return ambient_;
  // One buffer per thread keeps concurrent calls apart, but all players on a thread share it, so
  // the returned span must be used up before another call.
  thread_local std::vector<double> lit;  // reused: no allocation per frame
  lit.resize(ambient_.size());
  LitLevels(ambient_, factor, lit);
  return lit;
}

// Without a request byte, 0xFF stands in for it, which BeamScannedT6 takes as every line lit.
size_t ScenePlayer::RenderFrame(uint32_t frameIndex, std::span<const uint8_t> requestWords,
                                std::span<uint8_t> payload) const {
  return RenderFrame(frameIndex, 0xFF, requestWords, payload);
}

size_t ScenePlayer::RenderFrame(uint32_t frameIndex, uint8_t requestByte,
                                std::span<const uint8_t> requestWords, std::span<uint8_t> payload) const {
  const size_t n = PayloadLength();
  if (payload.size() < n) return 0;
  const std::span<const double> ambient = LitAmbient(frameIndex);
  const RequestByte kind = family_ ? family_->requestByte : RequestByte::None;
  if (kind != RequestByte::None) {
    // Core type 4's request byte names no lines (its meaning is not known): every line is lit
    // whatever it holds, and the four words select the zones as for core type 6.
    T6Request r;
    r.lines = kind == RequestByte::LineBits ? requestByte : uint8_t(255);
    // Only complete words are loaded: 10 request bytes fill two zones and leave the other two as r
    // was created.
    for (size_t w = 0; w < 4 && 4 * w + 4 <= requestWords.size(); ++w)
      r.zones[w] = LoadU32(requestWords.data() + 4 * w);
    RenderLevelsT6(model_, ContactsAt(frameIndex), ambient, r, options_, frameIndex, payload.first(n));
    return n;
  }
  // A frame of core type 9 scans every beam: its core sends no request.
  const uint32_t word =
      model_.scanRequests && requestWords.size() >= 4 ? LoadU32(requestWords.data()) : kFullScanWord;
  const std::vector<Contact> contacts = ContactsAt(frameIndex);
  if (family_ && family_->levels == LevelWidth::Word)
    RenderLevels16(model_, contacts, ambient, options_, frameIndex, payload.first(n));
  else
    RenderLevels(model_, contacts, ambient, word, options_, frameIndex, payload.first(n));
  return n;
}

void ScenePlayer::ReplyWords(std::span<const uint8_t> requestWords, std::span<uint8_t, 16> reply) {
  // Filling first leaves 0xFF wherever the request is short; request bytes past 16 are dropped.
  std::fill(reply.begin(), reply.end(), uint8_t(0xFF));
  std::copy_n(requestWords.begin(), std::min<size_t>(requestWords.size(), 16), reply.begin());
}

std::vector<Contact> ScenePlayer::ContactsAt(uint32_t frameIndex) const {
  // The sim:: prefix is needed because this member's name hides the free function.
  return sim::ContactsAt(scene_, model_, frameIndex);
}

}  // namespace nuvix::sim
