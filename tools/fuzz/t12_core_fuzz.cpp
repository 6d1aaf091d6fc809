// Core types 1 and 2 straight on outside bytes: a HardwareData blob, a DeviceConfigBlock and a
// scan frame, none of them checked beforehand. Create, Configure and a few frame steps must
// neither crash nor read outside their inputs.
// Input: u16 blob length, the blob, u16 block length, the block, then payload bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/le_bytes.h"
#include "tools/fuzz/core_fuzz_input.h"
#include "touchcore/t12/t12_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nuvix;
  fuzz::CoreFuzzInput in;
  if (!fuzz::SplitCoreFuzzInput(data, size, in)) return 0;
  const size_t blobLen = in.blobLen;
  const uint8_t* blob = in.blob.get();
  const uint8_t* payload = in.payload;
  const size_t payloadLen = in.payloadLen;

  static std::vector<uint64_t> arena(1 << 15);
  CoreHandle handle{};
  handle.maxTouches = 10;
  handle.identityByte = blobLen ? blob[0] : 0;  // sometimes asks for board sides
  fuzz::AttachCoreFuzzInput(handle, in);
  std::memset(arena.data(), 0x0F, arena.size() * 8);
  CTouchCoreT12::Create(&handle, reinterpret_cast<uint8_t*>(arena.data()), uint32_t(arena.size() * 8));
  auto* core = static_cast<CTouchCoreT12*>(handle.variant);
  if (!core) return 0;
  if ((CTouchCoreT12::Configure(&handle) & 0xFF) != 0) core->Reset();
  for (int frame = 0; frame < 3; ++frame) {
    CoreInputFrame* in = handle.currentInput;
    const size_t n = payloadLen < in->length ? payloadLen : in->length;
    std::memset(in->data, 0, core->inputCapacity);
    if (n) std::memcpy(in->data, payload, n);
    core->scannedLevel = frame == 1 ? 0 : 0xE0000000u;
    core->frameInterval = uint8_t(frame * 20 + 3);
    CTouchCoreT12::FrameStep(&handle);
  }
  return 0;
}
