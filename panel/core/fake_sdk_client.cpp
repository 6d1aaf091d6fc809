/*
 * Answers SdkClient calls from a list of devices in memory. A service call first goes through
 * Enter, which logs it and may return a failure before any device is looked up; after that the
 * device is found and the owner and configuration checks run before anything changes.
 * Configuration writes share WriteConfig and alter the working copy, which Persist carries over to
 * the applied copy. The Inject methods bypass Enter and call the sink directly, after any stored
 * state has been updated, so a sink that calls back in sees the new state.
 */
#include "panel/core/fake_sdk_client.h"

#include <algorithm>
#include <cstring>

namespace nuvix {

namespace {

// Compares raw bytes, so each byte of the five records counts, whether its field is in use or not.
// Persist relies on this to decide if a write reaches the frame.
bool SameCopy(const FakeConfigCopy& a, const FakeConfigCopy& b) {
  return std::memcmp(&a.settings, &b.settings, sizeof a.settings) == 0 &&
         std::memcmp(&a.touch, &b.touch, sizeof a.touch) == 0 &&
         std::memcmp(&a.calibration, &b.calibration, sizeof a.calibration) == 0 &&
         std::memcmp(&a.advance, &b.advance, sizeof a.advance) == 0 &&
         std::memcmp(&a.function, &b.function, sizeof a.function) == 0;
}

// Run states: Start sets 4, Pause turns 4 into 5, Stop sets 1.
constexpr uint8_t kRunning = 4, kPaused = 5, kStopped = 1;

}  // namespace

FakeSdkClient::FakeSdkClient() = default;

// The returned reference stays valid until the device is removed, because the list never moves its
// elements. Ids are not checked for duplicates: Device finds the first match, while RemoveDevice
// drops all of them.
FakeDevice& FakeSdkClient::AddDevice(const DeviceInfo& info, const FakeConfigCopy& config) {
  FakeDevice& d = devices_.emplace_back();
  d.info = info;
  d.working = config;
  const uint32_t id = info.deviceId;
  FakeConfigCopy& c = d.working;
  // The id is stamped into all five records before the applied copy is made. Stamped later, the
  // two copies would differ and the first Persist would count a frame write without any change.
  c.settings.deviceId = c.touch.deviceId = c.calibration.deviceId = id;
  c.advance.deviceId = c.function.deviceId = id;
  d.applied = d.working;
  return d;
}

FakeDevice* FakeSdkClient::Device(uint32_t id) {
  for (FakeDevice& d : devices_)
    if (d.info.deviceId == id) return &d;
  return nullptr;
}

void FakeSdkClient::RemoveDevice(uint32_t id) {
  devices_.remove_if([id](const FakeDevice& d) { return d.info.deviceId == id; });
}

// A negative count sets a standing answer that stays until it is scripted again with another
// negative count; otherwise the code is queued that many times behind those already waiting, and 0
// adds nothing.
void FakeSdkClient::Script(const std::string& name, int code, int times) {
  if (times < 0) {
    always_[name] = code;
    return;
  }
  auto& queue = script_[name];
  queue.insert(queue.end(), static_cast<size_t>(times), code);
}

std::vector<std::string> FakeSdkClient::CallNames() const {
  std::vector<std::string> names;
  for (const FakeCall& c : calls_) names.push_back(c.name);
  return names;
}

// The call is logged before any failure is decided, so failed calls show up in calls() too. A
// standing answer wins over the queue and leaves it untouched; the connection is looked at last. A
// scripted 0 therefore lets the call carry on as normal, even while disconnected.
int FakeSdkClient::Enter(const char* name, uint32_t id, uint8_t persist) {
  calls_.push_back({name, id, persist});
  if (auto it = always_.find(name); it != always_.end()) return it->second;
  if (auto it = script_.find(name); it != script_.end() && !it->second.empty()) {
    const int code = it->second.front();
    it->second.erase(it->second.begin());
    return code;
  }
  return connected_ ? 0 : SDK_ERR_NOT_CONNECTED;
}

// For calls that work on one device. The empty check comes first because front() on an empty list
// is undefined.
FakeDevice* FakeSdkClient::Find(uint32_t id) {
  if (devices_.empty()) return nullptr;
  if (id == SDK_ALL_DEVICES) return &devices_.front();
  return Device(id);
}

std::vector<FakeDevice*> FakeSdkClient::Targets(uint32_t id) {
  std::vector<FakeDevice*> out;
  if (id == SDK_ALL_DEVICES) {
    for (FakeDevice& d : devices_) out.push_back(&d);
  } else if (FakeDevice* d = Device(id)) {
    out.push_back(d);
  }
  return out;
}

// frameWrites goes up only when the copies differ, so applying twice in a row counts once. The
// owner slot is cleared in both cases; callers must have ruled out another client's hold
// beforehand.
void FakeSdkClient::Persist(FakeDevice& d) {
  if (!SameCopy(d.working, d.applied)) {
    d.applied = d.working;
    ++d.frameWrites;
  }
  d.owner = kFakeNoOwner;
}

DeviceState FakeSdkClient::StateOf(const FakeDevice& d) {
  DeviceState s{};
  s.deviceId = d.info.deviceId;
  s.frameRate = d.frameRate;
  s.runState = d.info.runState;
  s.deviceState = d.info.deviceState;
  s.statusCode = d.info.statusCode;
  return s;
}

// Common path of the five configuration setters; apply edits one device's working copy. With
// persist 0 the change stays in the working copy and this client becomes the holder, until Apply,
// Recover, a persisting write or a lost connection settles it.
template <typename Apply>
int FakeSdkClient::WriteConfig(const char* name, uint32_t id, uint8_t persist, Apply apply) {
  if (const int rc = Enter(name, id, persist)) return rc;
  const std::vector<FakeDevice*> targets = Targets(id);
  if (targets.empty()) return kSdkNoDevice;
  // All targets are checked before the first one is changed, so a single device held elsewhere
  // refuses a write to all devices without leaving some of them altered.
  for (FakeDevice* d : targets)
    if (d->owner == kFakeOtherClient) return kSdkHeld;
  // Only a write to a single id reports a missing configuration; a write to all devices skips such
  // devices in the loop below and still answers kSdkOk.
  if (id != SDK_ALL_DEVICES && !targets.front()->hasConfig) return kSdkNotReady;
  for (FakeDevice* d : targets) {
    if (!d->hasConfig) continue;
    apply(d->working);
    if (persist)
      Persist(*d);
    else
      d->owner = kFakeThisClient;
  }
  return kSdkOk;
}

void FakeSdkClient::InjectConnectState(int connected) {
  // Unsaved changes are undone before the sink hears of the loss. Devices held by another client
  // keep their working copy and owner.
  if (!connected) {
    for (FakeDevice& d : devices_)
      if (d.owner == kFakeThisClient) {
        d.working = d.applied;
        d.owner = kFakeNoOwner;
      }
  }
  connected_ = connected != 0;
  if (sink_) sink_->OnConnectState(connected);
}

void FakeSdkClient::InjectDevicePlugin(int plugged, const DeviceInfo& info) {
  if (sink_) sink_->OnDevicePlugin(plugged, info);
}

void FakeSdkClient::InjectDeviceState(const DeviceState& state) {
  // An unknown id changes nothing here, but the event still reaches the sink.
  if (FakeDevice* d = Device(state.deviceId)) {
    d->info.runState = state.runState;
    d->info.deviceState = state.deviceState;
    d->info.statusCode = state.statusCode;
    d->frameRate = state.frameRate;
  }
  if (sink_) sink_->OnDeviceState(state);
}

void FakeSdkClient::InjectTouchFrame(const TouchPointFrame& frame) {
  if (sink_) sink_->OnTouchFrame(frame);
}

int FakeSdkClient::GetServiceInfo(ServiceInfo* out) {
  if (const int rc = Enter("GetServiceInfo", 0)) return rc;
  *out = ServiceInfo{7, 0, 0, 0};
  return kSdkOk;
}

int FakeSdkClient::SetClientSettings(const SdkClientInfo& info) {
  if (const int rc = Enter("SetClientSettings", 0)) return rc;
  clientInfo_ = info;
  return kSdkOk;
}

// On entry the count is the room in the array, on return the number of records written. Devices
// with deviceState 0 are left out and use up no room; when the array is too small the rest is
// dropped and the answer is still kSdkOk.
int FakeSdkClient::GetDeviceList(DeviceInfo* array, int* inOutCount) {
  if (const int rc = Enter("GetDeviceList", 0)) return rc;
  int n = 0;
  for (const FakeDevice& d : devices_) {
    if (d.info.deviceState == 0) continue;
    if (n >= *inOutCount || n >= 255) break;
    array[n++] = d.info;
  }
  *inOutCount = n;
  return kSdkOk;
}

int FakeSdkClient::GetDeviceInfo(DeviceInfo* inOut) {
  if (const int rc = Enter("GetDeviceInfo", inOut->deviceId)) return rc;
  FakeDevice* d = Find(inOut->deviceId);
  if (!d) return kSdkNoDevice;
  *inOut = d->info;
  return kSdkOk;
}

int FakeSdkClient::GetDeviceState(DeviceState* inOut) {
  if (const int rc = Enter("GetDeviceState", inOut->deviceId)) return rc;
  FakeDevice* d = Find(inOut->deviceId);
  if (!d) return kSdkNoDevice;
  *inOut = StateOf(*d);
  return kSdkOk;
}

// For SDK_ALL_DEVICES only the first device starts, and the returned state carries that device's
// own id in place of the one passed in. Pause and Stop do the same.
int FakeSdkClient::StartTouchDevice(DeviceState* inOut) {
  if (const int rc = Enter("StartTouchDevice", inOut->deviceId)) return rc;
  FakeDevice* d = Find(inOut->deviceId);
  if (!d) return kSdkNoDevice;
  if (d->owner == kFakeOtherClient) return kSdkHeld;
  d->info.runState = kRunning;
  *inOut = StateOf(*d);
  return kSdkOk;
}

int FakeSdkClient::PauseTouchDevice(DeviceState* inOut) {
  if (const int rc = Enter("PauseTouchDevice", inOut->deviceId)) return rc;
  FakeDevice* d = Find(inOut->deviceId);
  if (!d) return kSdkNoDevice;
  if (d->owner == kFakeOtherClient) return kSdkHeld;
  // A device that is not running keeps its state, and the call still succeeds.
  if (d->info.runState == kRunning) d->info.runState = kPaused;
  *inOut = StateOf(*d);
  return kSdkOk;
}

int FakeSdkClient::StopTouchDevice(DeviceState* inOut) {
  if (const int rc = Enter("StopTouchDevice", inOut->deviceId)) return rc;
  FakeDevice* d = Find(inOut->deviceId);
  if (!d) return kSdkNoDevice;
  if (d->owner == kFakeOtherClient) return kSdkHeld;
  d->info.runState = kStopped;
  *inOut = StateOf(*d);
  return kSdkOk;
}

int FakeSdkClient::RestartTouchDevice(uint32_t id) {
  if (const int rc = Enter("RestartTouchDevice", id)) return rc;
  return Find(id) ? kSdkOk : kSdkNoDevice;
}

// A null buffer only asks for the size. Otherwise as much as fits is copied and the rest of the
// buffer is zeroed: with room for 8 and 12 bytes stored, 8 are copied and the size comes back as
// 12. The returned size can thus exceed what was written, and reportedStatusSize replaces it
// without affecting the copy.
int FakeSdkClient::GetDeviceStatusCode(uint32_t id, uint8_t* buffer, uint32_t* inOutSize) {
  if (const int rc = Enter("GetDeviceStatusCode", id)) return rc;
  FakeDevice* d = Find(id);
  if (!d) return kSdkNoDevice;
  const auto actual = static_cast<uint32_t>(d->statusCode.size());
  if (buffer) {
    const uint32_t n = std::min(*inOutSize, actual);
    std::copy_n(d->statusCode.begin(), n, buffer);
    std::fill(buffer + n, buffer + *inOutSize, uint8_t{0});
  }
  *inOutSize = d->reportedStatusSize ? d->reportedStatusSize : actual;
  return kSdkOk;
}

int FakeSdkClient::GetDeviceProcess(uint32_t id, uint8_t* outPercent) {
  if (const int rc = Enter("GetDeviceProcess", id)) return rc;
  if (!Find(id)) return kSdkNoDevice;
  *outPercent = 100;
  return kSdkOk;
}

// Each getter returns the working copy, so changes not yet applied are visible. The device is
// chosen by the deviceId inside the record, which is then overwritten as a whole. #Name makes the
// logged and scripted name equal to the method's name.
#define NUVIX_FAKE_GET(Name, Record, member)                     \
  int FakeSdkClient::Name(Record* inOut) {                       \
    if (const int rc = Enter(#Name, inOut->deviceId)) return rc; \
    FakeDevice* d = Find(inOut->deviceId);                       \
    if (!d) return kSdkNoDevice;                                 \
    if (!d->hasConfig) return kSdkNotReady;                      \
    *inOut = d->working.member;                                  \
    return kSdkOk;                                               \
  }
NUVIX_FAKE_GET(GetDeviceSettingConfig, DeviceSettingConfig, settings)
NUVIX_FAKE_GET(GetDeviceTouchConfig, DeviceTouchConfig, touch)
NUVIX_FAKE_GET(GetDeviceCalibrationConfig, DeviceCalibrationConfig, calibration)
NUVIX_FAKE_GET(GetDeviceAdvanceConfig, DeviceAdvanceConfig, advance)
NUVIX_FAKE_GET(GetDeviceFunctionConfig, DeviceFunctionConfig, function)
#undef NUVIX_FAKE_GET

int FakeSdkClient::SetDeviceSettingsConfig(const DeviceSettingConfig& config, uint8_t persist) {
  return WriteConfig("SetDeviceSettingsConfig", config.deviceId, persist, [&](FakeConfigCopy& c) {
    // The device keeps its own id, since config.deviceId may be SDK_ALL_DEVICES; storing that
    // would also make the copies differ. The touch, calibration and advance setters do the same.
    const uint32_t keep = c.settings.deviceId;
    c.settings = config;
    c.settings.deviceId = keep;
  });
}

int FakeSdkClient::SetDeviceTouchConfig(const DeviceTouchConfig& config, uint8_t persist) {
  return WriteConfig("SetDeviceTouchConfig", config.deviceId, persist, [&](FakeConfigCopy& c) {
    const uint32_t keep = c.touch.deviceId;
    c.touch = config;
    c.touch.deviceId = keep;
    // The stored count is held to at most 32, whatever the caller sends.
    c.touch.count = std::min<uint8_t>(c.touch.count, 32);
  });
}

int FakeSdkClient::SetDeviceCalibrationConfig(const DeviceCalibrationConfig& config, uint8_t persist) {
  return WriteConfig("SetDeviceCalibrationConfig", config.deviceId, persist, [&](FakeConfigCopy& c) {
    const uint32_t keep = c.calibration.deviceId;
    c.calibration = config;
    c.calibration.deviceId = keep;
    c.calibration.count = std::min<uint8_t>(c.calibration.count, 32);
  });
}

int FakeSdkClient::SetDeviceAdvanceConfig(const DeviceAdvanceConfig& config, uint8_t persist) {
  return WriteConfig("SetDeviceAdvanceConfig", config.deviceId, persist, [&](FakeConfigCopy& c) {
    const uint32_t keep = c.advance.deviceId;
    c.advance = config;
    c.advance.deviceId = keep;
  });
}

int FakeSdkClient::SetDeviceFunctionConfig(const DeviceFunctionConfig& config, uint8_t persist) {
  // The service keeps the function bytes as they are; only the persist rule runs.
  return WriteConfig("SetDeviceFunctionConfig", config.deviceId, persist, [](FakeConfigCopy&) {});
}

// Operation 0 saves, 1 zeroes all four stretches of the entry, and 2 to 5 add step to the top,
// bottom, left or right one. Changes go to the working copy and make this client the holder until
// they are saved or recovered.
int FakeSdkClient::DeviceCalibrationFineTuning(const FineTuneRequest& request) {
  if (const int rc = Enter("DeviceCalibrationFineTuning", request.deviceId)) return rc;
  FakeDevice* d = Find(request.deviceId);
  if (!d) return kSdkNoDevice;
  if (d->owner == kFakeOtherClient) return kSdkHeld;
  if (!d->hasConfig) return kSdkNotReady;
  DeviceCalibrationConfig& cal = d->working.calibration;
  // The index is checked for operations 0 and 1 as well, so a device with no calibration entries
  // answers 18 even to a save.
  if (request.calRectIndex >= cal.count || request.operation > 5) return 18;
  CalibrationEntry& e = cal.entries[request.calRectIndex];
  if (request.operation == 0) {
    Persist(*d);
    return kSdkOk;
  }
  if (request.operation == 1) {
    e.stretchLeft = e.stretchRight = e.stretchTop = e.stretchBottom = 0;
  } else {
    int8_t* v = request.operation == 2   ? &e.stretchTop
                : request.operation == 3 ? &e.stretchBottom
                : request.operation == 4 ? &e.stretchLeft
                                         : &e.stretchRight;
    if (*v < -119 || *v > 119) return 27;
    *v = static_cast<int8_t>(*v + request.step);
  }
  d->owner = kFakeThisClient;
  return kSdkOk;
}

int FakeSdkClient::RecoverTouchDeviceConfig(uint32_t id) {
  if (const int rc = Enter("RecoverTouchDeviceConfig", id)) return rc;
  const std::vector<FakeDevice*> targets = Targets(id);
  if (targets.empty()) return kSdkNoDevice;
  // One device held by another client stops the call before any device is reset. For a single id
  // that answers kSdkHeld, for all devices kSdkOk, so success there does not prove that anything
  // was recovered.
  for (FakeDevice* d : targets)
    if (d->owner == kFakeOtherClient) return id == SDK_ALL_DEVICES ? kSdkOk : kSdkHeld;
  for (FakeDevice* d : targets) {
    d->working = d->applied;
    d->owner = kFakeNoOwner;
  }
  return kSdkOk;
}

// Unlike Recover, a hold by another client is reported for all devices too, and then none of them
// is persisted.
int FakeSdkClient::ApplyTouchDeviceConfig(uint32_t id) {
  if (const int rc = Enter("ApplyTouchDeviceConfig", id)) return rc;
  const std::vector<FakeDevice*> targets = Targets(id);
  if (targets.empty()) return kSdkNoDevice;
  for (FakeDevice* d : targets)
    if (d->owner == kFakeOtherClient) return kSdkHeld;
  for (FakeDevice* d : targets) Persist(*d);
  return kSdkOk;
}

int FakeSdkClient::GetDeviceHardwareDevConfig(uint32_t id, ::HardwareDevConfig* out) {
  if (const int rc = Enter("GetDeviceHardwareDevConfig", id)) return rc;
  FakeDevice* d = Find(id);
  if (!d) return kSdkNoDevice;
  *out = d->hardwareConfig;
  return kSdkOk;
}

// This record has no working copy: it is replaced at once, frameWrites goes up even for identical
// bytes, and the owner slot stays as it was.
int FakeSdkClient::SetDeviceHardwareDevConfig(uint32_t id, const ::HardwareDevConfig& config) {
  if (const int rc = Enter("SetDeviceHardwareDevConfig", id)) return rc;
  FakeDevice* d = Find(id);
  if (!d) return kSdkNoDevice;
  if (d->owner == kFakeOtherClient) return kSdkHeld;
  d->hardwareConfig = config;
  ++d->frameWrites;
  return kSdkOk;
}

int FakeSdkClient::RecoverDeviceHardwareDevConfig(uint32_t id) {
  if (const int rc = Enter("RecoverDeviceHardwareDevConfig", id)) return rc;
  return Find(id) ? kSdkOk : kSdkNoDevice;
}

int FakeSdkClient::SetDeviceTouchSystemFile(uint32_t id, const void*, uint32_t length) {
  if (const int rc = Enter("SetDeviceTouchSystemFile", id)) return rc;
  if (!Find(id)) return kSdkNoDevice;
  // Only the length decides: 1023 bytes fail, 1024 pass. The data is not read.
  return length < 1024 ? kSdkFailed : kSdkOk;
}

int FakeSdkClient::SetDeviceScanPatternFile(uint32_t id, const void*, uint32_t) {
  if (const int rc = Enter("SetDeviceScanPatternFile", id)) return rc;
  return Find(id) ? kSdkOk : kSdkNoDevice;
}

int FakeSdkClient::InitDeviceSSP(uint32_t id) {
  if (const int rc = Enter("InitDeviceSSP", id)) return rc;
  return Find(id) ? kSdkOk : kSdkNoDevice;
}

// Recording takes the owner slot just as an unsaved write does; Cancel and Finish give it back.
int FakeSdkClient::StartTouchDeviceRecord(uint32_t id) {
  if (const int rc = Enter("StartTouchDeviceRecord", id)) return rc;
  FakeDevice* d = Find(id);
  if (!d) return kSdkNoDevice;
  if (d->owner == kFakeOtherClient) return kSdkHeld;
  d->recording = true;
  d->owner = kFakeThisClient;
  return kSdkOk;
}

int FakeSdkClient::CancelTouchDeviceRecord(uint32_t id) {
  if (const int rc = Enter("CancelTouchDeviceRecord", id)) return rc;
  FakeDevice* d = Find(id);
  if (!d) return kSdkNoDevice;
  if (d->owner == kFakeOtherClient) return kSdkHeld;
  // The earlier flag is kept for the answer, because the flag and the owner slot are cleared even
  // when no recording was going on; that case answers kSdkBusy.
  const bool was = d->recording;
  d->recording = false;
  d->owner = kFakeNoOwner;
  return was ? kSdkOk : kSdkBusy;
}

int FakeSdkClient::FinishTouchDeviceRecord(uint32_t id, char16_t* outPath) {
  if (const int rc = Enter("FinishTouchDeviceRecord", id)) return rc;
  FakeDevice* d = Find(id);
  if (!d) return kSdkNoDevice;
  if (d->owner == kFakeOtherClient) return kSdkHeld;
  const bool was = d->recording;
  d->recording = false;
  d->owner = kFakeNoOwner;
  // Without a recording outPath is left untouched.
  if (!was) return kSdkBusy;
  const std::u16string path =
      recordFolder + std::u16string(d->info.serialNumber, d->info.serialNumber + 15) + u".kd";
  // At most 254 characters plus the terminator are written, so outPath needs room for 255. The
  // default folder gives 15 + 15 + 3 = 33 characters.
  const size_t n = std::min<size_t>(path.size(), 254);
  std::copy_n(path.begin(), n, outPath);
  outPath[n] = 0;
  return kSdkOk;
}

}  // namespace nuvix
