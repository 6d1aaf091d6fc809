#include "service/sdk_commands/sdk_command_table.h"

#include "common/config_image.h"
#include "common/le_bytes.h"
#include "common/sdk_config_views.h"
#include "common/sdk_messages.h"

namespace nuvix {

namespace {

constexpr uint32_t kId = 4;  // the device identifier alone

constexpr SdkCommandEntry kCommands[] = {
    {SDK_CMD_GET_DEVICE_LIST, SdkLengthRule::Exact, 0},
    {SDK_CMD_GET_DEVICE_INFO, SdkLengthRule::Exact, kId},
    {SDK_CMD_GET_DEVICE_STATE, SdkLengthRule::Exact, kId},
    {SDK_CMD_GET_SETTING_CONFIG, SdkLengthRule::Exact, kId},
    {SDK_CMD_GET_TOUCH_CONFIG, SdkLengthRule::Exact, kId},
    {SDK_CMD_GET_CALIBRATION_CONFIG, SdkLengthRule::Exact, kId},
    {SDK_CMD_GET_ADVANCE_CONFIG, SdkLengthRule::Exact, kId},
    {SDK_CMD_GET_FUNCTION_CONFIG, SdkLengthRule::Exact, kId},
    {SDK_CMD_SET_CLIENT_SETTINGS, SdkLengthRule::Exact, 131},
    {SDK_CMD_SET_SETTING_CONFIG, SdkLengthRule::Exact, kId + 1 + kSettingViewSize},
    {SDK_CMD_SET_TOUCH_CONFIG, SdkLengthRule::Exact, kId + 1 + kTouchViewSize},
    {SDK_CMD_SET_CALIBRATION_CONFIG, SdkLengthRule::Exact, kId + 1 + kCalibrationViewSize},
    {SDK_CMD_SET_ADVANCE_CONFIG, SdkLengthRule::Exact, kId + 1 + kAdvanceViewSize},
    {SDK_CMD_SET_FUNCTION_CONFIG, SdkLengthRule::Exact, kId + 1 + kFunctionViewSize},
    {SDK_CMD_CALIBRATION_FINE_TUNING, SdkLengthRule::Exact, kId + 3},
    {SDK_CMD_RECOVER_CONFIG, SdkLengthRule::Exact, kId},
    {SDK_CMD_APPLY_CONFIG, SdkLengthRule::Exact, kId},
    {SDK_CMD_START_DEVICE, SdkLengthRule::Exact, kId},
    {SDK_CMD_STOP_DEVICE, SdkLengthRule::Exact, kId},
    {SDK_CMD_PAUSE_DEVICE, SdkLengthRule::Exact, kId},
    {SDK_CMD_RESTART_DEVICE, SdkLengthRule::Exact, kId},
    {SDK_CMD_START_RECORD, SdkLengthRule::Exact, kId},
    {SDK_CMD_CANCEL_RECORD, SdkLengthRule::Exact, kId},
    {SDK_CMD_FINISH_RECORD, SdkLengthRule::Exact, kId},
    {SDK_CMD_GET_STATUS_CODE, SdkLengthRule::Exact, kId + 4},
    {SDK_CMD_SET_TOUCH_SYSTEM_FILE, SdkLengthRule::FileBytes, 0},
    {SDK_CMD_SET_SCAN_PATTERN_FILE, SdkLengthRule::FileBytes, 0},
    {SDK_CMD_GET_PROCESS, SdkLengthRule::Exact, kId},
    {SDK_CMD_INIT_SSP, SdkLengthRule::Exact, kId},
    {SDK_CMD_GET_HARDWARE_DEV_CONFIG, SdkLengthRule::Exact, kId},
    {SDK_CMD_SET_HARDWARE_DEV_CONFIG, SdkLengthRule::AtLeast, kId + 1},
    {SDK_CMD_RECOVER_HARDWARE_DEV_CONFIG, SdkLengthRule::Exact, kId},
    {SDK_CMD_LOAD_TOUCH_SYSTEM_FILE, SdkLengthRule::AtLeast, kId + 1},
    {SDK_CMD_LOAD_SCAN_PATTERN_FILE, SdkLengthRule::AtLeast, kId + 1},
    {SDK_CMD_DEVICE_PROBE, SdkLengthRule::Exact, kId},
    {SDK_CMD_GET_POINT_SNAPSHOT, SdkLengthRule::Snapshot, 0},
    {SDK_CMD_GET_HARDWARE_DATA, SdkLengthRule::Exact, kId},
    {SDK_CMD_GET_CONFIG_IMAGE, SdkLengthRule::Exact, kId},
    {SDK_CMD_WRITE_HARDWARE_DATA, SdkLengthRule::AtLeast, kId + 1},
    {SDK_CMD_WRITE_CONFIG_IMAGE, SdkLengthRule::Exact, kConfigImageSize},
};

}  // namespace

const SdkCommandEntry* FindSdkCommand(uint8_t command) {
  for (const SdkCommandEntry& e : kCommands) {
    if (e.command == command) return &e;
  }
  return nullptr;
}

bool SdkRequestLengthFits(const SdkCommandEntry& entry, std::span<const uint8_t> data) {
  const size_t size = data.size();
  switch (entry.rule) {
    case SdkLengthRule::Exact:
      return size == entry.length;
    case SdkLengthRule::AtLeast:
      return size >= entry.length;
    case SdkLengthRule::FileBytes: {
      if (size < 9) return false;
      const uint32_t n = LoadU32(&data[4]);
      return n >= 1 && uint64_t(n) + 8 == size;
    }
    case SdkLengthRule::Snapshot:
      return size >= 6 && size >= 2 * size_t(LoadU16(&data[4])) + 4;
  }
  return false;
}

bool IsEveryDeviceCommand(uint8_t command) {
  switch (command) {
    case SDK_CMD_SET_SETTING_CONFIG:
    case SDK_CMD_SET_TOUCH_CONFIG:
    case SDK_CMD_SET_CALIBRATION_CONFIG:
    case SDK_CMD_SET_ADVANCE_CONFIG:
    case SDK_CMD_SET_FUNCTION_CONFIG:
    case SDK_CMD_RECOVER_CONFIG:
    case SDK_CMD_APPLY_CONFIG:
    case SDK_CMD_START_DEVICE:
    case SDK_CMD_STOP_DEVICE:
    case SDK_CMD_PAUSE_DEVICE:
      return true;
    default:
      return false;
  }
}

}  // namespace nuvix
