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

// Each step returns false when it was refused (a start while a request-worker command is
// pending).
bool Start(CTouchDevice& d) { return d.StartThread(); }

bool Stop(CTouchDevice& d) {
  d.StopThread();
  return true;
}

bool Pause(CTouchDevice& d) {
  if (d.runState == RunState::Running) d.RequestPause();
  return true;
}

// The step on the device the request names, and with the all-ones identifier on every other
// device nobody else holds; the reply tells the first device's state.
SdkCommandResult ControlDevices(const SdkRequest& q, bool (*act)(CTouchDevice&)) {
  CTouchDevice* d = FindSdkDevice(q.service, q.id);
  if (d == nullptr) return SdkStatus(SDK_ST_NO_DEVICE);
  const uint8_t slot = q.client.slot;
  if (d->HeldByOther(slot)) return SdkStatus(SDK_ST_HELD);
  SdkCommandResult r;
  if (act(*d)) {
    r.data = DeviceStateBytes(*d);
  } else {
    r.status = SDK_ST_BUSY;
  }
  if (q.AllDevices()) {
    for (CTouchDevice* other = d->next; other != nullptr; other = other->next) {
      if (!other->HeldByOther(slot)) act(*other);
    }
  }
  return r;
}

// The device a recording command names, or the failure reply.
CTouchDevice* RecordingDevice(const SdkRequest& q, SdkCommandResult& failure) {
  CTouchDevice* d = FindSdkDevice(q.service, q.id);
  if (d == nullptr) {
    failure = SdkStatus(SDK_ST_NO_DEVICE);
  } else if (d->HeldByOther(q.client.slot)) {
    failure = SdkStatus(SDK_ST_HELD);
    return nullptr;
  }
  return d;
}

}  // namespace

namespace sdk_command {

SdkCommandResult StartDevice(const SdkRequest& q) { return ControlDevices(q, Start); }

SdkCommandResult StopDevice(const SdkRequest& q) { return ControlDevices(q, Stop); }

SdkCommandResult PauseDevice(const SdkRequest& q) { return ControlDevices(q, Pause); }

SdkCommandResult StartRecord(const SdkRequest& q) {
  SdkCommandResult failure;
  CTouchDevice* d = RecordingDevice(q, failure);
  if (d == nullptr) return failure;
  d->StartRecord();
  d->ClaimOwner(q.client.slot);
  return SdkStatus(SDK_ST_OK);
}

SdkCommandResult CancelRecord(const SdkRequest& q) {
  SdkCommandResult failure;
  CTouchDevice* d = RecordingDevice(q, failure);
  if (d == nullptr) return failure;
  const bool cancelled = d->CancelRecord();
  d->ReleaseOwner();
  return SdkStatus(cancelled ? SDK_ST_OK : SDK_ST_BUSY);
}

SdkCommandResult FinishRecord(const SdkRequest& q) {
  SdkCommandResult failure;
  CTouchDevice* d = RecordingDevice(q, failure);
  if (d == nullptr) return failure;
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

}  // namespace sdk_command

}  // namespace nuvix
