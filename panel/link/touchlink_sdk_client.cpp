/*
 * Connects one panel client to the touch library and carries the library's callbacks back to that
 * client's sink. Start opens a library user, reserves a context number in a shared registry and
 * hands that number to the library with four callbacks. When one fires, it looks its number up in
 * the registry and calls the sink found there, all under one lock. The destructor removes the
 * number before it unhooks the callbacks and frees the user, so a late callback finds nothing to
 * call. Requests go the other way: each method passes its arguments and the user handle to the
 * library function of the same name and returns its result.
 */
#include "panel/link/touchlink_sdk_client.h"

#include <map>
#include <mutex>

namespace nuvix {

namespace {

// Live clients by callback context. The lock is held while a callback reaches its sink,
// so taking it is waiting for the callback in flight.
std::mutex& RegistryLock() {
  // A function-local static is built on first use and its construction is thread-safe, so the lock
  // is ready however early a client starts.
  static std::mutex lock;
  return lock;
}
std::map<uint32_t, SdkEventSink*>& Sinks() {
  // Guarded by RegistryLock, as is g_nextContext. A null value means the client exists but has no
  // sink yet, or has had it taken away.
  static std::map<uint32_t, SdkEventSink*> sinks;
  return sinks;
}
// Starts at 1 because the destructor passes 0 as the context when it unhooks the callbacks.
uint32_t g_nextContext = 1;

// Runs f on the sink of that context while holding the registry lock; an unknown context or a null
// sink drops the event. The mutex is not recursive, so a sink must not call SetEventSink or
// destroy a client from inside a callback. All clients share this lock, so a slow sink also holds
// up the others' events.
template <typename F>
void WithSink(uint32_t context, F&& f) {
  std::lock_guard lock(RegistryLock());
  auto it = Sinks().find(context);
  if (it != Sinks().end() && it->second) f(*it->second);
}

void OnConnect(int connected, uint32_t context) {
  WithSink(context, [&](SdkEventSink& s) { s.OnConnectState(connected); });
}
void OnPlugin(int plugged, DeviceInfo* info, uint32_t context) {
  // A null payload is dropped before the lock is taken, because the lambda dereferences it to give
  // the sink a reference.
  if (!info) return;
  WithSink(context, [&](SdkEventSink& s) { s.OnDevicePlugin(plugged, *info); });
}
void OnState(DeviceState* state, uint32_t context) {
  if (!state) return;
  WithSink(context, [&](SdkEventSink& s) { s.OnDeviceState(*state); });
}
void OnFrame(TouchPointFrame* frame, uint32_t context) {
  if (!frame) return;
  WithSink(context, [&](SdkEventSink& s) { s.OnTouchFrame(*frame); });
}

}  // namespace

// Returns null when the library refuses or gives no user; outResult receives the library's code in
// both cases, so it can read 0 beside a null client.
std::unique_ptr<TouchLinkSdkClient> TouchLinkSdkClient::Start(uint32_t address, uint16_t port,
                                                              int* outResult) {
  const SdkClientInfo info = PanelClientInfo(true);
  SdkUser* user = nullptr;
  // The settings hold the first octet in the lowest byte: the library's network order.
  const int rc = InitSdkUser(address, port, &info, &user);
  if (outResult) *outResult = rc;
  if (rc != 0 || !user) return nullptr;
  uint32_t context = 0;
  {
    // The entry is made before any callback is hooked up, with no sink. Events that arrive before
    // SetEventSink is called find the null and are dropped.
    std::lock_guard lock(RegistryLock());
    context = g_nextContext++;
    Sinks()[context] = nullptr;
  }
  SetOnConnectStateChangePro(OnConnect, context, user);
  SetOnDevicePluginChangePro(OnPlugin, context, user);
  SetOnDeviceStateChangePro(OnState, context, user);
  SetOnRecvTouchPointFramePro(OnFrame, context, user);
  // The constructor is private, which rules out std::make_unique here.
  return std::unique_ptr<TouchLinkSdkClient>(new TouchLinkSdkClient(user, context));
}

TouchLinkSdkClient::TouchLinkSdkClient(SdkUser* user, uint32_t context) : user_(user), context_(context) {}

TouchLinkSdkClient::~TouchLinkSdkClient() {
  // Callbacks are cut off first, so none runs into a sink while the library stops.
  {
    // Taking the lock waits for a callback in flight. It is released again before the library
    // calls below, so a callback blocked on it can go on, find no entry and return.
    std::lock_guard lock(RegistryLock());
    Sinks().erase(context_);
  }
  SetOnConnectStateChangePro(nullptr, 0, user_);
  SetOnDevicePluginChangePro(nullptr, 0, user_);
  SetOnDeviceStateChangePro(nullptr, 0, user_);
  SetOnRecvTouchPointFramePro(nullptr, 0, user_);
  // Comes last, since the four calls above still need the handle.
  FreeSdkUser(&user_);
}

// Replaces the sink under the lock: after SetEventSink(nullptr) returns, the old sink is no longer
// in use and may be destroyed.
void TouchLinkSdkClient::SetEventSink(SdkEventSink* sink) {
  std::lock_guard lock(RegistryLock());
  Sinks()[context_] = sink;
}

// The leading :: is needed here and in the forwarders below: without it the name would find the
// member itself, which hides the library function.
int TouchLinkSdkClient::GetServiceInfo(ServiceInfo* out) { return ::GetServiceInfo(out, user_); }
int TouchLinkSdkClient::SetClientSettings(const SdkClientInfo& info) {
  return ::SetClientSettings(&info, user_);
}
int TouchLinkSdkClient::GetDeviceList(DeviceInfo* array, int* inOutCount) {
  return ::GetDeviceList(array, inOutCount, user_);
}
int TouchLinkSdkClient::GetDeviceInfo(DeviceInfo* inOut) { return ::GetDeviceInfo(inOut, user_); }
int TouchLinkSdkClient::GetDeviceState(DeviceState* inOut) { return ::GetDeviceState(inOut, user_); }
int TouchLinkSdkClient::StartTouchDevice(DeviceState* inOut) { return ::StartTouchDevice(inOut, user_); }
int TouchLinkSdkClient::PauseTouchDevice(DeviceState* inOut) { return ::PauseTouchDevice(inOut, user_); }
int TouchLinkSdkClient::StopTouchDevice(DeviceState* inOut) { return ::StopTouchDevice(inOut, user_); }
int TouchLinkSdkClient::RestartTouchDevice(uint32_t id) { return ::RestartTouchDevice(id, user_); }
int TouchLinkSdkClient::GetDeviceStatusCode(uint32_t id, uint8_t* buffer, uint32_t* inOutSize) {
  return ::GetDeviceStatusCode(id, buffer, inOutSize, user_);
}
int TouchLinkSdkClient::GetDeviceProcess(uint32_t id, uint8_t* outPercent) {
  return ::GetDeviceProcess(id, outPercent, user_);
}
int TouchLinkSdkClient::GetDeviceSettingConfig(DeviceSettingConfig* inOut) {
  return ::GetDeviceSettingConfig(inOut, user_);
}
int TouchLinkSdkClient::GetDeviceTouchConfig(DeviceTouchConfig* inOut) {
  return ::GetDeviceTouchConfig(inOut, user_);
}
int TouchLinkSdkClient::GetDeviceCalibrationConfig(DeviceCalibrationConfig* inOut) {
  return ::GetDeviceCalibrationConfig(inOut, user_);
}
int TouchLinkSdkClient::GetDeviceAdvanceConfig(DeviceAdvanceConfig* inOut) {
  return ::GetDeviceAdvanceConfig(inOut, user_);
}
int TouchLinkSdkClient::GetDeviceFunctionConfig(DeviceFunctionConfig* inOut) {
  return ::GetDeviceFunctionConfig(inOut, user_);
}
// The setters take the configuration by reference, so a caller can't pass null, and give the
// library its address.
int TouchLinkSdkClient::SetDeviceSettingsConfig(const DeviceSettingConfig& config, uint8_t persist) {
  return ::SetDeviceSettingsConfig(&config, persist, user_);
}
int TouchLinkSdkClient::SetDeviceTouchConfig(const DeviceTouchConfig& config, uint8_t persist) {
  return ::SetDeviceTouchConfig(&config, persist, user_);
}
int TouchLinkSdkClient::SetDeviceCalibrationConfig(const DeviceCalibrationConfig& config, uint8_t persist) {
  return ::SetDeviceCalibrationConfig(&config, persist, user_);
}
int TouchLinkSdkClient::SetDeviceAdvanceConfig(const DeviceAdvanceConfig& config, uint8_t persist) {
  return ::SetDeviceAdvanceConfig(&config, persist, user_);
}
int TouchLinkSdkClient::SetDeviceFunctionConfig(const DeviceFunctionConfig& config, uint8_t persist) {
  return ::SetDeviceFunctionConfig(&config, persist, user_);
}
int TouchLinkSdkClient::DeviceCalibrationFineTuning(const FineTuneRequest& request) {
  return ::DeviceCalibrationFineTuning(&request, user_);
}
int TouchLinkSdkClient::RecoverTouchDeviceConfig(uint32_t id) {
  return ::RecoverTouchDeviceConfig(id, user_);
}
int TouchLinkSdkClient::ApplyTouchDeviceConfig(uint32_t id) { return ::ApplyTouchDeviceConfig(id, user_); }
int TouchLinkSdkClient::GetDeviceHardwareDevConfig(uint32_t id, ::HardwareDevConfig* out) {
  return ::GetDeviceHardwareDevConfig(id, out, user_);
}
int TouchLinkSdkClient::SetDeviceHardwareDevConfig(uint32_t id, const ::HardwareDevConfig& config) {
  return ::SetDeviceHardwareDevConfig(id, &config, user_);
}
int TouchLinkSdkClient::RecoverDeviceHardwareDevConfig(uint32_t id) {
  return ::RecoverDeviceHardwareDevConfig(id, user_);
}
int TouchLinkSdkClient::SetDeviceTouchSystemFile(uint32_t id, const void* data, uint32_t length) {
  return ::SetDeviceTouchSystemFile(id, data, length, user_);
}
int TouchLinkSdkClient::SetDeviceScanPatternFile(uint32_t id, const void* data, uint32_t length) {
  return ::SetDeviceScanPatternFile(id, data, length, user_);
}
int TouchLinkSdkClient::InitDeviceSSP(uint32_t id) { return ::InitDeviceSSP(id, user_); }
int TouchLinkSdkClient::StartTouchDeviceRecord(uint32_t id) { return ::StartTouchDeviceRecord(id, user_); }
int TouchLinkSdkClient::CancelTouchDeviceRecord(uint32_t id) { return ::CancelTouchDeviceRecord(id, user_); }
int TouchLinkSdkClient::FinishTouchDeviceRecord(uint32_t id, char16_t* outPath) {
  return ::FinishTouchDeviceRecord(id, outPath, user_);
}

}  // namespace nuvix
