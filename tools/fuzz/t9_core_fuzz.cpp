// Core type 9 straight on outside bytes: a HardwareData blob, a DeviceConfigBlock and scan
// frames, none of them checked beforehand. Create, Configure and the frames must neither
// crash nor read outside their inputs; then the whole pipeline through the touch system: the
// blob loaded, frames fed, processed and their points collected. Each frame's levels are a
// window of the payload, its interval a payload byte (0 included). The seeds are kspgen blobs
// of core type 9.
// Input: u16 blob length, the blob, u16 block length, the block, then payload bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/le_bytes.h"
#include "tools/fuzz/core_fuzz_input.h"
#include "touchcore/scan_frame.h"
#include "touchcore/t9/t9_core.h"
#include "touchcore/touch_point.h"
#include "touchcore/touch_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nuvix;
  fuzz::CoreFuzzInput in;
  if (!fuzz::SplitCoreFuzzInput(data, size, in)) return 0;
  const uint8_t* payload = in.payload;
  const size_t payloadLen = in.payloadLen;

  // Enough frames for Tracks to be made, matched, smoothed and lifted. A lower work bound
  // than the device's keeps each dense frame short (an instrumented build is ten times slower)
  // and runs into the bound on most dense inputs.
  constexpr int kFrames = 16;
  constexpr uint32_t kWork = 100'000;
  // Frame f's levels start at this payload byte; its interval is the byte before it.
  auto window = [&](int f) { return payloadLen ? size_t(f) * 7 % payloadLen : 0; };
  auto interval = [&](int f) {
    return payloadLen ? payload[(window(f) + payloadLen - 1) % payloadLen] : uint8_t(5);
  };

  static std::vector<uint64_t> arena(1 << 15);
  CoreHandle handle{};
  handle.maxTouches = 10;
  fuzz::AttachCoreFuzzInput(handle, in);
  std::memset(arena.data(), 0x0F, arena.size() * 8);
  CTouchCoreT9::Create(&handle, reinterpret_cast<uint8_t*>(arena.data()), uint32_t(arena.size() * 8));
  auto* core = static_cast<CTouchCoreT9*>(handle.variant);
  if (!core) return 0;
  core->candidateWork = kWork;
  if ((CTouchCoreT9::Configure(&handle) & 0xFF) != 0) {
    core->Reset();
    core->maxTouches = handle.maxTouches;
  }
  // Frames as the feed leaves them: the payload's levels (zero beyond it), the interval
  // between frames, then every stage.
  for (int frame = 0; frame < kFrames; ++frame) {
    CoreInputFrame* in = handle.currentInput;
    const size_t n = payloadLen - window(frame) < in->length ? payloadLen - window(frame) : in->length;
    std::memset(in->data, 0, core->inputCapacity);
    if (n) std::memcpy(in->data, payload + window(frame), n);
    core->levels = in->data;
    core->frameInterval = interval(frame);
    CTouchCoreT9::RunFrame(&handle);
  }

  // The same blob and frames through the touch system, with the built-in configuration.
  static CTouchSystem system;
  CoreSettings settings;
  settings.arenaSize = -1;
  settings.maxTouches = 10;
  if (system.Load(in.blob.get(), in.blobLen, &settings) && system.CoreType() == 9) {
    system.ApplySettings(nullptr);
    static_cast<CTouchCoreT9*>(system.Handle()->variant)->candidateWork = kWork;
    FramePointBuffer* points = system.NewPointFrame();
    std::vector<uint8_t> buffer(payloadLen ? payloadLen : 1);
    uint32_t tick = 0;
    for (int frame = 0; frame < kFrames && points; ++frame) {
      const size_t n = payloadLen - window(frame);
      if (n) std::memcpy(buffer.data(), payload + window(frame), n);
      ScanFrame f;
      tick += interval(frame);
      f.frameValue = tick;
      f.payload = buffer.data();
      f.buffer = buffer.data();
      f.payloadLength = uint16_t(n < 0xFFFF ? n : 0xFFFF);
      f.receiveCapacity = uint16_t(buffer.size() < 0xFFFF ? buffer.size() : 0xFFFF);
      if (!system.FeedFrame(f)) continue;
      system.ProcessFrame();
      for (int guard = 0; guard < 64 && system.CollectPoints(*points); ++guard) {
      }
    }
  }
  system.Clear();
  return 0;
}
