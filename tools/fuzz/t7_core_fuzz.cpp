// Core type 7 straight on outside bytes: a HardwareData blob, a DeviceConfigBlock and scan
// frames with their scan words, none of them checked beforehand. Create, Configure and a few
// frames through the feed and the stages must neither crash nor read outside their inputs.
// Input: u16 blob length, the blob, u16 block length, the block, then per frame a u32 scan word
// and the payload bytes (the same payload for every frame).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/le_bytes.h"
#include "tools/fuzz/core_fuzz_input.h"
#include "touchcore/t7/t7_core.h"
#include "touchcore/t7/t7_variant_ops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nuvix;
  fuzz::CoreFuzzInput in;
  if (!fuzz::SplitCoreFuzzInput(data, size, in)) return 0;
  const size_t blobLen = in.blobLen;
  const uint8_t* blob = in.blob.get();
  const uint8_t* rest = in.payload;
  size_t left = in.payloadLen;
  uint32_t scanWords[3] = {0xFFFFFFFFu, 0x20000006u, 0};
  for (int i = 0; i < 3 && left >= 4; ++i) {
    scanWords[i] = LoadU32(rest);
    rest += 4;
    left -= 4;
  }
  const uint8_t* payload = rest;
  const size_t payloadLen = left;

  static std::vector<uint64_t> arena(1 << 15);
  CoreHandle handle{};
  handle.maxTouches = 10;
  handle.identityByte = blobLen ? blob[0] : 0;  // sometimes asks for board sides
  handle.boardFlags = blobLen > 1 ? blob[1] : 0;
  fuzz::AttachCoreFuzzInput(handle, in);
  std::memset(arena.data(), 0x0F, arena.size() * 8);
  CTouchCoreT7::Create(&handle, reinterpret_cast<uint8_t*>(arena.data()), uint32_t(arena.size() * 8));
  auto* core = static_cast<CTouchCoreT7*>(handle.variant);
  if (!core) return 0;
  if ((CTouchCoreT7::Configure(&handle) & 0xFF) != 0) core->Reset();
  core->rebaselineHold = 0;  // let the re-baseline rule fire on the first frames
  const VariantOps& ops = T7VariantOps();
  volatile int32_t sink = 0;
  for (int frame = 0; frame < 3; ++frame) {
    // What CTouchSystem's feed does: fill the spare record, swap, call the hook.
    CoreInputFrame* spare = handle.spareInput;
    const size_t n = payloadLen < core->inputCapacity ? payloadLen : core->inputCapacity;
    std::memset(spare->data, 0, core->inputCapacity);
    if (n) std::memcpy(spare->data, payload, n);
    spare->length = uint16_t(n);
    spare->frameValue = uint32_t(frame * 23 + 5);
    spare->scanWords[0] = scanWords[frame];
    handle.spareInput = handle.currentInput;
    handle.currentInput = spare;
    FeedReply reply;
    ops.feed(&handle, &reply);
    for (HandleFn stage : ops.stages)
      if (stage) stage(&handle);
    if (ops.tail) ops.tail(&handle);
    // What CollectPoints walks: every Track's output from its cursor.
    PointView view;
    if (ops.points && ops.points(&handle, &view)) {
      for (TrackReport* t = view.first; t; t = view.next(handle.variant, t))
        for (const TrailNode* n = t->rearm; n && n != t->newest; n = n->next) sink = sink + n->x;
    }
  }
  return 0;
}
