// Core type 3 straight on outside bytes: a HardwareData blob, a DeviceConfigBlock and scan
// frames of any length, none of them checked beforehand. Create, Configure and a few frames
// through every stage must neither crash nor read outside their inputs. An input without a
// block runs on the default core-3 block, so the beam groups and the re-baseline are reached.
// Input: u16 blob length, the blob, u16 block length, the block, then payload bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/device_config_block.h"
#include "common/hardware_dev_config.h"
#include "tools/fuzz/core_fuzz_input.h"
#include "touchcore/core_types.h"
#include "touchcore/t3/t3_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nuvix;
  fuzz::CoreFuzzInput in;
  if (!fuzz::SplitCoreFuzzInput(data, size, in)) return 0;
  static const std::vector<uint8_t> defaultBlock = [] {
    std::vector<uint8_t> out;
    EncodeDeviceConfigBlock(DefaultConfigOfCoreType(3), out);
    return out;
  }();
  if (in.blockLen == 0) {
    in.blockLen = defaultBlock.size();
    in.block = fuzz::ExactCopy(defaultBlock.data(), defaultBlock.size());
  }
  CoreHandle handle;
  auto* core = fuzz::CreateFuzzCore<CTouchCoreT3>(handle, in);
  if (!core) return 0;
  fuzz::RunFamilyFrames(core, handle, in.payload, in.payloadLen);
  return 0;
}
