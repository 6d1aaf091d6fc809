#pragma once
// A device's stored configuration through the service, as common/'s decoded record.
#include <cstdint>

#include "common/hardware_dev_config.h"
#include "panel/core/sdk_client.h"

namespace nuvix {

// false when the service gives none or its bytes do not decode.
bool ReadDeviceHardwareConfig(SdkClient& client, uint32_t id, HardwareDevConfig& record);
// The service's status code.
int WriteDeviceHardwareConfig(SdkClient& client, uint32_t id, const HardwareDevConfig& record);

}  // namespace nuvix
