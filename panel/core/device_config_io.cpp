#include "panel/core/device_config_io.h"

#include <memory>
#include <span>

namespace nuvix {

// The library's record is 15,728 bytes: it lives on the heap, not on a UI thread's stack.
bool ReadDeviceHardwareConfig(SdkClient& client, uint32_t id, HardwareDevConfig& record) {
  auto raw = std::make_unique<::HardwareDevConfig>();
  if (client.GetDeviceHardwareDevConfig(id, raw.get()) != kSdkOk) return false;
  return DecodeHardwareDevConfig(std::span<const uint8_t>(raw->bytes, sizeof raw->bytes), record);
}

int WriteDeviceHardwareConfig(SdkClient& client, uint32_t id, const HardwareDevConfig& record) {
  auto raw = std::make_unique<::HardwareDevConfig>();
  EncodeHardwareDevConfig(record, std::span<uint8_t, kHardwareDevConfigSize>(raw->bytes, sizeof raw->bytes));
  return client.SetDeviceHardwareDevConfig(id, *raw);
}

}  // namespace nuvix
