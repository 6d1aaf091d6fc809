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
  const uint8_t* payload = in.payload;
  const size_t payloadLen = in.payloadLen;

  static std::vector<uint64_t> arena(1 << 15);
  CoreHandle handle{};
  handle.maxTouches = 10;
  fuzz::AttachCoreFuzzInput(handle, in);
  std::memset(arena.data(), 0x0F, arena.size() * 8);
  CTouchCoreT5::Create(&handle, reinterpret_cast<uint8_t*>(arena.data()), uint32_t(arena.size() * 8));
  auto* core = static_cast<CTouchCoreT5*>(handle.variant);
  if (!core) return 0;
  if ((CTouchCoreT5::Configure(&handle) & 0xFF) != 0) core->Reset();
  fuzz::RunFamilyFrames(core, handle, payload, payloadLen);
  return 0;
}
