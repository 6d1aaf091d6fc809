#pragma once
// The events the service pushes to SDK clients (tag 255), with encoders for the service and
// decoders for the client library:
//   0x32 touch frame   [0x32, u32 id, point count, trail-block count, 40 x count points,
//                      per point with a trail: touch id, u32 m, m x 12-byte entries]
//   0x33 device state  13 bytes (WriteDeviceStateEvent in common/sdk_wire.h)
//   0x34 / 0x35        device added / removed: [code, DeviceInfoWire with its path]
//   0x3F               function action, 111 bytes: [0x3F, action bytes 1..109, 0]
// A touch frame longer than 8,177 bytes travels as a multi-packet transfer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/sdk_device_info.h"
#include "common/sdk_wire.h"

namespace nuvix {

inline constexpr uint8_t SDK_EVT_TOUCH_FRAME = 0x32;

inline constexpr size_t kTouchFrameHeaderSize = 7;
inline constexpr size_t kWirePointSize = 40;
inline constexpr size_t kTrailBlockHeaderSize = 5;
inline constexpr size_t kTrailEntrySize = 12;
inline constexpr size_t kFunctionActionEventSize = 111;

// One touch point in SDK space.
struct SdkWirePoint {
  uint8_t touchId = 0;
  uint8_t state = 0;  // 0 down, 1 move, 2 up
  uint8_t monitorId = 0;
  uint8_t touchRectId = 0;
  uint16_t frameWidth = 0;
  uint16_t frameHeight = 0;
  int16_t rawX = 0, rawY = 0, rawWidth = 0, rawHeight = 0;
  uint32_t rawArea = 0;
  int32_t x = 0, y = 0, width = 0, height = 0, area = 0;
  bool operator==(const SdkWirePoint&) const = default;
};

struct SdkTrailEntry {
  int16_t rawX = 0, rawY = 0;
  int32_t x = 0, y = 0;
  bool operator==(const SdkTrailEntry&) const = default;
};

struct SdkTrailBlock {
  uint8_t touchId = 0;
  std::vector<SdkTrailEntry> entries;  // at least one
  bool operator==(const SdkTrailBlock&) const = default;
};

struct SdkTouchFrameEvent {
  uint32_t deviceId = 0;
  std::vector<SdkWirePoint> points;   // at most 255
  std::vector<SdkTrailBlock> trails;  // at most 255
  bool operator==(const SdkTouchFrameEvent&) const = default;
};

// Record codecs for a writer that walks its own point list (the service).
void EncodeSdkWirePoint(const SdkWirePoint& p, std::span<uint8_t, kWirePointSize> out);
void EncodeSdkTrailEntry(const SdkTrailEntry& e, std::span<uint8_t, kTrailEntrySize> out);
// Size of a touch frame: 7 + 40 per point + 5 + 12 m per trail block of m entries.
inline constexpr size_t TouchFrameBlockSize(size_t entries) {
  return kTrailBlockHeaderSize + kTrailEntrySize * entries;
}

size_t TouchFrameEventSize(const SdkTouchFrameEvent& e);
// The bytes written, or 0 (nothing written) when out is shorter or a count exceeds 255.
size_t EncodeTouchFrameEvent(const SdkTouchFrameEvent& e, std::span<uint8_t> out);
// False when the message is not a whole, well-formed touch frame (every length checked
// against the bytes present, no bytes left over).
bool DecodeTouchFrameEvent(std::span<const uint8_t> message, SdkTouchFrameEvent& e);

// 0x33.
bool DecodeDeviceStateEvent(std::span<const uint8_t> message, DeviceStateEvent& e);

// 0x34 and 0x35: 1 + DeviceInfoWireSize bytes.
size_t DeviceEventSize(const DeviceInfoWire& info);
size_t EncodeDeviceEvent(uint8_t code, const DeviceInfoWire& info, std::span<uint8_t> out);
// code gets byte 0 (0x34 or 0x35); false for another code or a bad record.
bool DecodeDeviceEvent(std::span<const uint8_t> message, uint8_t& code, DeviceInfoWire& info);

// 0x3F. The action as clients see it (bytes 1..109 of the service's 110-byte record).
struct SdkFunctionActionEvent {
  uint8_t kind = 0;  // 1 key combination, 2 broadcast message, 3 window message
  std::array<char16_t, 32> text{};
  uint32_t message = 0;
  uint32_t wParam = 0;
  uint32_t lParam = 0;
  std::array<uint32_t, 3> modifiers{};
  std::array<uint32_t, 5> keys{};
  bool operator==(const SdkFunctionActionEvent&) const = default;
};
void EncodeFunctionActionEvent(const SdkFunctionActionEvent& a,
                               std::span<uint8_t, kFunctionActionEventSize> out);
bool DecodeFunctionActionEvent(std::span<const uint8_t> message, SdkFunctionActionEvent& a);

}  // namespace nuvix
