#pragma once
// ScanFrame: one raw scan frame as the device thread reads it with the scan-frame command and
// hands it to the touch system's feed of its core type. The feed copies it into the core's
// input record and writes the core's next scan request back into it.
#include <array>
#include <cstdint>

namespace nuvix {

// The scan-request word the core sends back with every frame (and the first scan word the
// frame reports it scanned): the scan level in bits 29-31, the scan zones in bits 1-28, bit 0
// unused. A line of level L is lit when L << 29 is at most the word's level bits; a zone bit
// lights the beams of that zone. All ones asks for every line of every zone.
inline constexpr int kScanLevelShift = 29;
inline constexpr uint32_t kScanLevelMask = 0xE0000000u;
inline constexpr uint32_t kScanZoneMask = 0x1FFFFFFEu;
inline constexpr uint32_t kFullScanWord = 0xFFFFFFFFu;

// The level bits of scan level 0..7.
constexpr uint32_t ScanLevelBits(uint32_t level) { return level << kScanLevelShift; }
constexpr uint32_t ScanLevelOf(uint32_t word) { return word & kScanLevelMask; }
constexpr uint32_t ScanZonesOf(uint32_t word) { return word & kScanZoneMask; }

struct ScanFrame {
  uint32_t frameValue = 0;     // millisecond time stamp, from the frame
  uint16_t payloadLength = 0;  // bytes of scan data in the payload
  uint8_t sequence = 0xFF;     // sent with each request, replaced by the frame's
  // Four request words; on the wire 16 little-endian bytes.
  std::array<uint32_t, 4> scanRequest = {kFullScanWord, kFullScanWord, kFullScanWord, kFullScanWord};
  uint16_t receiveCapacity = 0;  // bytes of the receive buffer
  uint8_t* payload = nullptr;    // start of the scan data inside the buffer
  uint8_t* buffer = nullptr;     // the receive buffer
};

}  // namespace nuvix
