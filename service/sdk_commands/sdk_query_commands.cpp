// The SDK commands that read: the device list, one device's record and state, the five
// configuration views; and the client's own settings.
#include "common/sdk_config_views.h"
#include "common/sdk_messages.h"
#include "common/sdk_status.h"
#include "service/device/touch_device.h"
#include "service/sdk_commands/sdk_command_host.h"
#include "service/sdk_commands/sdk_commands.h"

namespace nuvix {

namespace {

// Runs over the linked list twice: the first pass counts the devices whose state is past New, the
// second appends one encoded record for each. data[0] holds the record count and rises only after
// a record is written, so the two agree. It is a single byte, so the list ends at 255 records.
SdkCommandResult ListDevices(SdkCommandHost& service) {
  int listed = 0;
  for (CTouchDevice* d = service.Devices(); d != nullptr; d = d->next) {
    if (d->deviceState != DeviceStateCode::New) ++listed;
  }
  SdkCommandResult r;
  r.data.push_back(0);
  for (CTouchDevice* d = service.Devices(); d != nullptr && r.data[0] < listed && r.data[0] < 255;
       d = d->next) {
    if (d->deviceState == DeviceStateCode::New) continue;
    const DeviceInfoWire w = MakeDeviceInfoWire(*d);
    const size_t at = r.data.size();
    // The record size is asked for each device. The span must be taken after resize, which may
    // move the buffer.
    r.data.resize(at + DeviceInfoWireSize(w));
    EncodeDeviceInfoWire(w, std::span(r.data).subspan(at));
    ++r.data[0];
  }
  return r;
}

// A view of the working copy of the device the request names.
template <class Build, class Encode>
SdkCommandResult ViewOf(const SdkRequest& q, size_t size, Build build, Encode encode) {
  const CTouchDevice* device = FindSdkDevice(q.service, q.id);
  if (device == nullptr) return SdkStatus(SDK_ST_NO_DEVICE);
  SdkCommandResult r;
  // The view is built and encoded inside the callback, so the reference to the working copy is not
  // kept after the call. A false return discards the buffer and answers SDK_ST_NOT_READY.
  const bool ready = device->ReadWorkingConfig([&](const HardwareDevConfig& working) {
    r.data.resize(size);
    encode(build(working), std::span<uint8_t>(r.data));
  });
  if (!ready) return SdkStatus(SDK_ST_NOT_READY);
  return r;
}

// Reads the request up to index 130, so q.data must hold at least 131 bytes.
SdkCommandResult ClientSettings(const SdkRequest& q) {
  std::array<char16_t, 64> name{};
  // Stops at 63 units, so name[63] stays zero and the name is terminated even without a zero in
  // the request.
  for (size_t i = 0; i < 63; ++i) {
    // Low byte first: bytes 0x41, 0x00 give 0x0041.
    const char16_t unit = char16_t(q.data[1 + 2 * i] | (q.data[2 + 2 * i] << 8));
    if (unit == 0) break;
    name[i] = unit;
  }
  q.service.SetClientSettings(q.client, q.data[0], name, q.data[129], q.data[130]);
  return SdkStatus(SDK_ST_OK);
}

}  // namespace

namespace sdk_command {

SdkCommandResult GetDeviceList(const SdkRequest& q) { return ListDevices(q.service); }

SdkCommandResult SetClientSettings(const SdkRequest& q) { return ClientSettings(q); }

SdkCommandResult GetDeviceInfo(const SdkRequest& q) {
  CTouchDevice* device = FindSdkDevice(q.service, q.id);
  if (device == nullptr) return SdkStatus(SDK_ST_NO_DEVICE);
  const DeviceInfoWire w = MakeDeviceInfoWire(*device);
  SdkCommandResult r;
  // One bare record, without the count byte that ListDevices puts in front.
  r.data.resize(DeviceInfoWireSize(w));
  EncodeDeviceInfoWire(w, r.data);
  return r;
}

SdkCommandResult GetDeviceState(const SdkRequest& q) {
  CTouchDevice* device = FindSdkDevice(q.service, q.id);
  if (device == nullptr) return SdkStatus(SDK_ST_NO_DEVICE);
  SdkCommandResult r;
  r.data = DeviceStateBytes(*device);
  return r;
}

SdkCommandResult GetSettingConfig(const SdkRequest& q) {
  // The size must be the one the encoder writes, since its span has exactly that length.
  return ViewOf(q, kSettingViewSize, BuildSettingView, EncodeSettingView);
}

SdkCommandResult GetTouchConfig(const SdkRequest& q) {
  return ViewOf(q, kTouchViewSize, BuildTouchView, EncodeTouchView);
}

SdkCommandResult GetCalibrationConfig(const SdkRequest& q) {
  return ViewOf(q, kCalibrationViewSize, BuildCalibrationView, EncodeCalibrationView);
}

SdkCommandResult GetAdvanceConfig(const SdkRequest& q) {
  return ViewOf(q, kAdvanceViewSize, BuildAdvanceView, EncodeAdvanceView);
}

SdkCommandResult GetFunctionConfig(const SdkRequest& q) {
  return ViewOf(q, kFunctionViewSize, BuildFunctionView, EncodeFunctionView);
}

}  // namespace sdk_command

}  // namespace nuvix
