#pragma once
// ScanFrame: one raw scan frame as the device thread reads it with the scan-frame command and
// hands it to the touch system's feed of its core type. The feed copies it into the core's
// input record and writes the core's next scan request back into it.
#include <array>
#include <cstdint>

namespace nuvix {

struct ScanFrame {
  uint32_t frameValue = 0;     // millisecond time stamp, from the frame
  uint16_t payloadLength = 0;  // bytes of scan data in the payload
  uint8_t sequence = 0xFF;     // sent with each request, replaced by the frame's
  // Four request words; on the wire 16 little-endian bytes.
  std::array<uint32_t, 4> scanRequest = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  uint16_t receiveCapacity = 0;  // bytes of the receive buffer
  uint8_t* payload = nullptr;    // start of the scan data inside the buffer
  uint8_t* buffer = nullptr;     // the receive buffer
};

}  // namespace nuvix
