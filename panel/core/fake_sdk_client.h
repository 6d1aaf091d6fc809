#pragma once
// A touch service in memory behind the SdkClient interface, for tests and the screenshot
// mode. Each device keeps a working and an applied copy of its configuration views and an
// owner slot, with the service's rules: a write with persist 0 makes this client the
// holder; a persisting write, Apply or Recover releases the device; a device held by
// another client refuses changes with status 15; losing the connection puts the applied
// copy back over the working copy of the devices this client held. Any call can be
// scripted to fail or time out, every call is logged, and the four events can be injected.
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "panel/core/sdk_client.h"

namespace nuvix {

// Owner slots: nobody, this client, some other client.
inline constexpr uint8_t kFakeNoOwner = 255;
inline constexpr uint8_t kFakeThisClient = 0;
inline constexpr uint8_t kFakeOtherClient = 1;

struct FakeConfigCopy {
  DeviceSettingConfig settings{};
  DeviceTouchConfig touch{};
  DeviceCalibrationConfig calibration{};
  DeviceAdvanceConfig advance{};
  DeviceFunctionConfig function{};
};

struct FakeDevice {
  DeviceInfo info{};
  uint16_t frameRate = 0;
  bool hasConfig = true;  // false: the configuration reads answer 2
  FakeConfigCopy working, applied;
  uint8_t owner = kFakeNoOwner;
  int frameWrites = 0;  // times the applied copy went to the frame
  std::vector<uint8_t> statusCode;
  uint32_t reportedStatusSize = 0;       // non-zero: the size the frame claims instead
  ::HardwareDevConfig hardwareConfig{};  // the SDK record (bytes), not nuvix::HardwareDevConfig
  bool recording = false;
};

struct FakeCall {
  std::string name;
  uint32_t deviceId = 0;
  uint8_t persist = 0;
};

class FakeSdkClient final : public SdkClient {
 public:
  FakeSdkClient();

  // Adds a device: its info (deviceId set), both copies equal to working.
  FakeDevice& AddDevice(const DeviceInfo& info, const FakeConfigCopy& config);
  FakeDevice* Device(uint32_t id);
  void RemoveDevice(uint32_t id);

  // The next `times` calls of `name` (the function's name) return code without doing
  // anything; times -1: every call.
  void Script(const std::string& name, int code, int times = 1);
  void TimeOut(const std::string& name, int times = 1) { Script(name, SDK_ERR_TIMEOUT, times); }

  const std::vector<FakeCall>& calls() const { return calls_; }
  std::vector<std::string> CallNames() const;
  void ClearCalls() { calls_.clear(); }
  bool connected() const { return connected_; }
  const SdkClientInfo& clientInfo() const { return clientInfo_; }
  // Where FinishTouchDeviceRecord says the report lies (the serial number + ".kd" in it).
  std::u16string recordFolder = u"/var/lib/nuvix/";

  // Events, delivered to the sink at once. A lost connection first releases what this
  // client held, as the service does when a client leaves.
  void InjectConnectState(int connected);
  void InjectDevicePlugin(int plugged, const DeviceInfo& info);
  void InjectDeviceState(const DeviceState& state);
  void InjectTouchFrame(const TouchPointFrame& frame);

  void SetEventSink(SdkEventSink* sink) override { sink_ = sink; }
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
  // Logs the call; a scripted or connection failure comes back non-zero.
  int Enter(const char* name, uint32_t id, uint8_t persist = 0);
  // 0xFFFFFFFF is the first device.
  FakeDevice* Find(uint32_t id);
  // The devices a configuration write reaches (every device for 0xFFFFFFFF).
  std::vector<FakeDevice*> Targets(uint32_t id);
  template <typename Apply>
  int WriteConfig(const char* name, uint32_t id, uint8_t persist, Apply apply);
  static void Persist(FakeDevice& d);
  static DeviceState StateOf(const FakeDevice& d);

  std::list<FakeDevice> devices_;  // stable addresses
  std::map<std::string, std::vector<int>> script_;
  std::map<std::string, int> always_;
  std::vector<FakeCall> calls_;
  SdkEventSink* sink_ = nullptr;
  bool connected_ = true;
  SdkClientInfo clientInfo_{};
};

}  // namespace nuvix
