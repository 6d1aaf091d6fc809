/*
 * Controls one touch device: starts, pauses and stops its thread, reports its state and keeps its
 * identity. Requests are passed by writing runCommand and, except for a pause, signalling
 * threadEvent; runState tells how far the thread has got. StartThread creates the event and the
 * data link, and StopThread frees them after the join. dataMutex covers the identity, the
 * configurations and the touch system. A pending worker command blocks StartThread.
 */
#include "service/device/touch_device.h"

#include <algorithm>

#include "common/utf16.h"
#include "platform/interface_kind.h"
#include "service/base/service_log.h"
#include "service/device/device_protocol.h"
#include "service/outputs/diag_record.h"
#include "service/outputs/output_mapper.h"
#include "touchcore/touch_system.h"

namespace nuvix {

namespace {
// Only the pointer is kept, so the observer must outlive its use by the device threads.
std::atomic<const DeviceObserver*> g_observer{nullptr};
}  // namespace

void SetDeviceObserver(const DeviceObserver* observer) { g_observer.store(observer); }

const DeviceObserver* CurrentDeviceObserver() { return g_observer.load(); }

CTouchDevice::CTouchDevice() = default;

CTouchDevice::~CTouchDevice() {
  StopRequestWorker();  // first: a worker would start the device again
  StopThread();
  std::lock_guard lock(dataMutex);
  recorder.reset();
  scanFrame = nullptr;
  // This frame came from the touch system's NewPointFrame, so the pointer is dropped before that
  // system is cleared.
  collection = nullptr;
  if (touchSystem) touchSystem->Clear();
  touchSystem.reset();
}

bool CTouchDevice::ResolveControlPath() {
  std::u16string found;
  if (service == nullptr || !FindHidSibling(service->Backend(), interfacePath, found)) {
    LogPrint(true, "[E] failed to get ctrl device path!");
    controlPath.clear();
    return false;
  }
  LowerAsciiInPlace(found);
  controlPath = std::move(found);
  LogPrint(true, "CTRL device path is:%s", Utf16ToUtf8(controlPath).c_str());
  return true;
}

// True means started, resumed or already running; false means that a request worker's command is
// still pending.
bool CTouchDevice::StartThread() {
  if (workerCommand != kNoWorkerCommand) return false;
  const RunState state = runState;
  if (state == RunState::NotStarted) {
    StopThread();  // joins a thread that has finished
    // A New or Known device has to be identified first; in another state the thread goes directly
    // to Running.
    runState = (deviceState == DeviceStateCode::New || deviceState == DeviceStateCode::Known)
                   ? RunState::Identifying
                   : RunState::Running;
    status = StatusCode::Ok;
    threadEvent = std::make_unique<AutoResetEvent>(false);
    // The last stop leaves Stop in runCommand, which would otherwise meet the new thread. Command,
    // event and link are all set before the thread that uses them exists.
    runCommand = RunCommand::Run;
    dataLink = std::make_unique<CDeviceLink>(service->Backend());
    deviceThread = std::thread([this] { DeviceThread(); });
    return true;
  }
  if (state == RunState::Paused) {
    runCommand = RunCommand::Run;
    if (threadEvent) threadEvent->Set();
  }
  return true;
}

bool CTouchDevice::StopThread() {
  if (!deviceThread.joinable()) return true;
  // A thread cannot join itself; the caller gets false and no stop is requested.
  if (deviceThread.get_id() == std::this_thread::get_id()) return false;
  if (controlMutex.HeldByThisThread()) {
    // The device thread takes the control mutex after a failed frame read: joining it here
    // could wait for ever.
    LogPrint(true, "[E] Device thread not stopped: control device is locked by the caller!");
    return false;
  }
  RequestStop();
  deviceThread.join();
  // Freed only after the join, as the thread may use both until it ends.
  threadEvent.reset();
  dataLink.reset();
  return true;
}

void CTouchDevice::RequestStop() {
  if (!deviceThread.joinable()) return;
  // The command is written before the link and the event are signalled, so whichever wakes the
  // thread, it finds Stop. This does not wait for the thread to end.
  runCommand = RunCommand::Stop;
  if (dataLink) dataLink->RequestStop();
  if (threadEvent) threadEvent->Set();
}

void CTouchDevice::RequestPause() {
  // No wake: the event is what ends the pause (resume, stop, re-apply), and a signal left
  // set here would let the paused loop read one more frame.
  if (deviceThread.joinable()) runCommand = RunCommand::Pause;
}

bool CTouchDevice::InFrameLoop() const {
  const RunState state = runState;
  return state == RunState::Running || state == RunState::Paused;
}

void CTouchDevice::ResumeAfterConfigWrite() {
  if (InFrameLoop()) {
    runState = RunState::Running;
    RequestReapply();
    return;
  }
  RunCommand pause = RunCommand::Pause;
  // Outside the frame loop only a pending Pause is turned back into Run; a Stop that arrived in
  // the meantime is kept.
  runCommand.compare_exchange_strong(pause, RunCommand::Run);
}

void CTouchDevice::RequestReapply() {
  if (!deviceThread.joinable()) return;
  runCommand = RunCommand::Reapply;
  if (threadEvent) threadEvent->Set();
}

DeviceStateEvent CTouchDevice::StateRecord(uint8_t code) const {
  DeviceStateEvent e;
  e.code = code;
  e.id = id;
  e.frameRate = frameRate;
  e.runState = WireByte(runState);
  e.deviceState = WireByte(deviceState);
  e.status = WireCode(status);
  return e;
}

void CTouchDevice::NotifyState() {
  const DeviceStateEvent e = StateRecord(SDK_EVT_DEVICE_STATE);
  // The observer is called on the calling thread and before the service, with the same record the
  // service gets.
  if (const DeviceObserver* o = CurrentDeviceObserver(); o != nullptr && o->stateEvent != nullptr)
    o->stateEvent(o->context, *this, e);
  if (service != nullptr) service->SendDeviceState(e);
}

void CTouchDevice::NotifyAdded() {
  const DeviceStateEvent e = StateRecord(SDK_EVT_DEVICE_ADDED);
  if (const DeviceObserver* o = CurrentDeviceObserver(); o != nullptr && o->stateEvent != nullptr)
    o->stateEvent(o->context, *this, e);
  if (service != nullptr) service->SendDeviceEvent(SDK_EVT_DEVICE_ADDED, *this);
}

DeviceIdentity CTouchDevice::Identity() const {
  DeviceIdentity i;
  // One lock for the whole copy, so the fields cannot mix two StoreIdentity calls. Without a touch
  // system the sizes keep their initial values.
  std::lock_guard lock(dataMutex);
  i.serialNumber = serialNumber;
  i.identityReserved = identityReserved;
  i.firmwareVersion = firmwareVersion;
  i.maxTouches = maxTouches;
  i.reserved = reserved;
  i.manufactureDate = manufactureDate;
  i.infoByte27 = infoByte27;
  i.identityByte = identityByte;
  i.hardwareLetter = hardwareLetter;
  i.firmwareVersionCopy = firmwareVersionCopy;
  i.touchSystemVersion = touchSystemVersion;
  GeometryRecord g;
  if (touchSystem && touchSystem->GetGeometry(&g)) {
    i.physicalWidth = g.physicalWidth;
    i.physicalHeight = g.physicalHeight;
    i.width = g.width;
    i.height = g.height;
  }
  return i;
}

std::vector<uint8_t> CTouchDevice::HardwareDataCopy() const {
  std::lock_guard lock(dataMutex);
  return hardwareData;
}

// Collects into a temporary frame just to learn whether CollectPoints succeeds. points is written
// only when true is returned, but geometry may already be filled on false.
bool CTouchDevice::ProbePoints(GeometryRecord& geometry, bool& points) {
  std::lock_guard lock(dataMutex);
  CTouchSystem* system = touchSystem.get();
  if (system == nullptr || !system->GetGeometry(&geometry)) return false;
  FramePointBuffer* snapshot = system->NewPointFrame();
  if (snapshot == nullptr) return false;
  points = system->CollectPoints(*snapshot);
  // The storage goes first, because its pointer is read from the frame freed next.
  system->PoolFree(snapshot->storage);
  system->PoolFree(snapshot);
  return true;
}

void CTouchDevice::StoreIdentity(const DeviceInfoBlock& info,
                                 std::unique_ptr<std::array<uint8_t, kDeviceInfoBlockSize>> block,
                                 std::unique_ptr<HardwareDevConfig> config) {
  std::lock_guard lock(dataMutex);
  std::copy(info.serial.begin(), info.serial.end(), serialNumber.begin());
  identityReserved = info.reserved;
  firmwareVersion = info.firmwareVersion;
  maxTouches = info.maxTouches;
  reserved = 0;
  manufactureDate = info.manufactureDate;
  infoByte27 = info.infoByte27;
  identityByte = info.identityByte;
  hardwareLetter = info.hardwareLetter;
  firmwareVersionCopy = info.firmwareVersion;
  touchSystemVersion = info.touchSystemVersion;
  identityBlock = std::move(block);
  // The working configuration is a separate copy, made before config is moved from; config must
  // not be null.
  workingConfig_ = std::make_unique<HardwareDevConfig>(*config);
  appliedConfig_ = std::move(config);
}

FramePointBuffer* CTouchDevice::TakePointBuffer() { return pointQueue.Take(maxTouches); }

void CTouchDevice::FreePointBuffers() { pointQueue.FreeAll(); }

std::unique_ptr<CTouchDevice> CreateTouchDevice(DeviceHost* service, std::u16string_view path, uint32_t id) {
  auto device = std::make_unique<CTouchDevice>();
  device->id = id;
  device->serialNumber.fill(uint8_t('?'));
  device->interfacePath = std::u16string(path);
  LowerAsciiInPlace(device->interfacePath);
  // Must be set before ResolveControlPath, which fails without a service. That failure does not
  // stop the creation: the device then has an empty control path.
  device->service = service;
  device->ResolveControlPath();
  device->workerCommand = kNoWorkerCommand;
  device->workerWait = -1;
  device->ReleaseOwner();
  if (service != nullptr) device->pointQueue.SetLimit(service->Settings().pointBufferLimit);
  return device;
}

// Counts a good frame and, once more than 1000 ms have passed, gives the rate and starts a new
// period. 121 frames in 1001 ms give 120.88, stored as 120. Until then rate is left unchanged.
bool FrameRateCounter::Count(uint32_t frameValue, uint16_t& rate) {
  ++goodFrames;
  // Unsigned subtraction stays right when the time wraps: from 0xFFFFFF00 to 0x00000300 is 1024.
  const uint32_t elapsed = frameValue - lastTime;
  if (elapsed <= 1000) return false;
  const double perSecond = double(goodFrames) * 1000.0 / double(elapsed);
  // Limited first, since converting a double too large for uint16_t is undefined.
  rate = uint16_t(std::min(perSecond, 65535.0));
  lastTime = frameValue;
  goodFrames = 0;
  return true;
}

}  // namespace nuvix
