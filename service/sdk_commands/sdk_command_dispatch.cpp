// The dispatch of one SDK request and what the command groups share: finding the device,
// holding, the re-apply rule and the device records sent to clients.
#include <algorithm>

#include "common/le_bytes.h"
#include "common/sdk_messages.h"
#include "common/sdk_status.h"
#include "service/device/touch_device.h"
#include "service/sdk_commands/sdk_command_host.h"
#include "service/sdk_commands/sdk_commands.h"

namespace nuvix {

CTouchDevice* FindSdkDevice(SdkCommandHost& service, uint32_t id) {
  CTouchDevice* first = service.Devices();
  // The list runs newest first, so this is the most recently added device, or null when the list
  // is empty.
  if (id == kSdkAllDevices) return first;
  for (CTouchDevice* d = first; d != nullptr; d = d->next) {
    if (d->id == id) return d;
  }
  return nullptr;
}

bool AnyHeldByOther(SdkCommandHost& service, uint8_t slot) {
  for (CTouchDevice* d = service.Devices(); d != nullptr; d = d->next) {
    // One foreign hold is enough to answer true; an empty list answers false.
    if (d->HeldByOther(slot)) return true;
  }
  return false;
}

void ReapplyIfRunning(CTouchDevice& device) {
  // One read serves both comparisons, so they judge the same state. In other states nothing is
  // requested.
  const RunState state = device.runState;
  if (state == RunState::Running || state == RunState::Paused) device.RequestReapply();
}

DeviceInfoWire MakeDeviceInfoWire(const CTouchDevice& device) {
  DeviceInfoWire w;
  w.id = device.id;
  // Taken once, so all the identity fields below come from the same reading; a call per field
  // could mix two.
  const DeviceIdentity i = device.Identity();
  w.serialNumber = i.serialNumber;
  w.reserved = i.identityReserved;
  w.firmwareVersion = i.firmwareVersion;
  w.maxTouches = i.maxTouches;
  w.zero36 = i.reserved;
  w.manufactureDate = i.manufactureDate;
  w.versionA = i.infoByte27;
  w.versionB = i.identityByte;
  w.hardwareLetter = i.hardwareLetter;
  w.firmwareVersionAgain = i.firmwareVersionCopy;
  w.touchSystemVersion = i.touchSystemVersion;
  w.frameWidth = i.physicalWidth;
  w.frameHeight = i.physicalHeight;
  w.xRange = uint16_t(i.width);
  w.yRange = uint16_t(i.height);
  w.startDate = device.startDate;
  w.startTime = device.startTime;
  w.runState = WireByte(device.runState);
  w.deviceState = WireByte(device.deviceState);
  w.status = WireCode(device.status);
  // Cuts a long path so that at least one unit of the wire field stays free; a shorter path passes
  // whole.
  w.path = device.interfacePath.substr(0, kDeviceInfoPathUnits - 1);
  return w;
}

std::vector<uint8_t> DeviceStateBytes(const CTouchDevice& device) {
  std::vector<uint8_t> b(8);
  // The offsets are fixed by the widths: two bytes at 0, one each at 2 and 3, four at 4, which
  // fills all eight.
  StoreU16(&b[0], device.frameRate);
  b[2] = WireByte(device.runState);
  b[3] = WireByte(device.deviceState);
  StoreU32(&b[4], WireCode(device.status));
  return b;
}

SdkCommandResult RunSdkCommand(const SdkCommandEntry& entry, const SdkRequest& request) {
  if (entry.onFrame == nullptr) {
    // The request is const, so the row's rule is set on a copy. Without it AllDevices() would keep
    // the request's default of false, and the all-ones identifier would not reach every device.
    SdkRequest q = request;
    q.everyDevice = entry.everyDevice;
    return entry.run(q);
  }
  // Frame rows do not use everyDevice: the all-ones identifier resolves to the first device here.
  // An unmatched identifier gives null, which is passed on for RunSdkFrameCommand to deal with.
  CTouchDevice* device = FindSdkDevice(request.service, request.id);
  return RunSdkFrameCommand(request.service, device, request.client.slot, request.tag, request.command,
                            request.data);
}

}  // namespace nuvix
