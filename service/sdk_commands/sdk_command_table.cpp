/*
 * Ties each accepted command byte to a length rule, a reply code and one handler. A request has to
 * be looked up with FindSdkCommand and pass SdkRequestLengthFits before its handler runs, because
 * the row lambdas cut the data at fixed offsets without checking again. Rows built by Device get
 * the request itself, while rows built by Frame get a request whose device has already been found.
 * The table is constant, so lookups share no changing state.
 */
#include "service/sdk_commands/sdk_command_table.h"

#include "common/config_image.h"
#include "common/le_bytes.h"
#include "common/sdk_config_views.h"
#include "common/sdk_messages.h"
#include "service/sdk_commands/sdk_commands.h"
#include "service/sdk_commands/sdk_frame_parts.h"

namespace nuvix {

namespace {

using namespace sdk_command;
using namespace sdk_frame;
using Rule = SdkLengthRule;

// Also the base of longer lengths: a configuration setter's kId + 1 + view size is the identifier,
// one more byte and the view.
constexpr uint32_t kId = 4;       // the device identifier alone
// Four bytes of identifier and four of n put the first file byte at offset 8.
constexpr size_t kFileStart = 8;  // id, u32 n, then the file's bytes
// The pause between the steps of a write to the frame.
constexpr uint32_t kTouchSystemPauseMs = 200;
constexpr uint32_t kScanPatternPauseMs = 100;

// 82 and 83 go to the device's request worker, which answers when the write is done.
SdkCommandResult WriteByWorker(const SdkFrameRequest& f) {
  // Slot and tag go along so that the later answer can be matched to the client and request that
  // asked. The data is handed over whole, identifier included, unlike in the file rows, which cut
  // it off.
  return StartWorkerWrite(f.device, f.clientSlot, f.tag, f.command, f.data);
}

constexpr SdkCommandEntry Device(uint8_t command, Rule rule, uint32_t length, SdkCommandHandler run,
                                 bool everyDevice = false) {
  // The values follow the field order of SdkCommandEntry. The null onFrame is what makes
  // RunSdkCommand take the run path.
  return {command, rule, length, everyDevice, SDK_MSG_REPLY, run, nullptr};
}

// A frame command replies under SDK_MSG_REPLY unless its reply carries its own code.
constexpr SdkCommandEntry Frame(uint8_t command, Rule rule, uint32_t length, SdkFrameHandler onFrame,
                                bool ownReplyCode = false) {
  // everyDevice is fixed to false, so a frame command acts on one device at most. The cast keeps
  // both arms of the choice a byte, which the braced initializer needs to avoid narrowing.
  return {command, rule, length, false, ownReplyCode ? command : uint8_t(SDK_MSG_REPLY), nullptr, onFrame};
}

// Names for the trailing bool arguments, so that a row shows which option it turns on.
constexpr bool kEvery = true;
constexpr bool kOwnCode = true;

// Row order matters only for a repeated code, where the first row would win. Lengths count the
// whole request data: fine-tuning takes kId + 3 = 7 bytes, so 6 or 8 are refused. The client
// settings row has no identifier in its 131 bytes: one for the kind, 128 for 64 UTF-16 units of
// name, and one for each of the two flags.
constexpr SdkCommandEntry kCommands[] = {
    Device(SDK_CMD_GET_DEVICE_LIST, Rule::Exact, 0, GetDeviceList),
    Device(SDK_CMD_GET_DEVICE_INFO, Rule::Exact, kId, GetDeviceInfo),
    Device(SDK_CMD_GET_DEVICE_STATE, Rule::Exact, kId, GetDeviceState),
    Device(SDK_CMD_GET_SETTING_CONFIG, Rule::Exact, kId, GetSettingConfig),
    Device(SDK_CMD_GET_TOUCH_CONFIG, Rule::Exact, kId, GetTouchConfig),
    Device(SDK_CMD_GET_CALIBRATION_CONFIG, Rule::Exact, kId, GetCalibrationConfig),
    Device(SDK_CMD_GET_ADVANCE_CONFIG, Rule::Exact, kId, GetAdvanceConfig),
    Device(SDK_CMD_GET_FUNCTION_CONFIG, Rule::Exact, kId, GetFunctionConfig),
    Device(SDK_CMD_SET_CLIENT_SETTINGS, Rule::Exact, 131, SetClientSettings),
    Device(SDK_CMD_SET_SETTING_CONFIG, Rule::Exact, kId + 1 + kSettingViewSize, SetSettingConfig, kEvery),
    Device(SDK_CMD_SET_TOUCH_CONFIG, Rule::Exact, kId + 1 + kTouchViewSize, SetTouchConfig, kEvery),
    Device(SDK_CMD_SET_CALIBRATION_CONFIG, Rule::Exact, kId + 1 + kCalibrationViewSize, SetCalibrationConfig,
           kEvery),
    Device(SDK_CMD_SET_ADVANCE_CONFIG, Rule::Exact, kId + 1 + kAdvanceViewSize, SetAdvanceConfig, kEvery),
    Device(SDK_CMD_SET_FUNCTION_CONFIG, Rule::Exact, kId + 1 + kFunctionViewSize, SetFunctionConfig, kEvery),
    Device(SDK_CMD_CALIBRATION_FINE_TUNING, Rule::Exact, kId + 3, FineTuneCalibration),
    Device(SDK_CMD_RECOVER_CONFIG, Rule::Exact, kId, RecoverConfig, kEvery),
    Device(SDK_CMD_APPLY_CONFIG, Rule::Exact, kId, ApplyConfig, kEvery),
    Device(SDK_CMD_START_DEVICE, Rule::Exact, kId, StartDevice, kEvery),
    Device(SDK_CMD_STOP_DEVICE, Rule::Exact, kId, StopDevice, kEvery),
    Device(SDK_CMD_PAUSE_DEVICE, Rule::Exact, kId, PauseDevice, kEvery),
    Frame(SDK_CMD_RESTART_DEVICE, Rule::Exact, kId,
          [](const SdkFrameRequest& f) { return RestartDevice(f.device); }),
    Device(SDK_CMD_START_RECORD, Rule::Exact, kId, StartRecord),
    Device(SDK_CMD_CANCEL_RECORD, Rule::Exact, kId, CancelRecord),
    Device(SDK_CMD_FINISH_RECORD, Rule::Exact, kId, FinishRecord),
    Frame(SDK_CMD_GET_STATUS_CODE, Rule::Exact, kId + 4,
          [](const SdkFrameRequest& f) { return GetStatusBlock(f.device, f.data); }),
    Frame(
        SDK_CMD_SET_TOUCH_SYSTEM_FILE, Rule::FileBytes, 0,
        [](const SdkFrameRequest& f) {
          // The FileBytes rule has ensured at least 9 bytes, so the cut is in range and leaves at
          // least one file byte. Loosening the rule would make this subspan undefined for data
          // shorter than 8 bytes.
          return WriteTouchSystem(f.device, f.replyCode, f.data.subspan(kFileStart), kTouchSystemPauseMs);
        },
        kOwnCode),
    Frame(
        SDK_CMD_SET_SCAN_PATTERN_FILE, Rule::FileBytes, 0,
        [](const SdkFrameRequest& f) {
          // Same cut and same reliance on FileBytes as the touch-system row, with the shorter
          // pause.
          return WriteScanPattern(f.device, f.replyCode, f.data.subspan(kFileStart), kScanPatternPauseMs);
        },
        kOwnCode),
    Frame(
        SDK_CMD_GET_PROCESS, Rule::Exact, kId, [](const SdkFrameRequest& f) { return GetProgress(f.device); },
        kOwnCode),
    Frame(
        SDK_CMD_INIT_SSP, Rule::Exact, kId,
        [](const SdkFrameRequest& f) { return InitScanPattern(f.device); }, kOwnCode),
    Frame(SDK_CMD_GET_HARDWARE_DEV_CONFIG, Rule::Exact, kId,
          [](const SdkFrameRequest& f) { return GetStoredConfig(f.device); }),
    Frame(SDK_CMD_SET_HARDWARE_DEV_CONFIG, Rule::AtLeast, kId + 1,
          [](const SdkFrameRequest& f) { return SetStoredConfig(f.device, f.data.subspan(kId)); }),
    Frame(SDK_CMD_RECOVER_HARDWARE_DEV_CONFIG, Rule::Exact, kId,
          [](const SdkFrameRequest& f) { return RecoverStoredConfig(f.device); }),
    Frame(
        SDK_CMD_LOAD_TOUCH_SYSTEM_FILE, Rule::AtLeast, kId + 1,
        [](const SdkFrameRequest& f) {
          // Both load rows share LoadFile, so the command code tells it which kind is wanted.
          // AtLeast kId + 1 leaves one or more bytes after the identifier.
          return LoadFile(f.service, f.device, f.command, f.data.subspan(kId));
        },
        kOwnCode),
    Frame(
        SDK_CMD_LOAD_SCAN_PATTERN_FILE, Rule::AtLeast, kId + 1,
        [](const SdkFrameRequest& f) {
          return LoadFile(f.service, f.device, f.command, f.data.subspan(kId));
        },
        kOwnCode),
    Frame(SDK_CMD_DEVICE_PROBE, Rule::Exact, kId, [](const SdkFrameRequest& f) { return Probe(f.device); }),
    Frame(SDK_CMD_GET_POINT_SNAPSHOT, Rule::Snapshot, 0,
          [](const SdkFrameRequest& f) { return PointSnapshot(f.device); }),
    Frame(SDK_CMD_GET_HARDWARE_DATA, Rule::Exact, kId,
          [](const SdkFrameRequest& f) { return GetHardwareData(f.device); }),
    Frame(SDK_CMD_GET_CONFIG_IMAGE, Rule::Exact, kId,
          [](const SdkFrameRequest& f) { return GetConfigImage(f.device); }),
    Frame(SDK_CMD_WRITE_HARDWARE_DATA, Rule::AtLeast, kId + 1, WriteByWorker),
    Frame(SDK_CMD_WRITE_CONFIG_IMAGE, Rule::Exact, kConfigImageSize, WriteByWorker),
};

}  // namespace

const SdkCommandEntry* FindSdkCommand(uint8_t command) {
  for (const SdkCommandEntry& e : kCommands) {
    // The pointer leads into the static table, so it stays valid for the whole run and callers do
    // not free it.
    if (e.command == command) return &e;
  }
  return nullptr;
}

bool SdkRequestLengthFits(const SdkCommandEntry& entry, std::span<const uint8_t> data) {
  const size_t size = data.size();
  switch (entry.rule) {
    case SdkLengthRule::Exact:
      // With length 0, as for the device list, only empty data fits.
      return size == entry.length;
    case SdkLengthRule::AtLeast:
      return size >= entry.length;
    case SdkLengthRule::FileBytes: {
      // Nine bytes are the identifier, n and one file byte. The test must come before the load,
      // which reads bytes 4 to 7.
      if (size < 9) return false;
      const uint32_t n = LoadU32(&data[4]);
      // A file of 1,000 bytes needs exactly 1,008 bytes of data; missing or trailing bytes are
      // refused. The sum is made in 64 bits so that it cannot wrap: n = 0xFFFFFFFF gives
      // 4,294,967,303 instead of 7.
      return n >= 1 && uint64_t(n) + 8 == size;
    }
    case SdkLengthRule::Snapshot:
      // The first test guards the read of bytes 4 and 5. A count of 10 needs 2 x 10 + 4 = 24
      // bytes, and longer data also fits. For counts 0 and 1 the minimum of 6 decides.
      return size >= 6 && size >= 2 * size_t(LoadU16(&data[4])) + 4;
  }
  // Reached only by a rule value outside the four cases, which then fits no request.
  return false;
}

}  // namespace nuvix
