// Core type 6 straight on outside bytes: a HardwareData blob, a DeviceConfigBlock and scan
// frames, none of them checked beforehand. Create, Configure and every frame stage (ageing,
// beam status, touches, association, smoothing, the scan-request tail) must neither crash nor
// read outside their inputs.
// Input: u16 blob length, the blob, u16 block length, the block, then payload bytes. A blob of
// fewer than 4 bytes stands for a generated frame (its first byte picks 2, 3 or 4 edges), so
// that fuzzed levels reach the candidate regions, ghost removal and the points.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_generator.h"
#include "tools/fuzz/core_fuzz_input.h"
#include "touchcore/t6/t6_core.h"

namespace {

const std::vector<uint8_t>& Generated(int edges) {
  static std::vector<uint8_t> blobs[3];
  std::vector<uint8_t>& b = blobs[edges - 2];
  if (b.empty()) {
    nuvix::sim::KspProfile p;
    p.coreType = 6;
    p.edges = uint8_t(edges);
    p.xNodes = 40;
    p.yNodes = 24;
    b = nuvix::sim::GenerateKsp(p).blob;
  }
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nuvix;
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
  const bool generated = blobLen < 4;
  std::unique_ptr<uint8_t[]> blob;
  if (generated) {
    const std::vector<uint8_t>& g = Generated(2 + (blobLen ? data[2] % 3 : 2));
    blob = nuvix::fuzz::ExactCopy(g.data(), g.size());
  } else {
    blob = nuvix::fuzz::ExactCopy(data + 2, blobLen);
  }
  auto block = nuvix::fuzz::ExactCopy(rest, blockLen);
  const uint8_t* payload = rest + blockLen;
  const size_t payloadLen = left - blockLen;

  static std::vector<uint64_t> arena(1 << 15);
  CoreHandle handle{};
  handle.maxTouches = 10;
  const size_t hwLen = generated ? Generated(2 + (blobLen ? data[2] % 3 : 2)).size() : blobLen;
  handle.identityByte = generated ? 0 : blob[0];  // sometimes asks for board sides
  handle.boardFlags = generated ? 0 : blob[1];    // and per-board arrays
  handle.hardwareData = blob.get();
  handle.hardwareDataLength = uint32_t(hwLen);
  handle.configBlock = block.get();
  handle.configBlockLength = uint32_t(blockLen);
  handle.workArea = handle.work;
  std::memset(arena.data(), 0x0F, arena.size() * 8);
  CTouchCoreT6::Create(&handle, reinterpret_cast<uint8_t*>(arena.data()), uint32_t(arena.size() * 8));
  auto* core = static_cast<CTouchCoreT6*>(handle.variant);
  if (!core) return 0;
  if ((CTouchCoreT6::Configure(&handle) & 0xFF) != 0) {
    core->Reset();
    CTouchCoreT6::ResetInputFrames(&handle);
  }
  core->t.rebaselineHold = 0;  // let the re-baseline run too
  const int frames = generated ? 10 : 6;
  for (int frame = 0; frame < frames; ++frame) {
    CoreInputFrame* in = handle.currentInput;
    const size_t n = payloadLen < in->length ? payloadLen : in->length;
    // A generated frame learns clear levels first, then sees the fuzzed ones.
    const bool clear = generated && frame < 4;
    std::memset(in->data, clear ? 230 : 0, core->inputCapacity);
    if (n && !clear) std::memcpy(in->data, payload, n);
    core->beamData = in->data;
    core->scannedLineBits = frame == 2 || frame == 8 ? uint8_t(payloadLen ? payload[0] : 0) : 255;
    core->scannedZoneMask[1] = frame == 3 ? 0 : 0xFFFFFFFFu;
    core->frameInterval = uint8_t(frame * 20 + 3);
    core->AgeTracks();
    core->UpdateBeamStatus();
    core->FindTouches();
    core->AssociateTracks();
    core->SmoothTracks();
    core->FinishFrame();
  }
  return 0;
}
