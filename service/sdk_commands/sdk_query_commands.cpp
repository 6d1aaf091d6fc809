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

SdkCommandResult DeviceList(SdkCommandHost& service) {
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
    r.data.resize(at + DeviceInfoWireSize(w));
    EncodeDeviceInfoWire(w, std::span(r.data).subspan(at));
    ++r.data[0];
  }
  return r;
}

// A view of the working copy.
template <class Build, class Encode>
SdkCommandResult ViewOf(const CTouchDevice& device, size_t size, Build build, Encode encode) {
  SdkCommandResult r;
  const bool ready = device.ReadWorkingConfig([&](const HardwareDevConfig& working) {
    r.data.resize(size);
    encode(build(working), std::span<uint8_t>(r.data));
  });
  if (!ready) return SdkStatus(SDK_ST_NOT_READY);
  return r;
}

SdkCommandResult ClientSettings(const SdkRequest& q) {
  std::array<char16_t, 64> name{};
  for (size_t i = 0; i < 63; ++i) {
    const char16_t unit = char16_t(q.data[1 + 2 * i] | (q.data[2 + 2 * i] << 8));
    if (unit == 0) break;
    name[i] = unit;
  }
  q.service.SetClientSettings(q.client, q.data[0], name, q.data[129], q.data[130]);
  return SdkStatus(SDK_ST_OK);
}

}  // namespace

SdkCommandResult RunQueryCommand(const SdkRequest& q) {
  if (q.command == SDK_CMD_GET_DEVICE_LIST) return DeviceList(q.service);
  if (q.command == SDK_CMD_SET_CLIENT_SETTINGS) return ClientSettings(q);
  CTouchDevice* device = FindSdkDevice(q.service, q.id);
  if (device == nullptr) return SdkStatus(SDK_ST_NO_DEVICE);
  switch (q.command) {
    case SDK_CMD_GET_DEVICE_INFO: {
      const DeviceInfoWire w = MakeDeviceInfoWire(*device);
      SdkCommandResult r;
      r.data.resize(DeviceInfoWireSize(w));
      EncodeDeviceInfoWire(w, r.data);
      return r;
    }
    case SDK_CMD_GET_DEVICE_STATE: {
      SdkCommandResult r;
      r.data = DeviceStateBytes(*device);
      return r;
    }
    case SDK_CMD_GET_SETTING_CONFIG:
      return ViewOf(*device, kSettingViewSize, BuildSettingView, EncodeSettingView);
    case SDK_CMD_GET_TOUCH_CONFIG:
      return ViewOf(*device, kTouchViewSize, BuildTouchView, EncodeTouchView);
    case SDK_CMD_GET_CALIBRATION_CONFIG:
      return ViewOf(*device, kCalibrationViewSize, BuildCalibrationView, EncodeCalibrationView);
    case SDK_CMD_GET_ADVANCE_CONFIG:
      return ViewOf(*device, kAdvanceViewSize, BuildAdvanceView, EncodeAdvanceView);
    case SDK_CMD_GET_FUNCTION_CONFIG:
      return ViewOf(*device, kFunctionViewSize, BuildFunctionView, EncodeFunctionView);
    default:
      return SdkStatus(SDK_ST_UNSUPPORTED);
  }
}

}  // namespace nuvix
