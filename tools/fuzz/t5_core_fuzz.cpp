// Core type 5 straight on outside bytes: a HardwareData blob, a DeviceConfigBlock and scan
// frames of any length, none of them checked beforehand. Create, Configure and a few frames
// through every stage must neither crash nor read outside their inputs.
// Input: u16 blob length, the blob, u16 block length, the block, then payload bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/le_bytes.h"
#include "tools/fuzz/core_fuzz_input.h"
#include "touchcore/t5/t5_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nuvix;
  fuzz::CoreFuzzInput in;
  if (!fuzz::SplitCoreFuzzInput(data, size, in)) return 0;
  CoreHandle handle;
  auto* core = fuzz::CreateFuzzCore<CTouchCoreT5>(handle, in);
  if (!core) return 0;
  fuzz::RunFamilyFrames(core, handle, in.payload, in.payloadLen);
  return 0;
}
