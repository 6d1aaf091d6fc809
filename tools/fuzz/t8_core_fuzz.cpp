// Core type 8 straight on outside bytes: a HardwareData blob, a DeviceConfigBlock and scan
// frames, none of them checked beforehand. Create, Configure and a few frames through every
// stage must neither crash nor read outside their inputs. The seeds are kspgen blobs of core
// type 8 with lit frames.
// Input: u16 blob length, the blob, u16 block length, the block, then payload bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/le_bytes.h"
#include "tools/fuzz/core_fuzz_input.h"
#include "touchcore/t8/t8_core.h"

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
  CTouchCoreT8::Create(&handle, reinterpret_cast<uint8_t*>(arena.data()), uint32_t(arena.size() * 8));
  auto* core = static_cast<CTouchCoreT8*>(handle.variant);
  if (!core) return 0;
  if ((CTouchCoreT8::Configure(&handle) & 0xFF) != 0) {
    core->Reset();
    core->maxTouches = handle.maxTouches;
  }
  // A payload opening with an odd byte lets the beams learn on lit frames first, so that its
  // levels reach the shadows, candidates and tracks; then the payload is cut into frames of
  // the input length and used as it is.
  const bool learnFirst = payloadLen > 0 && (payload[0] & 1);
  const size_t capacity = core->inputCapacity;
  for (int frame = 0; frame < 8; ++frame) {
    CoreInputFrame* input = handle.currentInput;
    const bool lit = learnFirst && frame < 3;
    std::memset(input->data, lit ? 230 : 0, capacity);
    const size_t from = capacity && payloadLen ? (frame * capacity) % payloadLen : 0;
    const size_t n = payloadLen > from ? std::min(capacity, payloadLen - from) : 0;
    if (n && !lit) std::memcpy(input->data, payload + from, n);
    core->frameInterval = uint8_t(frame * 9 + 1);
    CTouchCoreT8::FrameStep(&handle);
  }
  return 0;
}
