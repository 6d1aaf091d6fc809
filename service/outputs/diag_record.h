#pragma once
// Recordings of a device for diagnosis, kept for KD files.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "service/base/block_pool.h"
#include "touchcore/scan_frame.h"

namespace nuvix {

// The diagnosis recorder of a device: a block pool holding the copies a KD file is written
// from, and the numbered frame records.
inline constexpr uint32_t kDiagFrameCapacity = 12000;

struct CDiagRecord {
  struct FrameRecord {
    uint32_t number = 0;
    uint32_t frameValue = 0;
    uint16_t length = 0;
    uint8_t* payload = nullptr;  // in the pool
  };

  std::unique_ptr<CBlockPool> pool;
  uint32_t capacity = 0;
  std::vector<FrameRecord> frames;
  // Copies, each in the pool (null until given).
  uint8_t* identity = nullptr;
  uint8_t* config = nullptr;
  int32_t hardwareDataLength = 0;
  uint8_t* hardwareData = nullptr;
  int32_t statusLength = 0;
  uint8_t* status = nullptr;

  // A new pool of 1 MiB chunks and a capacity of 12,000 frames.
  void Reset();
  void AddSystemInfo();
  // Copies bytes into the pool; null when the pool refuses.
  uint8_t* Keep(const uint8_t* data, int32_t length);
  // Records the frame until the capacity is reached.
  void AddFrame(const ScanFrame& frame);
  // Writes the KD file; true on success.
  bool Save(const std::u16string& path);
};

}  // namespace nuvix
