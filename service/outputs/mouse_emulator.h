#pragma once
// The mouse emulator of a device: one touch in the touch areas it follows moves, clicks
// and drags the pointer.
#include <array>
#include <cstdint>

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

struct CMouseEmulator {
  void Attach(const MouseSettings& settings, uint32_t deviceId);
  void ProcessFrame(FramePointBuffer& buffer);
  void Detach();
};

}  // namespace nuvix
