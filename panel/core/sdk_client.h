#pragma once
// The panel's only road to the touch service: one method per function of the client
// library that the panel calls, with the library's records and result codes. The real
// client wraps libTouchLinkV7; FakeSdkClient stands in for it in tests and the screenshot
// mode.
#include <cstddef>
#include <cstdint>

#include "sdk/include/TouchLinkV7.h"

namespace nuvix {

// Status codes of the service that the panel looks at (the library returns them as they
// come; its own codes are the SDK_ERR_ ones of the header).
inline constexpr int kSdkOk = 0;
inline constexpr int kSdkNotReady = 2;
inline constexpr int kSdkNoDevice = 11;
inline constexpr int kSdkHeld = 15;
inline constexpr int kSdkBusy = 16;
inline constexpr int kSdkFailed = 20;

// The panel's name towards the service.
inline constexpr char16_t kPanelClientName[] = u"OrvaneDozerI7";

// The panel's client record: its name, touch frames wanted or not.
inline SdkClientInfo PanelClientInfo(bool receiveTouchFrames) {
  SdkClientInfo info{};
  for (size_t i = 0; kPanelClientName[i] && i + 1 < sizeof info.name / sizeof info.name[0]; ++i)
    info.name[i] = kPanelClientName[i];
  info.receiveTouchFrames = receiveTouchFrames ? 1 : 0;
  info.secondFlag = 0;
  return info;
}

// What the library calls back, on a thread of its own; records are valid during the call.
class SdkEventSink {
 public:
  virtual ~SdkEventSink() = default;
  virtual void OnConnectState(int connected) = 0;
  virtual void OnDevicePlugin(int plugged, const DeviceInfo& info) = 0;
  virtual void OnDeviceState(const DeviceState& state) = 0;
  virtual void OnTouchFrame(const TouchPointFrame& frame) = 0;
};

class SdkClient {
 public:
  virtual ~SdkClient() = default;

  // nullptr: no callbacks.
  virtual void SetEventSink(SdkEventSink* sink) = 0;

  virtual int GetServiceInfo(ServiceInfo* out) = 0;
  virtual int SetClientSettings(const SdkClientInfo& info) = 0;

  virtual int GetDeviceList(DeviceInfo* array, int* inOutCount) = 0;
  virtual int GetDeviceInfo(DeviceInfo* inOut) = 0;
  virtual int GetDeviceState(DeviceState* inOut) = 0;
  virtual int StartTouchDevice(DeviceState* inOut) = 0;
  virtual int PauseTouchDevice(DeviceState* inOut) = 0;
  virtual int StopTouchDevice(DeviceState* inOut) = 0;
  virtual int RestartTouchDevice(uint32_t id) = 0;
  // buffer nullptr: *inOutSize gets the size the frame reports.
  virtual int GetDeviceStatusCode(uint32_t id, uint8_t* buffer, uint32_t* inOutSize) = 0;
  virtual int GetDeviceProcess(uint32_t id, uint8_t* outPercent) = 0;

  virtual int GetDeviceSettingConfig(DeviceSettingConfig* inOut) = 0;
  virtual int GetDeviceTouchConfig(DeviceTouchConfig* inOut) = 0;
  virtual int GetDeviceCalibrationConfig(DeviceCalibrationConfig* inOut) = 0;
  virtual int GetDeviceAdvanceConfig(DeviceAdvanceConfig* inOut) = 0;
  virtual int GetDeviceFunctionConfig(DeviceFunctionConfig* inOut) = 0;
  virtual int SetDeviceSettingsConfig(const DeviceSettingConfig& config, uint8_t persist) = 0;
  virtual int SetDeviceTouchConfig(const DeviceTouchConfig& config, uint8_t persist) = 0;
  virtual int SetDeviceCalibrationConfig(const DeviceCalibrationConfig& config, uint8_t persist) = 0;
  virtual int SetDeviceAdvanceConfig(const DeviceAdvanceConfig& config, uint8_t persist) = 0;
  virtual int SetDeviceFunctionConfig(const DeviceFunctionConfig& config, uint8_t persist) = 0;
  virtual int DeviceCalibrationFineTuning(const FineTuneRequest& request) = 0;
  virtual int RecoverTouchDeviceConfig(uint32_t id) = 0;
  virtual int ApplyTouchDeviceConfig(uint32_t id) = 0;
  virtual int GetDeviceHardwareDevConfig(uint32_t id, ::HardwareDevConfig* out) = 0;
  virtual int SetDeviceHardwareDevConfig(uint32_t id, const ::HardwareDevConfig& config) = 0;
  virtual int RecoverDeviceHardwareDevConfig(uint32_t id) = 0;

  virtual int SetDeviceTouchSystemFile(uint32_t id, const void* data, uint32_t length) = 0;
  virtual int SetDeviceScanPatternFile(uint32_t id, const void* data, uint32_t length) = 0;
  virtual int InitDeviceSSP(uint32_t id) = 0;
  virtual int StartTouchDeviceRecord(uint32_t id) = 0;
  virtual int CancelTouchDeviceRecord(uint32_t id) = 0;
  // outPath: room for 255 units, NUL included.
  virtual int FinishTouchDeviceRecord(uint32_t id, char16_t* outPath) = 0;
};

}  // namespace nuvix
