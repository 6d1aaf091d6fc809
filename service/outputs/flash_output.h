#pragma once
// The FLASH output of a device: the points in unit space to its FLASH servers.
#include <cstdint>

#include "common/hardware_dev_config.h"
#include "touchcore/touch_point.h"

namespace nuvix {

struct CFlashOutput {
  uint32_t deviceId = 0;
  void* list = nullptr;
  void Attach(const HardwareDevConfig& config);
  void ProcessFrame(FramePointBuffer& buffer);
  void Destroy();
};

}  // namespace nuvix
