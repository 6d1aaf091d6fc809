#pragma once
// The input of the core fuzz targets: u16 blob length, the blob, u16 block length, the
// block, then payload bytes for the scan frames. Blob and block are copied into buffers of
// exactly their size, so that ASan sees any read past their end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/le_bytes.h"
#include "touchcore/core_types.h"

namespace nuvix::fuzz {

inline std::unique_ptr<uint8_t[]> ExactCopy(const uint8_t* p, size_t n) {
  std::unique_ptr<uint8_t[]> out(new uint8_t[n ? n : 1]);
  if (n) std::memcpy(out.get(), p, n);
  return out;
}

struct CoreFuzzInput {
  std::unique_ptr<uint8_t[]> blob, block;
  size_t blobLen = 0, blockLen = 0;
  const uint8_t* payload = nullptr;
  size_t payloadLen = 0;
};

// False for an input too short to hold both lengths.
inline bool SplitCoreFuzzInput(const uint8_t* data, size_t size, CoreFuzzInput& in) {
  if (size < 4) return false;
  in.blobLen = LoadU16(data);
  if (in.blobLen > size - 2) in.blobLen = size - 2;
  const uint8_t* rest = data + 2 + in.blobLen;
  size_t left = size - 2 - in.blobLen;
  in.blockLen = left >= 2 ? LoadU16(rest) : 0;
  if (left >= 2) {
    rest += 2;
    left -= 2;
  }
  if (in.blockLen > left) in.blockLen = left;
  in.blob = ExactCopy(data + 2, in.blobLen);
  in.block = ExactCopy(rest, in.blockLen);
  in.payload = rest + in.blockLen;
  in.payloadLen = left - in.blockLen;
  return true;
}

// The handle's blob, block and work area from the input.
inline void AttachCoreFuzzInput(CoreHandle& h, const CoreFuzzInput& in) {
  h.hardwareData = in.blob.get();
  h.hardwareDataLength = uint32_t(in.blobLen);
  h.configBlock = in.block.get();
  h.configBlockLength = uint32_t(in.blockLen);
  h.workArea = h.work;
}

// Create and Configure of a core on the input (Reset after a failed Configure), in one
// arena reused across inputs; null when Create made no core.
template <class Core>
Core* CreateFuzzCore(CoreHandle& handle, const CoreFuzzInput& in) {
  static uint64_t arena[1 << 15];
  handle = CoreHandle{};
  handle.maxTouches = 10;
  AttachCoreFuzzInput(handle, in);
  std::memset(arena, 0x0F, sizeof arena);
  Core::Create(&handle, reinterpret_cast<uint8_t*>(arena), uint32_t(sizeof arena));
  auto* core = static_cast<Core*>(handle.variant);
  if (core && (Core::Configure(&handle) & 0xFF) != 0) core->Reset();
  return core;
}

// Six frames through every stage of a core of the type 5 family (core types 3 and 5): the
// payload is cut into frames of the input length, used as they are, so any run of beams can
// be dark, lit or blocked.
template <class Core>
void RunFamilyFrames(Core* core, CoreHandle& handle, const uint8_t* payload, size_t payloadLen) {
  const size_t capacity = core->inputCapacity;
  for (int frame = 0; frame < 6; ++frame) {
    CoreInputFrame* f = handle.currentInput;
    std::memset(f->data, 0, capacity);
    const size_t from = capacity ? (frame * capacity) % (payloadLen ? payloadLen : 1) : 0;
    const size_t n = payloadLen > from ? (capacity < payloadLen - from ? capacity : payloadLen - from) : 0;
    if (n) std::memcpy(f->data, payload + from, n);
    core->beamLevels = f->data;
    core->frameInterval = uint8_t(frame * 9 + 1);
    core->AgeTracks();
    core->UpdateBeamStatus();
    core->ExtractShadows();
    core->BuildCandidates();
    core->AssociateTracks();
  }
}

}  // namespace nuvix::fuzz
