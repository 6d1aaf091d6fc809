#pragma once
// The panel's own mouse on the desktop: the touches of a device whose mouse output is on,
// when they lie inside a calibration area of a display other than the one at the desktop's
// origin, become cursor moves and clicks. A quick tap clicks where it went down, a second
// tap close by and soon after lands on the first, a finger held still for a second
// right-clicks, and one that moves 20 pixels first drags. A touch anywhere else suspends
// the emulation until it lifts.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "sdk/include/TouchLinkV7.h"

namespace nuvix {

class InputInjector;

inline constexpr int kFrameCopyPoints = 100;

// A point of the frame as the panel keeps it: its mapped position (on the virtual desktop
// for a point inside a calibration area).
struct PanelFramePoint {
  uint8_t touchId = 0;
  uint8_t state = 0;  // 0 down, 1 move, 2 up
  uint8_t monitorId = 0;
  uint8_t touchRectId = 0;
  int32_t x = 0;
  int32_t y = 0;
};

struct PanelFrameCopy {
  uint32_t deviceId = 0;
  uint8_t pointCount = 0;
  std::array<PanelFramePoint, kFrameCopyPoints> points{};
};

// The first 100 points of the frame.
void CopyPanelFrame(const TouchPointFrame& frame, PanelFrameCopy* out);

inline constexpr uint8_t kPointUp = 2;

// What the emulation reads of a device: whether it is known, its mouse switch and its
// calibration entries.
struct EmulationNode {
  uint8_t touchRectId = 0;
  uint8_t monitorId = 0;
  int32_t monitorX = 0;
  int32_t monitorY = 0;
};

struct EmulationDevice {
  bool loaded = false;
  bool mouseOutput = false;
  std::vector<EmulationNode> nodes;
};

// States of the emulation.
enum MouseEmuStateCode : uint16_t {
  kMouseDragging = 0,  // the left button is held
  kMouseTapped = 2,    // a tap ended with a left click
  kMouseRightClicked = 4,
  kMouseIdle = 5,
  kMouseTouchDown = 6,  // a touch is down, nothing decided yet
  kMouseIgnoring = 7,   // one touch outside the calibrated displays
};

struct MouseEmuState {
  uint16_t state = kMouseIdle;
  uint32_t deviceId = 0;
  uint8_t touchId = 0;
  int32_t downX = 0, downY = 0;
  int32_t lastX = 0, lastY = 0;
  uint32_t time = 0;  // milliseconds of the tick count
};

class MouseEmulation {
 public:
  // now: the tick count in milliseconds (a monotonic clock when empty). The pointer goes
  // through the process's input injector; without one nothing is sent.
  explicit MouseEmulation(std::function<uint32_t()> now = {});

  // One frame of a device (its points in order).
  void EmulateMouseFromFrame(const PanelFrameCopy& frame, const EmulationDevice& device);

  void BeginMouseTouch(uint32_t deviceId, uint8_t touchId, int32_t x, int32_t y);
  void FollowMouseTouch(int32_t x, int32_t y, uint8_t pointState);
  void IgnoreMouseTouch(uint32_t deviceId, uint8_t touchId);
  // A held left button is let go (the window closes).
  void ReleaseHeldButton();
  // The followed touch is gone from its device's frames: it ends as if lifted.
  void EndLostTouch();

  const MouseEmuState& state() const { return state_; }

 private:
  uint32_t Now() const;
  void MoveTo(int32_t x, int32_t y);
  void LeftButton(bool down);
  void RightButton(bool down);

  std::function<uint32_t()> now_;
  MouseEmuState state_;
};

}  // namespace nuvix
