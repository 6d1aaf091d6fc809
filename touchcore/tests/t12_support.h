#pragma once
// A CTouchCoreT12 built directly on a HardwareData blob and a configuration, without the
// touch system: the handle, the configuration block and the arena are the rig's own.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/device_config_block.h"
#include "common/hardware_dev_config.h"
#include "common/le_bytes.h"
#include "sim/ksp/ksp_generator.h"
#include "touchcore/t12/t12_core.h"

namespace nuvix::t12test {

using namespace nuvix::t12;

inline std::unique_ptr<HardwareDevConfig> DefaultConfig() {
  return std::make_unique<HardwareDevConfig>(MakeDefaultHardwareDevConfig());
}

inline std::vector<uint8_t> Block(const HardwareDevConfig& c) {
  std::vector<uint8_t> out;
  EncodeDeviceConfigBlock(c, out);
  return out;
}

// A small four-edge frame of core type 1 from the generator.
inline sim::KspProfile SmallProfile() {
  sim::KspProfile p;
  p.coreType = 1;
  p.xNodes = 24;
  p.yNodes = 16;
  return p;
}

inline std::vector<uint8_t> SmallBlob() {
  sim::KspResult r = sim::GenerateKsp(SmallProfile());
  return r.blob;
}

struct Rig {
  std::vector<uint8_t> blob;
  std::vector<uint8_t> block;
  std::vector<uint64_t> arena;
  CoreHandle handle{};

  explicit Rig(std::vector<uint8_t> b, size_t arenaBytes = 1 << 20, uint8_t maxTouches = 10)
      : blob(std::move(b)), block(Block(*DefaultConfig())), arena(arenaBytes / 8) {
    handle.maxTouches = maxTouches;
  }

  uint32_t Create() {
    std::memset(arena.data(), 0x0F, arena.size() * 8);
    handle.variant = nullptr;
    handle.hardwareData = blob.data();
    handle.hardwareDataLength = uint32_t(blob.size());
    handle.configBlock = block.data();
    handle.configBlockLength = uint32_t(block.size());
    handle.workArea = handle.work;
    return CTouchCoreT12::Create(&handle, reinterpret_cast<uint8_t*>(arena.data()),
                                 uint32_t(arena.size() * 8));
  }
  uint32_t Configure(const HardwareDevConfig& c) {
    block = Block(c);
    handle.configBlock = block.data();
    handle.configBlockLength = uint32_t(block.size());
    return CTouchCoreT12::Configure(&handle);
  }
  CTouchCoreT12* Core() const { return static_cast<CTouchCoreT12*>(handle.variant); }
};

// Offsets inside a blob, from its container header.
struct BlobMap {
  size_t s2 = 0, s3 = 0, header = 0, body = 0, scanTable = 0;
  size_t bodyLength = 0;
  explicit BlobMap(const std::vector<uint8_t>& b) {
    s2 = LoadU32(&b[14]);
    s3 = LoadU32(&b[22]);
    header = s3 + 4;
    body = header + b[s3 + 1];
    bodyLength = LoadU16(&b[s3 + 2]);
    scanTable = body + bodyLength;
  }
};

}  // namespace nuvix::t12test
