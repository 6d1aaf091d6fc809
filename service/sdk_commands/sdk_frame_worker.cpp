// Commands 82 and 83: a HardwareData blob or a configuration image handed to the device's
// request worker, which writes it over a link of its own and answers the client itself.
#include "common/sdk_status.h"
#include "service/device/touch_device.h"
#include "service/sdk_commands/sdk_frame_parts.h"

namespace nuvix::sdk_frame {

namespace {
constexpr int32_t kRestartWaitMs = 500;
constexpr int32_t kNoRestart = -1;
}  // namespace

SdkCommandResult StartWorkerWrite(CTouchDevice& device, uint8_t clientSlot, uint8_t tag, uint8_t command,
                                  std::span<const uint8_t> data) {
  if (device.workerCommand != kNoWorkerCommand) return Status(SDK_MSG_REPLY, SDK_ST_BUSY);
  const bool started = device.runState != RunState::NotStarted;
  if (!device.StopThread()) return Status(SDK_MSG_REPLY, SDK_ST_BUSY);
  const std::span<const uint8_t> payload = command == 82 ? data.subspan(4) : data;
  device.workerData.assign(payload.begin(), payload.end());
  device.workerDataLength = int32_t(payload.size());
  device.workerSlot = clientSlot;
  device.workerTag = tag;
  device.workerWait = started ? kRestartWaitMs : kNoRestart;
  device.workerCommand = command == 82 ? kWorkerWriteHardwareData : kWorkerWriteConfigImage;
  device.StartRequestWorker();
  SdkCommandResult r;
  r.reply = false;
  return r;
}

}  // namespace nuvix::sdk_frame
