// Core type 9 straight on outside bytes: a HardwareData blob, a DeviceConfigBlock and scan
// frames, none of them checked beforehand. Create, Configure and a few frames must neither
// crash nor read outside their inputs. The seeds are kspgen blobs of core type 9.
// Input: u16 blob length, the blob, u16 block length, the block, then payload bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/le_bytes.h"
#include "tools/fuzz/core_fuzz_input.h"
#include "touchcore/t9/t9_core.h"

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
  CTouchCoreT9::Create(&handle, reinterpret_cast<uint8_t*>(arena.data()), uint32_t(arena.size() * 8));
  auto* core = static_cast<CTouchCoreT9*>(handle.variant);
  if (!core) return 0;
  if ((CTouchCoreT9::Configure(&handle) & 0xFF) != 0) {
    core->Reset();
    core->maxTouches = handle.maxTouches;
  }
  // Frames as the feed leaves them: the payload's levels (zero beyond it), the interval
  // between frames, then every stage.
  for (int frame = 0; frame < 4; ++frame) {
    CoreInputFrame* in = handle.currentInput;
    const size_t n = payloadLen < in->length ? payloadLen : in->length;
    std::memset(in->data, 0, core->inputCapacity);
    if (n) std::memcpy(in->data, payload, n);
    core->levels = in->data;
    core->frameInterval = uint8_t(frame * 20 + 3);
    CTouchCoreT9::RunFrame(&handle);
  }
  return 0;
}
