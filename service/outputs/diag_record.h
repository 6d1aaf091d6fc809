#pragma once
// Recordings of a device for diagnosis, kept for KD files (layout in common/kd_file.h).
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "service/base/block_pool.h"
#include "touchcore/scan_frame.h"

namespace nuvix {

// The diagnosis recorder of a device: a block pool holding the copies a KD file is written
// from, the text lines and the numbered frame records.
inline constexpr uint32_t kDiagFrameCapacity = 12000;
inline constexpr size_t kDiagSerialSize = 15;
inline constexpr size_t kDiagRequestBytes = 16;  // four scan-request words

struct CDiagRecord {
  struct FrameRecord {
    uint32_t number = 0;
    uint32_t frameValue = 0;
    uint16_t length = 0;
    uint8_t sequence = 0;
    std::array<uint8_t, kDiagRequestBytes> request{};  // the four request words, little-endian
    uint8_t* payload = nullptr;                        // in the pool
  };
  struct TextLine {
    const char16_t* text = nullptr;  // in the pool, without NUL
    uint32_t units = 0;
  };

  std::unique_ptr<CBlockPool> pool;
  uint32_t capacity = 0;
  std::vector<FrameRecord> frames;
  std::vector<TextLine> lines;
  // Copies, each in the pool (null until given).
  uint8_t* identity = nullptr;  // 43 bytes
  uint8_t* config = nullptr;    // the 15,728-byte HardwareDevConfig layout
  int32_t hardwareDataLength = 0;
  uint8_t* hardwareData = nullptr;
  int32_t statusLength = 0;
  uint8_t* status = nullptr;

  // A new pool of 1 MiB chunks and a capacity of 12,000 frames; everything else empty.
  void Reset();
  // False for an empty text; else the text is copied and appended.
  bool AddLine(std::u16string_view text);
  // The computer name, system, service version and local time lines.
  void AddSystemInfo();
  // Copies bytes into the pool; null when the pool refuses.
  uint8_t* Keep(const uint8_t* data, int32_t length);
  // Records the frame's head and payload until the capacity is reached; false when it was
  // not recorded.
  bool AddFrame(const ScanFrame& frame);
  // The KD file's bytes (sections present in order; the frame section always).
  std::vector<uint8_t> BuildKdFile() const;
  // Writes the KD file at path (UTF-8), replacing what is there in one step (a symbolic
  // link at the name is replaced, never followed). False, with no file left by the attempt,
  // without a pool or when any step of the write fails.
  bool Save(const std::string& path);
};

// The KD file of a device: folder + "/" + the serial with every byte outside [A-Za-z0-9_-]
// replaced by '_' + ".kd". Empty for a device never identified (a serial of fifteen '?'),
// which gets no file.
std::string KdFilePath(const std::string& folder, std::span<const uint8_t, kDiagSerialSize> serial);

}  // namespace nuvix
