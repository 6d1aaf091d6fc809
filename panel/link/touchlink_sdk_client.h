/*
 * Declares the SdkClient implementation that talks to the real touch library. A client comes from
 * Start, which returns it connected to the library but without a sink. The owner then gives it one
 * through SetEventSink, and from there events flow to the sink while requests go straight through
 * to the library. The object owns its library user from Start to destruction, and a context number
 * ties the library's callbacks to it.
 */
#pragma once
// The panel's client of the touch service over libTouchLinkV7. The library calls back on
// its dispatch thread; the sink is called there, under a lock that SetEventSink(nullptr)
// and the destructor take, so once either returns no callback runs or will run.
#include <cstdint>
#include <memory>

#include "panel/core/sdk_client.h"

namespace nuvix {

// Requests take no lock of this class; its lock covers just the way from callback to sink.
class TouchLinkSdkClient final : public SdkClient {
 public:
  // address: IPv4 as PanelSettings holds it (first octet in the lowest byte).
  static std::unique_ptr<TouchLinkSdkClient> Start(uint32_t address, uint16_t port, int* outResult = nullptr);
  // Must not run on the callback thread from inside a sink call, since it takes the lock that call
  // is holding.
  ~TouchLinkSdkClient() override;
  // Not copyable: a second copy would free the same library user and remove the same registry
  // entry again.
  TouchLinkSdkClient(const TouchLinkSdkClient&) = delete;
  TouchLinkSdkClient& operator=(const TouchLinkSdkClient&) = delete;

  // The sink is not owned and must outlive its registration. Pass null before destroying it.
  void SetEventSink(SdkEventSink* sink) override;

  int GetServiceInfo(ServiceInfo* out) override;
  int SetClientSettings(const SdkClientInfo& info) override;
  int GetDeviceList(DeviceInfo* array, int* inOutCount) override;
  int GetDeviceInfo(DeviceInfo* inOut) override;
  int GetDeviceState(DeviceState* inOut) override;
  int StartTouchDevice(DeviceState* inOut) override;
  int PauseTouchDevice(DeviceState* inOut) override;
  int StopTouchDevice(DeviceState* inOut) override;
  int RestartTouchDevice(uint32_t id) override;
  int GetDeviceStatusCode(uint32_t id, uint8_t* buffer, uint32_t* inOutSize) override;
  int GetDeviceProcess(uint32_t id, uint8_t* outPercent) override;
  int GetDeviceSettingConfig(DeviceSettingConfig* inOut) override;
  int GetDeviceTouchConfig(DeviceTouchConfig* inOut) override;
  int GetDeviceCalibrationConfig(DeviceCalibrationConfig* inOut) override;
  int GetDeviceAdvanceConfig(DeviceAdvanceConfig* inOut) override;
  int GetDeviceFunctionConfig(DeviceFunctionConfig* inOut) override;
  int SetDeviceSettingsConfig(const DeviceSettingConfig& config, uint8_t persist) override;
  int SetDeviceTouchConfig(const DeviceTouchConfig& config, uint8_t persist) override;
  int SetDeviceCalibrationConfig(const DeviceCalibrationConfig& config, uint8_t persist) override;
  int SetDeviceAdvanceConfig(const DeviceAdvanceConfig& config, uint8_t persist) override;
  int SetDeviceFunctionConfig(const DeviceFunctionConfig& config, uint8_t persist) override;
  int DeviceCalibrationFineTuning(const FineTuneRequest& request) override;
  int RecoverTouchDeviceConfig(uint32_t id) override;
  int ApplyTouchDeviceConfig(uint32_t id) override;
  int GetDeviceHardwareDevConfig(uint32_t id, ::HardwareDevConfig* out) override;
  int SetDeviceHardwareDevConfig(uint32_t id, const ::HardwareDevConfig& config) override;
  int RecoverDeviceHardwareDevConfig(uint32_t id) override;
  int SetDeviceTouchSystemFile(uint32_t id, const void* data, uint32_t length) override;
  int SetDeviceScanPatternFile(uint32_t id, const void* data, uint32_t length) override;
  int InitDeviceSSP(uint32_t id) override;
  int StartTouchDeviceRecord(uint32_t id) override;
  int CancelTouchDeviceRecord(uint32_t id) override;
  int FinishTouchDeviceRecord(uint32_t id, char16_t* outPath) override;

 private:
  // Private, so a client can't exist without a user and a registered context; Start provides both.
  TouchLinkSdkClient(SdkUser* user, uint32_t context);
  // Owned: released by the destructor through FreeSdkUser.
  SdkUser* user_;
  // Key of this client in the callback registry, fixed for its lifetime.
  uint32_t context_;
};

}  // namespace nuvix
