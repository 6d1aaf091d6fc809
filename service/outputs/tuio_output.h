#pragma once
// The TUIO output of a device: the points in unit space to each of its TUIO destinations.
#include <array>
#include <cstdint>

#include "touchcore/touch_point.h"

namespace nuvix {

// One TUIO destination of a device.
struct TuioSetupEntry {
  uint8_t monitorId = 0;
  uint8_t touchRectId = 0;
  uint16_t port = 0;
  uint32_t address = 0;  // IPv4, first octet high
  // MonitorVirtualX ... VirtualCoordinateHeight as the CalRect entry holds them.
  std::array<int32_t, 8> area{};
};
inline constexpr int kMaxTuioSetupEntries = 256;

struct CTuioOutput {
  void* list = nullptr;
  bool Attach(const TuioSetupEntry* entries, int count);
  void ProcessFrame(FramePointBuffer& buffer);
  void Detach();
};

}  // namespace nuvix
