#pragma once
// The mouse emulator of a device: one touch in the touch areas it follows moves, clicks
// and drags the pointer through mouse reports to the virtual HID device, with long-press
// right click and double click. One owner device at a time drives the mouse; the virtual
// devices, the report buffer and the owner record are process-wide, made by
// InitMouseEmulation at service start and freed by FreeMouseEmulation at stop.
#include <array>
#include <cstdint>
#include <optional>

#include "common/hardware_dev_config.h"
#include "touchcore/touch_point.h"

namespace nuvix {

// Settings of CMouseEmulator::Attach.
struct MouseSettings {
  int32_t distanceX = 0;
  int32_t distanceY = 0;
  int32_t longPressMs = -1;  // -1: no long press
  int32_t clickTimeMs = 300;
  int32_t doubleClickTimeMs = 500;
  uint8_t areaCount = 0;  // touch areas the mouse follows
  std::array<uint8_t, kMaxCalRects> areaIds{};
};

// The touch the emulator follows, in HID units.
struct MouseTouch {
  uint8_t touchId = 0;
  uint8_t state = 0;   // TouchState
  uint8_t button = 0;  // 0 none, 1 left, 2 right
  int16_t x = 0, y = 0;
  int16_t previousX = 0, previousY = 0;
  uint32_t pressTime = 0;
};

inline constexpr uint32_t kMouseOwnerNone = 0xFFFFFFFF;
inline constexpr uint32_t kMouseOwnerIdleMs = 10000;

bool InitMouseEmulation();
void FreeMouseEmulation();

// The clock of the click machine (milliseconds); nullptr restores the monotonic clock.
using MouseClockFn = uint64_t (*)();
void SetMouseEmulationClock(MouseClockFn clock);

struct CMouseEmulator {
  int32_t followed = -1;  // touch identifier followed, -1 none
  uint32_t deviceId = 0;
  uint32_t now = 0;        // time of the current frame
  uint8_t clickState = 0;  // 0 idle, 1 touched, 2 left held, 3 after a release, 4 after a right click
  std::optional<MouseSettings> settings;
  std::optional<MouseTouch> touch;

  // False before InitMouseEmulation.
  bool Attach(const MouseSettings& settings, uint32_t deviceId);
  // True when the frame went through the click machine.
  bool ProcessFrame(FramePointBuffer& buffer);
  void Detach();

  void ClickStep(bool found);
  void SendMouseReport();
};

}  // namespace nuvix
