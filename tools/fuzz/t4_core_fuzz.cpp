// Core type 4 straight on outside bytes: a HardwareData blob, a DeviceConfigBlock and scan
// frames, none of them checked beforehand. Create, Configure, the input swap and a few frame
// steps must neither crash nor read outside their inputs.
// Input: u16 blob length, the blob, u16 block length, the block, then payload bytes (the
// first 16 of them, when there, are the scanned-zone words of the frames).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/le_bytes.h"
#include "touchcore/t4/t4_core.h"

namespace {

// A copy of exactly n bytes, so that ASan sees any read past the end.
std::unique_ptr<uint8_t[]> Exact(const uint8_t* p, size_t n) {
  std::unique_ptr<uint8_t[]> out(new uint8_t[n ? n : 1]);
  if (n) std::memcpy(out.get(), p, n);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nuvix;
  using t4::CTouchCoreT4;
  if (size < 4) return 0;
  size_t blobLen = LoadU16(data);
  if (blobLen > size - 2) blobLen = size - 2;
  const uint8_t* rest = data + 2 + blobLen;
  size_t left = size - 2 - blobLen;
  size_t blockLen = left >= 2 ? LoadU16(rest) : 0;
  if (left >= 2) {
    rest += 2;
    left -= 2;
  }
  if (blockLen > left) blockLen = left;
  auto blob = Exact(data + 2, blobLen);
  auto block = Exact(rest, blockLen);
  const uint8_t* payload = rest + blockLen;
  size_t payloadLen = left - blockLen;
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
  handle.hardwareData = blob.get();
  handle.hardwareDataLength = uint32_t(blobLen);
  handle.configBlock = block.get();
  handle.configBlockLength = uint32_t(blockLen);
  handle.workArea = handle.work;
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
    CTouchCoreT4::UpdateBeamStatusEntry(&handle);
    CTouchCoreT4::ExtractShadowsEntry(&handle);
    CTouchCoreT4::BuildCandidatesEntry(&handle);
    core->arena->RewindLowToMark();
    core->arena->RewindScratch();
  }
  return 0;
}
