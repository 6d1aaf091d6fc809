// The SDK commands that start, stop and pause devices and run their diagnosis recordings.
#include <algorithm>

#include "common/sdk_messages.h"
#include "common/sdk_status.h"
#include "service/base/service_log.h"
#include "service/device/touch_device.h"
#include "service/sdk_commands/sdk_command_host.h"
#include "service/sdk_commands/sdk_commands.h"

namespace nuvix {

namespace {

// false: the start was refused (a request-worker command is pending).
bool Act(CTouchDevice& d, uint8_t command) {
  switch (command) {
    case SDK_CMD_START_DEVICE:
      return d.StartThread();
    case SDK_CMD_STOP_DEVICE:
      d.StopThread();
      return true;
    default:
      if (d.runState == RunState::Running) d.RequestPause();
      return true;
  }
}

}  // namespace

SdkCommandResult RunDeviceControl(const SdkRequest& q) {
  CTouchDevice* d = FindSdkDevice(q.service, q.id);
  if (d == nullptr) return SdkStatus(SDK_ST_NO_DEVICE);
  const uint8_t slot = q.client.slot;
  if (d->HeldByOther(slot)) return SdkStatus(SDK_ST_HELD);
  SdkCommandResult r;
  if (Act(*d, q.command)) {
    r.data = DeviceStateBytes(*d);
  } else {
    r.status = SDK_ST_BUSY;
  }
  if (q.id == kSdkAllDevices) {
    for (CTouchDevice* other = d->next; other != nullptr; other = other->next) {
      if (!other->HeldByOther(slot)) Act(*other, q.command);
    }
  }
  return r;
}

SdkCommandResult RunRecording(const SdkRequest& q) {
  CTouchDevice* d = FindSdkDevice(q.service, q.id);
  if (d == nullptr) return SdkStatus(SDK_ST_NO_DEVICE);
  if (d->HeldByOther(q.client.slot)) return SdkStatus(SDK_ST_HELD);
  switch (q.command) {
    case SDK_CMD_START_RECORD:
      d->StartRecord();
      d->ClaimOwner(q.client.slot);
      return SdkStatus(SDK_ST_OK);
    case SDK_CMD_CANCEL_RECORD: {
      const bool cancelled = d->CancelRecord();
      d->ReleaseOwner();
      return SdkStatus(cancelled ? SDK_ST_OK : SDK_ST_BUSY);
    }
    default: {
      std::u16string path;
      const bool saved = q.service.FinishDeviceRecord(*d, &path);
      d->ReleaseOwner();
      if (!saved) return SdkStatus(SDK_ST_BUSY);
      // A byte counts the units: a longer path cannot be named to the client.
      if (path.size() > 254) {
        LogPrint(true, "[E] KD file path is too long for the client: %zu units", path.size());
        return SdkStatus(SDK_ST_BUSY);
      }
      SdkCommandResult r;
      const size_t n = path.size() + 1;
      r.data.resize(1 + 2 * n);
      r.data[0] = uint8_t(n);
      for (size_t i = 0; i < path.size(); ++i) {
        r.data[1 + 2 * i] = uint8_t(path[i]);
        r.data[2 + 2 * i] = uint8_t(path[i] >> 8);
      }
      return r;
    }
  }
}

}  // namespace nuvix
