#pragma once
// SDK requests and replies as the service and the client library exchange them: the command
// codes, the asynchronous reply codes and the shared 10-byte header
// [code, command, u32 status, u32 data length L], followed by L data bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/sdk_wire.h"

namespace nuvix {

// Command codes (byte 1 of a request).
inline constexpr uint8_t SDK_CMD_GET_DEVICE_LIST = 1;
inline constexpr uint8_t SDK_CMD_GET_DEVICE_INFO = 2;
inline constexpr uint8_t SDK_CMD_GET_DEVICE_STATE = 3;
inline constexpr uint8_t SDK_CMD_GET_SETTING_CONFIG = 4;
inline constexpr uint8_t SDK_CMD_GET_TOUCH_CONFIG = 5;
inline constexpr uint8_t SDK_CMD_GET_CALIBRATION_CONFIG = 6;
inline constexpr uint8_t SDK_CMD_GET_ADVANCE_CONFIG = 7;
inline constexpr uint8_t SDK_CMD_GET_FUNCTION_CONFIG = 8;
inline constexpr uint8_t SDK_CMD_SET_CLIENT_SETTINGS = 20;
inline constexpr uint8_t SDK_CMD_SET_SETTING_CONFIG = 22;
inline constexpr uint8_t SDK_CMD_SET_TOUCH_CONFIG = 24;
inline constexpr uint8_t SDK_CMD_SET_CALIBRATION_CONFIG = 25;
inline constexpr uint8_t SDK_CMD_SET_ADVANCE_CONFIG = 26;
inline constexpr uint8_t SDK_CMD_SET_FUNCTION_CONFIG = 27;
inline constexpr uint8_t SDK_CMD_CALIBRATION_FINE_TUNING = 28;
inline constexpr uint8_t SDK_CMD_RECOVER_CONFIG = 29;
inline constexpr uint8_t SDK_CMD_APPLY_CONFIG = 30;
inline constexpr uint8_t SDK_CMD_START_DEVICE = 35;
inline constexpr uint8_t SDK_CMD_STOP_DEVICE = 36;
inline constexpr uint8_t SDK_CMD_PAUSE_DEVICE = 37;
inline constexpr uint8_t SDK_CMD_RESTART_DEVICE = 38;
inline constexpr uint8_t SDK_CMD_START_RECORD = 40;
inline constexpr uint8_t SDK_CMD_CANCEL_RECORD = 41;
inline constexpr uint8_t SDK_CMD_FINISH_RECORD = 42;
inline constexpr uint8_t SDK_CMD_GET_STATUS_CODE = 56;
inline constexpr uint8_t SDK_CMD_SET_TOUCH_SYSTEM_FILE = 57;
inline constexpr uint8_t SDK_CMD_SET_SCAN_PATTERN_FILE = 58;
inline constexpr uint8_t SDK_CMD_GET_PROCESS = 59;
inline constexpr uint8_t SDK_CMD_INIT_SSP = 60;
inline constexpr uint8_t SDK_CMD_GET_HARDWARE_DEV_CONFIG = 61;
inline constexpr uint8_t SDK_CMD_SET_HARDWARE_DEV_CONFIG = 62;
inline constexpr uint8_t SDK_CMD_RECOVER_HARDWARE_DEV_CONFIG = 64;
inline constexpr uint8_t SDK_CMD_LOAD_TOUCH_SYSTEM_FILE = 65;
inline constexpr uint8_t SDK_CMD_LOAD_SCAN_PATTERN_FILE = 66;
inline constexpr uint8_t SDK_CMD_DEVICE_PROBE = 70;
inline constexpr uint8_t SDK_CMD_GET_POINT_SNAPSHOT = 71;
inline constexpr uint8_t SDK_CMD_GET_HARDWARE_DATA = 75;
inline constexpr uint8_t SDK_CMD_GET_CONFIG_IMAGE = 76;
inline constexpr uint8_t SDK_CMD_WRITE_HARDWARE_DATA = 82;
inline constexpr uint8_t SDK_CMD_WRITE_CONFIG_IMAGE = 83;

// The operations of SDK_CMD_CALIBRATION_FINE_TUNING (FineTuneRequest::operation): save the
// working copy of the touch rectangle, zero its four stretch values, or move one edge's
// stretch by the request's step.
inline constexpr uint8_t kFineTuneSave = 0;
inline constexpr uint8_t kFineTuneZero = 1;
inline constexpr uint8_t kFineTuneTop = 2;
inline constexpr uint8_t kFineTuneBottom = 3;
inline constexpr uint8_t kFineTuneLeft = 4;
inline constexpr uint8_t kFineTuneRight = 5;

// The device identifier that names every device (or the first one, by command).
inline constexpr uint32_t kSdkAllDevices = 0xFFFFFFFFu;

// The header shared by requests and replies.
struct SdkMessageHeader {
  uint8_t code = SDK_MSG_REQUEST;  // 0x36 request; 0x37 or an asynchronous code in replies
  uint8_t command = 0;
  uint32_t status = 0;
  uint32_t length = 0;  // data bytes after the header
};

// Writes the 10-byte header; false (nothing written) when out is shorter.
bool EncodeSdkMessageHeader(const SdkMessageHeader& header, std::span<uint8_t> out);
// Reads the header of a whole message: nothing when the message is shorter than 10 bytes or
// its length field disagrees with the bytes that follow.
std::optional<SdkMessageHeader> DecodeSdkMessageHeader(std::span<const uint8_t> message);

// A whole message: header with L = data size, then the data.
std::vector<uint8_t> BuildSdkMessage(uint8_t code, uint8_t command, uint32_t status,
                                     std::span<const uint8_t> data);
inline std::vector<uint8_t> BuildSdkRequest(uint8_t command, std::span<const uint8_t> data) {
  return BuildSdkMessage(SDK_MSG_REQUEST, command, 0, data);
}

}  // namespace nuvix
