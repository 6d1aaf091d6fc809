// Fuzzes the DeviceConfigBlock decoder with outside bytes (frame storage, SDK clients, KD
// files). Beyond not crashing or reading outside its input, whatever the decoder accepts must
// be a record the encoder takes again, and that block must decode and encode to itself.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/device_config_block.h"
#include "common/hardware_dev_config.h"

namespace {

void CheckStable(const nuvix::HardwareDevConfig& decoded) {
  std::vector<uint8_t> first;
  if (nuvix::EncodeDeviceConfigBlock(decoded, first) <= 0) __builtin_trap();
  auto again = std::make_unique<nuvix::HardwareDevConfig>();
  if (nuvix::DecodeDeviceConfigBlock(first, *again) != nuvix::kConfigBlockDecoded) __builtin_trap();
  std::vector<uint8_t> second;
  if (nuvix::EncodeDeviceConfigBlock(*again, second) <= 0 || second != first) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  nuvix::DecodeDeviceConfigBlock(input, nullptr);

  auto config = std::make_unique<nuvix::HardwareDevConfig>();
  if (nuvix::DecodeDeviceConfigBlock(input, *config) == nuvix::kConfigBlockDecoded) CheckStable(*config);

  // The same block decoded over a record full of leftovers (the input repeated).
  if (size > 0) {
    std::vector<uint8_t> raw(nuvix::kHardwareDevConfigSize);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = data[i % size];
    nuvix::DecodeHardwareDevConfig(raw, *config);
    if (nuvix::DecodeDeviceConfigBlock(input, *config) == nuvix::kConfigBlockDecoded) CheckStable(*config);
  }
  return 0;
}
