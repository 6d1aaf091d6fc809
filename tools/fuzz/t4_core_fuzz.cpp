// Core type 4 straight on outside bytes: a HardwareData blob, a DeviceConfigBlock and scan
// frames, none of them checked beforehand. Create, Configure, the input swap and every frame
// stage with the tail must neither crash nor read outside their inputs.
// Input: u16 blob length, the blob, u16 block length, the block, then payload bytes (the
// first 16 of them, when there, are the scanned-zone words of the frames).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/le_bytes.h"
#include "tools/fuzz/core_fuzz_input.h"
#include "touchcore/t4/t4_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nuvix;
  using t4::CTouchCoreT4;
  fuzz::CoreFuzzInput in;
  if (!fuzz::SplitCoreFuzzInput(data, size, in)) return 0;
  const size_t blobLen = in.blobLen;
  const uint8_t* blob = in.blob.get();
  const uint8_t* payload = in.payload;
  size_t payloadLen = in.payloadLen;
  uint32_t zones[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  if (payloadLen >= 16) {
    for (int i = 0; i < 4; ++i) zones[i] = LoadU32(payload + 4 * i);
    payload += 16;
    payloadLen -= 16;
  }

  static std::vector<uint64_t> arena(1 << 15);
  CoreHandle handle{};
  handle.maxTouches = 10;
  handle.identityByte = blobLen ? blob[0] : 0;  // sometimes asks for board sides
  handle.boardFlags = blobLen > 1 ? blob[1] : 0;
  fuzz::AttachCoreFuzzInput(handle, in);
  std::memset(arena.data(), 0x0F, arena.size() * 8);
  CTouchCoreT4::Create(&handle, reinterpret_cast<uint8_t*>(arena.data()), uint32_t(arena.size() * 8));
  auto* core = static_cast<CTouchCoreT4*>(handle.variant);
  if (!core) return 0;
  if ((CTouchCoreT4::Configure(&handle) & 0xFF) != 0) core->Reset();
  for (int frame = 0; frame < 4; ++frame) {
    CoreInputFrame* in = handle.spareInput;
    const size_t n = payloadLen < in->length ? payloadLen : in->length;
    std::memset(in->data, 0, core->inputLength);
    if (n) std::memcpy(in->data, payload, n);
    in->frameValue = uint32_t(frame * 13);
    for (int i = 0; i < 4; ++i) in->scanWords[i] = frame == 2 ? zones[i] : 0xFFFFFFFFu;
    uint8_t mode = 0;
    uint32_t words[4] = {};
    CTouchCoreT4::SwapInputFrames(&handle, &mode, words);
    CTouchCoreT4::AgeTracksEntry(&handle);
    CTouchCoreT4::UpdateBeamStatusEntry(&handle);
    CTouchCoreT4::ExtractShadowsEntry(&handle);
    CTouchCoreT4::BuildCandidatesEntry(&handle);
    CTouchCoreT4::TailEntry(&handle);
  }
  return 0;
}
