#pragma once
// The virtual-HID touch output of a device: the points in HID space as touch reports.
#include "common/hardware_dev_config.h"
#include "touchcore/touch_point.h"

namespace nuvix {

struct CHidTouchOutput {
  void* list = nullptr;
  void Attach(const HardwareDevConfig& config);
  void ProcessFrame(FramePointBuffer& buffer);
  void Detach();
};

}  // namespace nuvix
