#pragma once
// CoreSceneDriver: a scene played frame by frame through CTouchSystem, as the device and frame
// threads would drive it. Load puts a HardwareData blob into the touch system and applies the
// configuration; Feed renders the next frame for the scan request the core handed back with
// the previous one and feeds it; Step runs the core's frame; Collect takes its touch points.
// The pieces stay apart so a caller can time or inspect between them, and the core's handle
// is open for checks on its Tracks.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/scene/scene_player.h"
#include "touchcore/touch_system.h"

namespace nuvix {
struct HardwareDevConfig;
}

namespace nuvix::sim {

// One collected touch point.
struct ScenePoint {
  uint8_t id = 0;
  uint8_t state = 0;     // 0 down, 1 move, 2 up
  int16_t x = 0, y = 0;  // raw, relative to the touch-area origin
  int16_t width = 0, height = 0;
  uint32_t area = 0;
};

struct CoreSceneOptions {
  uint8_t maxTouches = 10;
  const HardwareDevConfig* config = nullptr;  // null: the built-in configuration
  uint32_t framesPerSecond = 200;             // sets the millisecond stamp of every frame
  uint32_t firstFrameValue = 0;               // stamp of frame 0
};

class CoreSceneDriver {
 public:
  CoreSceneDriver() = default;
  CoreSceneDriver(const CoreSceneDriver&) = delete;
  CoreSceneDriver& operator=(const CoreSceneDriver&) = delete;

  // Loads the blob into the touch system to play the player's scene on it, from frame 0
  // again. False with a message when the frame is too large for a scan frame, the core does
  // not load or there is no room for the point frame.
  bool Load(std::span<const uint8_t> blob, ScenePlayer player, const CoreSceneOptions& options,
            std::string* error);
  // The same with the beam model read from the blob.
  bool Load(std::span<const uint8_t> blob, Scene scene, const CoreSceneOptions& options, std::string* error);

  // Renders the next frame for the current scan request and feeds it. False when the core
  // refused it; the frame counts as played either way.
  bool Feed();
  // Feeds a payload rendered elsewhere in place of the next frame, with its stamp and the
  // current request; one longer than the device's buffer is refused.
  bool FeedPayload(std::span<uint8_t> payload);
  // The core's frame; its result.
  uint32_t Step() { return system_.ProcessFrame(); }
  // Collects until the core has no more points; the number of points, appended to out when
  // it is given (without out nothing touches the heap).
  size_t Collect(std::vector<ScenePoint>* out = nullptr);

  // The frame Feed plays next, its stamp, and the request words it is rendered for.
  uint32_t NextFrame() const { return next_; }
  uint32_t FrameValue(uint32_t frame) const;
  const std::array<uint32_t, 4>& ScanRequest() const { return frame_.scanRequest; }
  // The contacts down in a frame, relative to the touch-area origin like the raw points.
  std::vector<Contact> TruthAt(uint32_t frame) const;

  const ScenePlayer& Player() const { return *player_; }
  CTouchSystem& System() { return system_; }
  const CTouchSystem& System() const { return system_; }
  CoreHandle* Handle() const { return system_.Handle(); }
  // The core object of the loaded variant, for checks on its Tracks.
  template <class Core>
  Core* CoreAs() const {
    CoreHandle* h = Handle();
    return h ? static_cast<Core*>(h->variant) : nullptr;
  }

 private:
  std::optional<ScenePlayer> player_;
  CTouchSystem system_;
  FramePointBuffer* points_ = nullptr;
  std::vector<uint8_t> buffer_;  // the device thread's buffer: the working beam count plus 64
  ScanFrame frame_;
  uint32_t fps_ = 200;
  uint32_t firstValue_ = 0;
  uint32_t next_ = 0;
};

}  // namespace nuvix::sim
