#pragma once
// The shortcut keys of a device: touches in the shortcut cells fire the cells' actions.
#include <array>
#include <cstddef>
#include <cstdint>

#include "common/hardware_dev_config.h"
#include "touchcore/touch_point.h"

namespace nuvix {

// Filled by CShortcutKeys::ProcessFrame; byte 0 is 1 when an action fired.
inline constexpr size_t kFunctionActionSize = 110;
using FunctionAction = std::array<uint8_t, kFunctionActionSize>;

struct CShortcutKeys {
  void Load(const HardwareDevConfig& config);
  void ProcessFrame(FramePointBuffer& buffer, FunctionAction& action);
  void Free();
};

}  // namespace nuvix
