// Frame commands on the configuration stored in the frame: reading it, writing a
// DeviceConfigBlock sent by the client, and restoring the factory configuration.
#include <mutex>
#include <optional>

#include "common/clock.h"
#include "common/device_config_block.h"
#include "common/sdk_status.h"
#include "service/device/touch_device.h"
#include "service/sdk_commands/sdk_frame_parts.h"

namespace nuvix::sdk_frame {

namespace {

constexpr uint32_t kConfigWritePauseMs = 30;

void Stamp(HardwareDevConfig& record) {
  record.SetEditorName(kEditorName);
  record.Time = GetLocalDateTime(&record.Date);
}

}  // namespace

SdkCommandResult GetStoredConfig(CTouchDevice& device) {
  return OnControlLink(device, SDK_MSG_REPLY, [&](CDeviceLink& link) {
    HardwareDevConfig record;
    if (link.GetDeviceHardwareConfig(record) != DE_OK) {
      // Without a copy of its own there is nothing to answer with.
      const std::optional<HardwareDevConfig> applied = device.AppliedConfig();
      if (!applied) return Status(SDK_MSG_REPLY, SDK_ST_NOT_READY);
      record = *applied;
    }
    SdkCommandResult r = Status(SDK_MSG_REPLY, SDK_ST_OK);
    r.data = EncodeHardwareDevConfig(record);
    return r;
  });
}

SdkCommandResult SetStoredConfig(CTouchDevice& device, std::span<const uint8_t> block) {
  HardwareDevConfig record;
  if (DecodeDeviceConfigBlock(block, record) != kConfigBlockDecoded)
    return Status(SDK_MSG_REPLY, SDK_ST_PARSE_FAILED);

  return OnControlLink(device, SDK_MSG_REPLY, [&](CDeviceLink& link) {
    Stamp(record);
    device.KeepRawTail(record);
    // Only a running device thread is paused and later resumed or re-applied: a stopped one
    // is left stopped, a paused one paused.
    const bool threadRuns = device.deviceThread.joinable() && device.runState != RunState::NotStarted;
    const bool pausedHere = threadRuns && device.runState == RunState::Running;
    if (pausedHere) device.RequestPause();
    Wait(kConfigWritePauseMs);
    link.SetRunControl(0);
    Wait(kConfigWritePauseMs);
    if (SetDeviceHardwareConfig(link, record) != DE_OK) {
      link.SetRunControl(255);
      Wait(kConfigWritePauseMs);
      if (pausedHere) device.ResumeAfterConfigWrite();
      return Status(SDK_MSG_REPLY, SDK_ST_FAILED);
    }
    device.StoreInCopies(record);
    link.SetRunControl(255);
    Wait(kConfigWritePauseMs);
    if (threadRuns) device.ResumeAfterConfigWrite();
    return Status(SDK_MSG_REPLY, SDK_ST_OK);
  });
}

SdkCommandResult RecoverStoredConfig(CTouchDevice& device) {
  HardwareDevConfig record = device.FactoryConfig();
  return OnControlLink(device, SDK_MSG_REPLY, [&](CDeviceLink& link) {
    Stamp(record);
    if (SetDeviceHardwareConfig(link, record) != DE_OK) return Status(SDK_MSG_REPLY, SDK_ST_FAILED);
    device.StoreInCopies(record);
    if (device.InFrameLoop()) device.RequestReapply();
    return Status(SDK_MSG_REPLY, SDK_ST_OK);
  });
}

}  // namespace nuvix::sdk_frame
