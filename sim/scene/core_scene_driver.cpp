/*
 * Plays a scene through CTouchSystem one frame at a time. Load must succeed first, since it sets
 * up the player, the buffer and the point frame. Feed then renders frame next_ for the request
 * words held in frame_ and passes it to FeedPayload, which stamps and feeds it; Collect drains the
 * resulting points. frame_ persists between calls and so links one frame's request to the next
 * frame's rendering.
 */
#include "sim/scene/core_scene_driver.h"

#include <algorithm>

#include "common/le_bytes.h"
#include "sim/ksp/core_family.h"

namespace nuvix::sim {

bool CoreSceneDriver::Load(std::span<const uint8_t> blob, Scene scene, const CoreSceneOptions& options,
                           std::string* error) {
  // Gives the code below a valid string to write to when the caller passes no error pointer.
  std::string local;
  std::string* err = error ? error : &local;
  auto player = ScenePlayer::FromKsp(blob, std::move(scene), err);
  if (!player) return false;
  return Load(blob, std::move(*player), options, err);
}

bool CoreSceneDriver::Load(std::span<const uint8_t> blob, ScenePlayer player, const CoreSceneOptions& options,
                           std::string* error) {
  std::string local;
  std::string* err = error ? error : &local;
  system_.Clear();
  // Reset before anything can fail, so Collect returns 0 after a failed load.
  points_ = nullptr;
  frame_ = ScanFrame{};
  next_ = 0;
  // At least 1, because FrameValue divides by it.
  fps_ = std::max<uint32_t>(options.framesPerSecond, 1);
  firstValue_ = options.firstFrameValue;
  player_.emplace(std::move(player));
  // The scan frame's payload length is 16 bits wide.
  if (player_->PayloadLength() > 0xFFFF) {
    *err = "more beams than a scan frame carries";
    return false;
  }
  CoreSettings settings;
  settings.maxTouches = options.maxTouches;
  settings.config = options.config;
  if (!system_.Load(blob.data(), blob.size(), &settings)) {
    *err = "core load failed";
    return false;
  }
  system_.ApplySettings(options.config);
  points_ = system_.NewPointFrame();
  if (!points_) {
    *err = "no room for the point frame";
    return false;
  }
  buffer_.assign(player_->PayloadLength() + 64, 0);
  frame_.buffer = frame_.payload = buffer_.data();
  frame_.receiveCapacity = uint16_t(std::min<size_t>(buffer_.size(), 0xFFFF));
  return true;
}

uint32_t CoreSceneDriver::FrameValue(uint32_t frame) const {
  // The product is taken in 64 bits, as it would overflow 32 from frame 4,294,968 on. Multiplying
  // before dividing keeps rounding from adding up: at 60 frames per second, frame 2 is stamped 33.
  return firstValue_ + uint32_t(uint64_t(frame) * 1000 / fps_);
}

bool CoreSceneDriver::Feed() {
  uint8_t request[16];
  for (int w = 0; w < 4; ++w) StoreU32(request + 4 * w, frame_.scanRequest[w]);
  // The frame scans what was asked and answers with the same request words (core type 6:
  // and the same request byte, the lines it scanned).
  const size_t n = player_->RenderFrame(next_, frame_.sequence, request,
                                        std::span<uint8_t>(buffer_.data(), player_->PayloadLength()));
  return FeedPayload(std::span<uint8_t>(buffer_.data(), n));
}

bool CoreSceneDriver::FeedPayload(std::span<uint8_t> payload) {
  frame_.payload = payload.data();
  // Capped rather than cast alone, since a size of 65,536 would wrap to 0.
  frame_.payloadLength = uint16_t(std::min<size_t>(payload.size(), 0xFFFF));
  frame_.frameValue = FrameValue(next_);
  // A frame that reads a request byte (core types 4 and 6) carries it in the sequence byte.
  const CoreFamily* family = FindCoreFamily(player_->Model().coreType);
  // The frame number's low byte, so frame 256 carries 0 again. For families with a request byte
  // the field is left alone, because Feed passes it to RenderFrame as part of the request.
  if (!family || family->requestByte == RequestByte::None) frame_.sequence = uint8_t(next_);
  // Advanced only after the stamp and sequence byte have been taken from it.
  ++next_;
  return system_.FeedFrame(frame_);
}

size_t CoreSceneDriver::Collect(std::vector<ScenePoint>* out) {
  size_t n = 0;
  if (!points_) return 0;
  while (system_.CollectPoints(*points_)) {
    n += points_->pointCount;
    if (!out) continue;
    for (const TouchPoint* p = points_->points; p; p = p->next)
      out->push_back({p->touchId, p->state, p->rawX, p->rawY, p->rawWidth, p->rawHeight, p->rawArea});
  }
  return n;
}

std::vector<Contact> CoreSceneDriver::TruthAt(uint32_t frame) const {
  std::vector<Contact> truth = player_->ContactsAt(frame);
  // Contacts use the frame's coordinates: with area.left at 10, a contact at x = 35 is reported at
  // 25.
  const RectD area = player_->Model().TouchArea();
  for (Contact& c : truth) {
    c.x -= area.left;
    c.y -= area.top;
  }
  return truth;
}

}  // namespace nuvix::sim
