#include "service/sdk_commands/sdk_frame_commands.h"

#include <chrono>
#include <thread>

#include "common/config_image.h"
#include "common/le_bytes.h"
#include "common/sdk_messages.h"
#include "common/sdk_status.h"
#include "platform/timing.h"
#include "service/device/device_link.h"
#include "service/sdk_commands/sdk_command_table.h"
#include "service/sdk_commands/sdk_frame_parts.h"

namespace nuvix {

namespace sdk_frame {

void Wait(uint32_t productionMs) {
  std::this_thread::sleep_for(std::chrono::milliseconds(timing::Ms(productionMs)));
}

SdkCommandResult Status(uint8_t replyCode, uint32_t status) {
  SdkCommandResult r;
  r.replyCode = replyCode;
  r.status = status;
  return r;
}

void ResetProgress(CDeviceLink& link, uint32_t total) {
  link.progressDone = 0;
  link.progressTotal = total;
  link.abort = false;
}

}  // namespace sdk_frame

namespace {

constexpr size_t kIdSize = 4;

}  // namespace

bool IsSdkFrameCommand(uint8_t command) {
  switch (command) {
    case 38:
    case 56:
    case 57:
    case 58:
    case 59:
    case 60:
    case 61:
    case 62:
    case 64:
    case 65:
    case 66:
    case 70:
    case 71:
    case 75:
    case 76:
    case 82:
    case 83:
      return true;
    default:
      return false;
  }
}

SdkCommandResult RunSdkFrameCommand(SdkCommandHost& service, CTouchDevice* device, uint8_t clientSlot,
                                    uint8_t tag, uint8_t command, std::span<const uint8_t> data) {
  using namespace sdk_frame;
  const uint8_t code = SdkReplyCode(command);
  if (!IsSdkFrameCommand(command)) return Status(SDK_MSG_REPLY, SDK_ST_UNSUPPORTED);
  // The handler checks the length first; a request that slips past gets no reply here either.
  const SdkCommandEntry* entry = FindSdkCommand(command);
  if (entry == nullptr || !SdkRequestLengthFits(*entry, data)) {
    SdkCommandResult none;
    none.reply = false;
    return none;
  }
  if (device == nullptr) return Status(code, SDK_ST_NO_DEVICE);
  switch (command) {
    case 38:
      return RestartDevice(*device);
    case 56:
      return GetStatusBlock(*device, data);
    case 57:
      return WriteTouchSystem(*device, code, data.subspan(8), 200);
    case 58:
      return WriteScanPattern(*device, code, data.subspan(8), 100);
    case 59:
      return GetProgress(*device);
    case 60:
      return InitScanPattern(*device);
    case 61:
      return GetStoredConfig(*device);
    case 62:
      return SetStoredConfig(*device, data.subspan(kIdSize));
    case 64:
      return RecoverStoredConfig(*device);
    case 65:
    case 66:
      return LoadFile(service, *device, command, data.subspan(kIdSize));
    case 70:
      return Probe(*device);
    case 71:
      return PointSnapshot(*device);
    case 75:
      return GetHardwareData(*device);
    case 76:
      return GetConfigImage(*device);
    default:
      return StartWorkerWrite(*device, clientSlot, tag, command, data);
  }
}

}  // namespace nuvix
