#pragma once
// A CTouchCoreT8 built directly on a generated blob of core type 8, without the touch system.
#include <cstdint>
#include <cstring>
#include <vector>

#include "sim/ksp/ksp_generator.h"
#include "touchcore/t8/t8_core.h"
#include "touchcore/tests/t12_support.h"

namespace nuvix::t8test {

using t12test::BlobMap;

inline sim::KspProfile Profile8(int xNodes = 24, int yNodes = 16) {
  sim::KspProfile p;
  p.coreType = 8;
  p.xNodes = uint16_t(xNodes);
  p.yNodes = uint16_t(yNodes);
  return p;
}

inline std::vector<uint8_t> Blob8(const sim::KspProfile& p = Profile8()) { return sim::GenerateKsp(p).blob; }

struct Rig8 {
  std::vector<uint8_t> blob;
  std::vector<uint8_t> block;
  std::vector<uint64_t> arena;
  CoreHandle handle{};

  explicit Rig8(std::vector<uint8_t> b, size_t arenaBytes = 1 << 20)
      : blob(std::move(b)), block(t12test::Block(*t12test::DefaultConfig())), arena(arenaBytes / 8) {
    handle.maxTouches = 10;
  }
  uint32_t Create() {
    std::memset(arena.data(), 0x0F, arena.size() * 8);
    handle.variant = nullptr;
    handle.hardwareData = blob.data();
    handle.hardwareDataLength = uint32_t(blob.size());
    handle.configBlock = block.data();
    handle.configBlockLength = uint32_t(block.size());
    return CTouchCoreT8::Create(&handle, reinterpret_cast<uint8_t*>(arena.data()), uint32_t(arena.size() * 8));
  }
  uint32_t Configure(const HardwareDevConfig& c) {
    block = t12test::Block(c);
    handle.configBlock = block.data();
    handle.configBlockLength = uint32_t(block.size());
    return CTouchCoreT8::Configure(&handle);
  }
  CTouchCoreT8* Core() const { return static_cast<CTouchCoreT8*>(handle.variant); }
};

}  // namespace nuvix::t8test
