#pragma once
// What the touch service and its client library share of the SDK datagrams: message
// sizes, event codes and lengths, and the device-state event record.
#include <cstddef>
#include <cstdint>
#include <span>

namespace nuvix {

// The largest message: 255 fragments of 8,177 bytes.
inline constexpr int32_t kSdkMaxMessageLength = 2085135;
// Header bytes ahead of the message in a data datagram.
inline constexpr size_t kSdkHeaderRoom = 4;

// Events to SDK clients.
inline constexpr uint8_t SDK_EVT_DEVICE_STATE = 0x33;
inline constexpr uint8_t SDK_EVT_DEVICE_ADDED = 0x34;
inline constexpr uint8_t SDK_EVT_DEVICE_REMOVED = 0x35;
inline constexpr uint8_t SDK_EVT_FUNCTION_ACTION = 0x3F;
inline constexpr int32_t kDeviceStateEventLength = 13;

// One device-state record: SDK_EVT_DEVICE_STATE (0x33) when the device's state changes, or
// SDK_EVT_DEVICE_ADDED (0x34) when the device is first announced.
struct DeviceStateEvent {
  uint8_t code = 0;
  uint32_t id = 0;
  uint16_t frameRate = 0;
  uint8_t runState = 0;
  uint8_t deviceState = 0;
  uint32_t status = 0;
};

// Writes the 13-byte message [code, u32 id, u16 frame rate, run state, device state,
// u32 status]; false (nothing written) when out is shorter.
bool WriteDeviceStateEvent(std::span<uint8_t> out, const DeviceStateEvent& event);

}  // namespace nuvix
