#pragma once
// What the touch service and its client library share of the SDK datagrams: message
// sizes, event codes and lengths, and the device-state event record.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace nuvix {

// The largest message: 255 fragments of 8,177 bytes.
inline constexpr int32_t kSdkMaxMessageLength = 2085135;
// Header bytes ahead of the message in a data datagram.
inline constexpr size_t kSdkHeaderRoom = 4;

// Datagram types (byte 0 of every datagram).
inline constexpr uint8_t SDK_PKT_DATA = 0;
inline constexpr uint8_t SDK_PKT_MULTI_ANNOUNCE = 1;
inline constexpr uint8_t SDK_PKT_MULTI_ACK = 2;
inline constexpr uint8_t SDK_PKT_FRAGMENT = 3;
inline constexpr uint8_t SDK_PKT_MULTI_POLL = 4;
inline constexpr uint8_t SDK_PKT_CONTROL = 5;
inline constexpr uint8_t SDK_PKT_DISCONNECT = 6;

// Control forms (byte 1 of SDK_PKT_CONTROL).
inline constexpr uint8_t kSdkControlConnect = 0;
inline constexpr uint8_t kSdkControlHeartbeat = 1;
inline constexpr uint8_t kSdkControlAnswer = 2;  // heartbeat answer, or [5, 2, 0] echo
inline constexpr uint8_t kSdkControlLogicalError = 255;
// Byte 2 of a connect answer.
inline constexpr uint8_t kSdkConnectAccepted = 0;
inline constexpr uint8_t kSdkConnectFull = 1;
inline constexpr uint8_t kSdkConnectSlotTaken = 2;
inline constexpr uint8_t kSdkConnectBadVersion = 3;
// Byte 1 of SDK_PKT_DISCONNECT.
inline constexpr uint8_t kSdkDisconnectClient = 0;  // [6, 0, slot]
inline constexpr uint8_t kSdkDisconnectServer = 1;  // [6, 1]

inline constexpr uint8_t kSdkProtocolMajor = 7;
inline constexpr uint8_t kSdkProtocolMinor = 1;

// Sizes.
inline constexpr size_t kSdkMaxDatagram = 8192;   // what a receiver takes
inline constexpr size_t kSdkFragmentData = 8177;  // message bytes per data datagram or fragment
inline constexpr size_t kSdkMaxFragments = 255;
inline constexpr size_t kSdkHelloLength = 136;
inline constexpr size_t kSdkHelloNameUnits = 64;
inline constexpr size_t kSdkAcceptLength = 19;
inline constexpr uint8_t kSdkNoSlot = 255;
inline constexpr uint8_t kSdkEventTag = 255;  // the tag of events

// Messages.
inline constexpr uint8_t SDK_MSG_REQUEST = 0x36;
inline constexpr uint8_t SDK_MSG_REPLY = 0x37;
inline constexpr size_t kSdkRequestHeader = 10;  // [0x36, command, u32 status, u32 length]
inline constexpr size_t kSdkReplyHeader = 10;    // [0x37, command, u32 status, u32 length]

// Fragments of a message of length bytes (1..255 for a transfer); 0 for length 0.
inline constexpr size_t SdkFragmentCount(size_t length) {
  return (length + kSdkFragmentData - 1) / kSdkFragmentData;
}
// Bytes of an acknowledgement bitmap for count fragments.
inline constexpr size_t SdkBitmapLength(size_t count) { return (count + 7) / 8; }

// The connect request as a client sends it.
struct SdkHello {
  uint8_t versionMajor = kSdkProtocolMajor;
  uint8_t versionMinor = kSdkProtocolMinor;
  uint8_t slot = 0;
  uint8_t kind = 0;
  std::u16string name;  // at most 63 units are sent
  uint8_t receiveTouchFrames = 0;
  uint8_t secondFlag = 0;
};

// Writes the 136-byte hello; false when out is shorter.
bool WriteSdkHello(std::span<uint8_t> out, const SdkHello& hello);
// Reads a 136-byte hello (any other length: false). The name is read within its 64 units
// and ends at the first NUL, unit 63 at the latest.
bool ReadSdkHello(std::span<const uint8_t> in, SdkHello& hello);

// The 19-byte connect acceptance with the service's four version numbers.
bool WriteSdkAccept(std::span<uint8_t> out, const uint32_t version[4]);

// Writes the 10-byte reply header [0x37, command, status, data length]; false when shorter.
bool WriteSdkReplyHeader(std::span<uint8_t> out, uint8_t command, uint32_t status, uint32_t dataLength);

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
