#pragma once
// Calibrating the shortcut-icon strips by touch: for each strip the user holds a finger on
// its first icon and then on its last, each until the bar is full; the strips' touch
// mappings then go into the shortcut dialog's working copy. The dialog shows the state and
// drives it with touch frames and 33 ms ticks.
#include <cstdint>
#include <vector>

#include "common/hardware_dev_config.h"
#include "sdk/include/TouchLinkV7.h"

namespace nuvix {

inline constexpr int kShortcutCaliTickMs = 33;
inline constexpr int kShortcutCaliEndMs = 2000;
inline constexpr uint32_t kShortcutCaliDoneText = 168;

struct StripCaliStep {
  uint8_t place = 0;  // ButtonPos of the strip
  uint8_t phase = 0;  // 0 first icon, 1 last icon
  uint32_t firstTextId = 0;
  uint32_t lastTextId = 0;
  int16_t touchedX[2] = {0, 0};  // first and last icon, device units
  int16_t touchedY[2] = {0, 0};
};

enum class CaliTick { kNone, kNextIcon, kDone };

class ShortcutCalibration {
 public:
  // sideMask: 1 left, 2 right, 4 top, 8 bottom. working: the strips to map, written in place.
  ShortcutCalibration(uint8_t sideMask, HardwareDevConfig& working);

  // A touch frame (nullptr is ignored).
  void OnTouchFrame(const TouchPointFrame* frame);
  // One 33 ms tick.
  CaliTick Tick();

  const std::vector<StripCaliStep>& steps() const { return steps_; }
  int stepIndex() const { return stepIndex_; }
  // The instruction of the current icon (0 without a step), 168 once done.
  uint32_t textId() const;
  int progress() const { return progress_; }
  bool done() const { return done_; }
  bool touchHeld() const { return held_; }
  bool waitingForLift() const { return waitingForLift_; }

 private:
  void Finish();

  HardwareDevConfig& working_;
  std::vector<StripCaliStep> steps_;
  int stepIndex_ = 0;
  int progress_ = 0;
  bool done_ = false;
  // The followed touch.
  uint32_t deviceId_ = 0;
  uint8_t touchId_ = 0;
  uint16_t xRange_ = 0, yRange_ = 0;
  int32_t rawX_ = 0, rawY_ = 0;
  bool held_ = false;
  bool waitingForLift_ = false;
};

}  // namespace nuvix
