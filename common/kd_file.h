#pragma once
// KD diagnosis file (little-endian), as the service writes a recording:
//   0 u8 7 (format mark) | 1 u8 0 | 2 u16 n sections | 4 n x {u32 offset, u32 length}
// then the sections one after another in table order, each starting with its u16 type
// (its length counts that word). Types, in the only order they may appear:
//   5 HardwareData | 4 status block | 1 text lines | 2 identity block (43 bytes)
//   3 DeviceConfigBlock | 7 frames (always present)
// Text lines: per line a u16 byte count (2 x characters + 2) and the UTF-16 text with its NUL.
// Frames: 8 zero bytes, then per frame a 30-byte header and its payload:
//   0 u32 frame value | 4 u32 0 | 8 u16 payload length L | 10 three zero bytes |
//   13 sequence byte | 14 16 scan-request bytes | 30 L payload bytes.
//
// ReadKdFile checks all of it and stops at the first inconsistency, naming it; the kdinfo
// tool and the tests read files through it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nuvix {

inline constexpr uint8_t kKdFormatMark = 7;
inline constexpr size_t kKdHeaderSize = 4;
inline constexpr size_t kKdTableEntrySize = 8;
inline constexpr size_t kKdFrameHeaderSize = 30;
inline constexpr size_t kKdFramePrefixSize = 8;
inline constexpr size_t kKdIdentitySize = 43;

namespace KdSection {
inline constexpr uint16_t HardwareData = 5;
inline constexpr uint16_t Status = 4;
inline constexpr uint16_t Text = 1;
inline constexpr uint16_t Identity = 2;
inline constexpr uint16_t Config = 3;
inline constexpr uint16_t Frames = 7;
}  // namespace KdSection

struct KdSectionInfo {
  uint16_t type = 0;
  uint32_t offset = 0;
  uint32_t length = 0;  // with the type word
};

struct KdFrameInfo {
  uint32_t frameValue = 0;
  uint16_t length = 0;
  uint8_t sequence = 0;
  std::array<uint8_t, 16> request{};
  uint32_t payloadOffset = 0;  // in the file
};

struct KdFileInfo {
  bool ok = false;
  std::string error;  // the first inconsistency when not ok
  std::vector<KdSectionInfo> sections;
  std::vector<std::u16string> lines;
  std::vector<KdFrameInfo> frames;
};

KdFileInfo ReadKdFile(std::span<const uint8_t> file);

}  // namespace nuvix
