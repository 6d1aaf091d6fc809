// Fuzzes the configuration-image decoder with SDK client bytes, through the path a write
// request takes: image -> record -> DeviceConfigBlock. Whatever the decoder accepts must be
// a record the block encoder takes, whose block decodes again, and whose image decodes to
// the same record.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/config_image.h"
#include "common/device_config_block.h"
#include "common/hardware_dev_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Short inputs are spread over a whole image so that the counts and pages get exercised.
  std::vector<uint8_t> image(data, data + size);
  if (size > 0 && size < nuvix::kConfigImageSize) {
    image.resize(nuvix::kConfigImageSize);
    for (size_t i = size; i < image.size(); ++i) image[i] = data[i % size];
  }
  auto record = std::make_unique<nuvix::HardwareDevConfig>();
  if (nuvix::DecodeConfigImage(image, *record) != nuvix::ConfigImageError::None) return 0;

  std::vector<uint8_t> block;
  if (nuvix::EncodeDeviceConfigBlock(*record, block) <= 0) __builtin_trap();
  auto decoded = std::make_unique<nuvix::HardwareDevConfig>();
  if (nuvix::DecodeDeviceConfigBlock(block, *decoded) != nuvix::kConfigBlockDecoded) __builtin_trap();

  std::vector<uint8_t> again(nuvix::kConfigImageSize);
  nuvix::EncodeConfigImage(0, *record,
                           std::span<uint8_t, nuvix::kConfigImageSize>(again.data(), again.size()));
  auto second = std::make_unique<nuvix::HardwareDevConfig>();
  if (nuvix::DecodeConfigImage(again, *second) != nuvix::ConfigImageError::None || !(*second == *record))
    __builtin_trap();
  return 0;
}
