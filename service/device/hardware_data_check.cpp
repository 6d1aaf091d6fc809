/*
 * Tests the size limit first, then the container, then that its total matches the blob's length
 * exactly.
 */
#include "service/device/hardware_data_check.h"

#include "service/device/device_protocol.h"
#include "touchcore/hardware_data.h"

namespace nuvix {

bool HardwareDataFits(std::span<const uint8_t> blob) {
  if (blob.size() > kHardwareDataMaxSize) return false;
  HardwareContainer c;
  if (!CheckContainerForLoader(blob, &c)) return false;
  return c.total == int64_t(blob.size());
}

}  // namespace nuvix
