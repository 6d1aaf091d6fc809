#pragma once
// A touch core built directly on a HardwareData blob and a configuration, without the touch
// system: the handle, the configuration block and the arena are the rig's own. CoreT is the
// variant's object class (its static Create and Configure are called).
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/device_config_block.h"
#include "common/hardware_dev_config.h"
#include "common/le_bytes.h"
#include "touchcore/core_types.h"

namespace nuvix::coretest {

inline std::unique_ptr<HardwareDevConfig> DefaultConfig() {
  return std::make_unique<HardwareDevConfig>(MakeDefaultHardwareDevConfig());
}

inline std::vector<uint8_t> Block(const HardwareDevConfig& c) {
  std::vector<uint8_t> out;
  EncodeDeviceConfigBlock(c, out);
  return out;
}

template <class CoreT>
struct CoreRig {
  std::vector<uint8_t> blob;
  std::vector<uint8_t> block;
  std::vector<uint64_t> arena;
  CoreHandle handle{};

  explicit CoreRig(std::vector<uint8_t> b, size_t arenaBytes = 1 << 20, uint8_t maxTouches = 10)
      : blob(std::move(b)), block(Block(*DefaultConfig())), arena(arenaBytes / 8) {
    handle.maxTouches = maxTouches;
  }

  // The arena is filled as the touch system fills it before every Create.
  uint32_t Create() {
    std::memset(arena.data(), 0x0F, arena.size() * 8);
    handle.variant = nullptr;
    handle.hardwareData = blob.data();
    handle.hardwareDataLength = uint32_t(blob.size());
    handle.configBlock = block.data();
    handle.configBlockLength = uint32_t(block.size());
    handle.workArea = handle.work;
    return CoreT::Create(&handle, reinterpret_cast<uint8_t*>(arena.data()), uint32_t(arena.size() * 8));
  }
  uint32_t Configure(const HardwareDevConfig& c) {
    block = Block(c);
    handle.configBlock = block.data();
    handle.configBlockLength = uint32_t(block.size());
    return CoreT::Configure(&handle);
  }
  CoreT* Core() const { return static_cast<CoreT*>(handle.variant); }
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

}  // namespace nuvix::coretest
