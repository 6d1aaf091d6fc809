#pragma once
// CTouchDevice: the record of one touch frame in bulk mode, owned by the service's device
// list. The service creates it when the frame's bulk interface arrives and destroys it
// when the interface goes.
//
// Threads of a device:
//   device thread  opens the bulk interface, identifies the frame, reads its configuration,
//                  status and HardwareData, loads the touch system, then reads scan frames
//                  and feeds them to the core; reconnects after communication failures.
//   frame thread   started at every frame-loop start: runs the core's stages on each fed
//                  frame and collects its points into FramePointBuffer records.
//   output thread  started by the frame thread: passes every buffer through the outputs.
// Each runs while its running flag is set and is woken by an auto-reset event; stopping
// clears the flag, signals the event and joins the thread, in reverse order of starting.
//
// Locks (outermost first): the control mutex (control link) and the data mutex (identity,
// HardwareData, both configuration copies, the touch system, the scan frame, the recorder)
// are never held together by the device threads (ApplyConfigToDevice takes the control
// mutex, then the data mutex); the data mutex may be followed by the point-queue mutex; the
// log mutex is always innermost. A device thread is never joined while the control mutex
// is held (the device thread itself takes it after a failed frame read).
//
// The configuration copies are the record's own: only its methods reach them, and each of
// those takes the data mutex itself, so none of them is called with that mutex held.
// Outside the device threads the control link is reached the same way, through
// UseControlLink and EndControlLink, which take the control mutex. The client holding the
// device is an atomic of its own, so deciding who may act on a device never waits for a
// frame thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/hardware_dev_config.h"
#include "common/sdk_wire.h"
#include "platform/auto_reset_event.h"
#include "service/device/device_host.h"
#include "service/device/device_link.h"
#include "service/device/frame_point_buffer.h"
#include "service/outputs/output_trace.h"

namespace nuvix {

class CTouchSystem;
struct CDiagRecord;
struct DeviceInfoBlock;
struct GeometryRecord;
struct MapperFrameRecord;

// The four states below are bytes on the SDK wire (the status a u32); WireByte and
// WireCode give those values where a state meets a record for clients.

// Run state of the device thread.
enum class RunState : uint8_t {
  NotStarted = 0,   // no device thread running
  Ended = 1,        // a run has ended (between connection attempts)
  Identifying = 3,  // starting, with identification
  Running = 4,      // frame loop
  Paused = 5,
  IdentityFailed = 7,  // the frame was asked to restart
};

// Device state as SDK clients know it.
enum class DeviceStateCode : uint8_t {
  New = 0,    // never announced to SDK clients
  Known = 1,  // announced, to be identified (again)
  Ready = 2,  // identified and core loaded
};

enum class RunCommand : uint8_t {
  Stop = 0,
  Run = 1,
  Pause = 2,
  Reapply = 3,  // restart the frame loop keeping the pause state
};

// Status sent to SDK clients with the device state (a u32 on the wire).
enum class StatusCode : uint32_t {
  Ok = 0,
  OpenFailed = 1,
  IdentityFailed = 2,
  HardwareDataFailed = 3,
  CoreLoadFailed = 4,
  Recovering = 6,   // frames flow again after a tolerated failure
  ReadFailed = 7,   // a frame read failed with another code
  DeviceFault = 8,  // the frame reports a fault
};

constexpr uint8_t WireByte(RunState state) { return uint8_t(state); }
constexpr uint8_t WireByte(DeviceStateCode state) { return uint8_t(state); }
constexpr uint32_t WireCode(StatusCode status) { return uint32_t(status); }

// The request worker's reply to its client: [0x37, command, u32 status, u32 0].
inline constexpr uint8_t kWorkerReplyCode = 0x37;
inline constexpr int32_t kWorkerReplyLength = 10;
inline constexpr uint8_t kWorkerWriteHardwareData = 'R';
inline constexpr uint8_t kWorkerWriteConfigImage = 'S';
namespace WorkerStatus {
inline constexpr uint32_t Ok = 0;
inline constexpr uint32_t OpenFailed = 19;   // the interface cannot be opened
inline constexpr uint32_t WriteFailed = 20;  // the frame refused the write
inline constexpr uint32_t ParseFailed = 21;  // the data are not a valid image or blob
}  // namespace WorkerStatus

inline constexpr size_t kSerialNumberSize = 15;
inline constexpr size_t kIdentityReservedSize = 12;
inline constexpr uint8_t kNoOwnerClient = 255;
inline constexpr uint8_t kNoWorkerCommand = 255;

// A mutex that knows its owner, so that a call which must not run under it can refuse
// instead of deadlocking.
class OwnedMutex {
 public:
  void lock() {
    mutex_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
  }
  void unlock() {
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
  }
  bool HeldByThisThread() const {
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
};

// Sees what the device threads announce, whether or not SDK clients are connected (tests).
struct DeviceObserver {
  void* context = nullptr;
  void (*stateEvent)(void* context, const CTouchDevice& device, const DeviceStateEvent& event) = nullptr;
  OutputTraceFn outputStep = nullptr;        // every output step of every buffer
  OutputEventTraceFn outputEvent = nullptr;  // every shortcut event the output chain sends
};
// Process-wide; null removes it. Set it while no device thread runs.
void SetDeviceObserver(const DeviceObserver* observer);
const DeviceObserver* CurrentDeviceObserver();

// What a device knows of itself, read in one section under its data mutex.
struct DeviceIdentity {
  std::array<uint8_t, kSerialNumberSize> serialNumber{};
  std::array<uint8_t, kIdentityReservedSize> identityReserved{};
  uint32_t firmwareVersion = 0;
  uint8_t maxTouches = 0;
  uint32_t reserved = 0;
  uint32_t manufactureDate = 0;
  uint8_t infoByte27 = 0;
  uint8_t identityByte = 0;
  uint8_t hardwareLetter = 0;
  uint32_t firmwareVersionCopy = 0;
  uint32_t touchSystemVersion = 0;
  // The loaded core's frame (physical size, touch-area range); 0 without a core.
  int32_t physicalWidth = 0;
  int32_t physicalHeight = 0;
  int16_t width = 0;
  int16_t height = 0;
};

struct CTouchDevice {
  uint32_t id = 0;
  mutable std::mutex dataMutex;  // see the lock notes above
  std::u16string interfacePath;  // lower case, the bulk interface
  std::u16string controlPath;    // lower case HID control interface; empty: not found
  OwnedMutex controlMutex;       // guards controlLink
  std::unique_ptr<CDeviceLink> controlLink;

  // Identity (under the data mutex), from the last identity block read.
  std::array<uint8_t, kSerialNumberSize> serialNumber{};  // '?' until identified
  std::array<uint8_t, kIdentityReservedSize> identityReserved{};
  uint32_t firmwareVersion = 0;
  uint8_t maxTouches = 0;
  uint32_t reserved = 0;
  uint32_t manufactureDate = 0;
  std::vector<uint8_t> hardwareData;
  std::unique_ptr<std::array<uint8_t, kDeviceInfoBlockSize>> identityBlock;
  uint8_t infoByte27 = 0;
  uint8_t identityByte = 0;
  uint8_t hardwareLetter = 0;
  uint32_t firmwareVersionCopy = 0;
  uint32_t touchSystemVersion = 0;

  uint32_t startDate = 0;               // yyyymmdd of the device thread's last start
  uint32_t startTime = 0;               // hhmmss
  std::atomic<uint32_t> frameCount{0};  // scan frames requested since the thread started
  std::atomic<uint16_t> frameRate{0};
  std::atomic<RunState> runState{RunState::NotStarted};
  std::atomic<DeviceStateCode> deviceState{DeviceStateCode::New};
  std::atomic<RunCommand> runCommand{RunCommand::Stop};
  std::atomic<bool> frameThreadRunning{false};
  std::atomic<bool> outputThreadRunning{false};
  std::atomic<StatusCode> status{StatusCode::Ok};

  std::atomic<bool> recording{false};         // a diagnosis recording is wanted
  std::unique_ptr<CDiagRecord> recorder;      // under the data mutex
  std::unique_ptr<CTouchSystem> touchSystem;  // under the data mutex
  ScanFrame* scanFrame = nullptr;             // in the touch system's pool while the frame loop runs

  // Request worker (a one-shot thread writing HardwareData 'R' or a configuration image 'S'
  // to the frame while the device thread is stopped). The SDK handler fills the fields
  // with the device thread stopped and no command pending, then calls StartRequestWorker.
  std::atomic<uint8_t> workerCommand{kNoWorkerCommand};  // pending unless 255
  uint8_t workerSlot = 0;                                // the requesting SDK client
  uint8_t workerTag = 0;                                 // its request tag, sent back with the reply
  int32_t workerWait = -1;                      // ms before the device runs again; -1: it was not running
  int32_t workerDataLength = 0;                 // bytes of workerData that belong to the request
  std::vector<uint8_t> workerData;              // reused between requests
  std::unique_ptr<AutoResetEvent> workerEvent;  // only with a wait other than 0 and -1
  std::thread workerThread;
  std::atomic<bool> workerStopping{false};  // set by StopRequestWorker: no restart after it

  std::unique_ptr<AutoResetEvent> threadEvent;  // wakes the device thread
  std::thread deviceThread;
  // Under --realtime (service/device/frame_path_scheduling.h): whether the device thread
  // runs under SCHED_FIFO, and the processor the device, frame and output threads keep to
  // during a run of the frame loop (-1 none), set before the frame thread starts.
  bool framePathRealtime = false;
  int framePathProcessor = -1;
  // The device thread's link to the bulk interface: made before the thread starts and
  // dropped after it is joined, so StopThread can cut a long transfer short.
  std::unique_ptr<CDeviceLink> dataLink;

  // Frame and output threads.
  std::thread frameThread;
  std::unique_ptr<AutoResetEvent> frameConsumed;  // set: the frame thread may be fed
  std::unique_ptr<AutoResetEvent> frameReady;     // set: a fed frame waits
  std::unique_ptr<AutoResetEvent> outputReady;    // set: a buffer waits in the ready queue
  std::thread outputThread;
  FramePointQueue pointQueue;
  // What the output thread builds its outputs from, taken by the frame thread under the data
  // mutex before the output thread starts (the output thread never waits for that mutex,
  // which a stalled frame thread holds until a buffer comes back).
  std::unique_ptr<HardwareDevConfig> outputConfig;
  std::unique_ptr<MapperFrameRecord> outputFrame;
  FramePointBuffer* collection = nullptr;  // the touch system's collected frame (its pool)
  bool framePending = false;               // a fed frame not yet processed (data mutex)

  DeviceHost* service = nullptr;  // the owning service
  CTouchDevice* next = nullptr;   // next device of the service's list

  CTouchDevice();
  ~CTouchDevice();  // stops the threads, frees what the record owns
  CTouchDevice(const CTouchDevice&) = delete;
  CTouchDevice& operator=(const CTouchDevice&) = delete;

  // Finds the HID control interface beside the bulk interface and keeps its path.
  bool ResolveControlPath();
  // False while a request worker command is pending. Starts the device thread when none
  // runs, resumes a paused one, else does nothing; true.
  bool StartThread();
  // Stops and joins the device thread when there is one; true. A transfer under way ends
  // before its next chunk. Refuses (false) when the calling thread holds the control
  // mutex, which the device thread may be waiting for.
  bool StopThread();
  // Asks the device thread to stop without waiting for it (run command 0, the link's stop,
  // the wake), so that several devices stop at once; StopThread then joins.
  void RequestStop();
  // Asks a running frame loop to pause (run command 2) before its next frame read.
  void RequestPause();
  // Asks the frame loop to restart with the configuration applied again (run command 3).
  void RequestReapply();
  // Whether the device thread is in its frame loop (running or paused).
  bool InFrameLoop() const;
  // Lets a device thread paused for a write of the frame's configuration go on: a frame
  // loop restarts running with the copies as they are now (a re-apply rather than a plain
  // resume, so a pause the loop has not reached yet cannot take hold afterwards); a thread
  // that left its loop meanwhile only loses the pause asked for before the write.
  void ResumeAfterConfigWrite();
  // Stops a request worker when there is one: cuts its wait short and joins it; a worker
  // stopped this way does not start the device again.
  void StopRequestWorker();
  // Joins a previous worker, makes the wait event when the wait needs one and starts the
  // worker thread; true.
  bool StartRequestWorker();
  // The worker thread: carries out workerCommand once, replies to the requesting client,
  // and lets the device run again when it was running.
  void RequestWorker();

  // Stamps the applied configuration (editor, local date and time) and writes it to the
  // frame over the control link; true on DE_OK.
  bool ApplyConfigToDevice();
  // Copies the applied configuration over the working one when they differ and makes a
  // running or paused frame loop re-apply it. False without an applied copy.
  bool RestoreSettings();
  // Drops any recorder, asks for a new one and starts the device; true.
  bool StartRecord();
  // Drops the recorder and stops recording; the device keeps running. True.
  bool CancelRecord();
  // Frees the recorder; the data mutex is held by the caller.
  void DiscardRecorder();

  // The configuration copies: the working one, read and edited by SDK clients, and the
  // applied one, given to the core and written to the frame. Neither exists before the
  // first identification. Every call takes the data mutex.
  bool HasWorkingConfig() const;
  std::optional<HardwareDevConfig> WorkingConfig() const;  // a copy
  std::optional<HardwareDevConfig> AppliedConfig() const;  // a copy
  // Runs read(const HardwareDevConfig&) on the copy; false, without running it, when there
  // is no such copy.
  template <class Read>
  bool ReadWorkingConfig(Read&& read) const;
  template <class Read>
  bool ReadAppliedConfig(Read&& read) const;
  // Runs change(HardwareDevConfig&) on the copy; false, without running it, when there is
  // no such copy.
  template <class Change>
  bool ChangeWorkingConfig(Change&& change);
  template <class Change>
  bool ChangeAppliedConfig(Change&& change);
  // Replaces a copy; nullopt drops it.
  void SetWorkingConfig(std::optional<HardwareDevConfig> config);
  void SetAppliedConfig(std::optional<HardwareDevConfig> config);
  // Working -> applied (the applied copy made when there is none); true when they differed,
  // so that the applied copy is to be written to the frame. False without a working copy.
  bool CommitWorkingConfig();
  // Applied -> working; true when they differed. False without both copies.
  bool RecoverWorkingConfig();
  // A record the frame now stores goes into both copies: the applied one (made when there
  // is none yet) and the working one when there is one.
  void StoreInCopies(const HardwareDevConfig& record);
  // The raw tail of the applied copy (the factory configuration) into record, which is to
  // be written to the frame; nothing without an applied copy.
  void KeepRawTail(HardwareDevConfig& record) const;
  // The factory configuration: the applied copy's tail when it decodes as a block of its
  // own, else the default of the hardware letter keeping that tail (none without a copy).
  HardwareDevConfig FactoryConfig() const;

  // The control link, each call under the control mutex (so none is made with it held, and
  // the data mutex may be taken inside). Runs use(CDeviceLink&); false, without running it,
  // while the link is closed.
  template <class Use>
  bool UseControlLink(Use&& use);
  // Runs last(CDeviceLink&), then drops the link; false, without running it, while closed.
  template <class Last>
  bool EndControlLink(Last&& last);

  // The SDK client holding the device; kNoOwnerClient while none does.
  uint8_t OwnerClient() const { return ownerClient_.load(); }
  // Held by a client other than slot.
  bool HeldByOther(uint8_t slot) const {
    const uint8_t owner = ownerClient_.load();
    return owner != kNoOwnerClient && owner != slot;
  }
  void ClaimOwner(uint8_t slot) { ownerClient_.store(slot); }
  void ReleaseOwner() { ownerClient_.store(kNoOwnerClient); }

  // Identity and the loaded core's frame, in one section.
  DeviceIdentity Identity() const;
  std::vector<uint8_t> HardwareDataCopy() const;
  // The loaded core's geometry, and whether it has points now (collected into a frame of
  // its pool, which is freed again). False without a core, its geometry or a free frame.
  bool ProbePoints(GeometryRecord& geometry, bool& points);

  // Queues SDK_EVT_DEVICE_STATE for all clients when any is connected.
  void NotifyState();
  // Queues SDK_EVT_DEVICE_ADDED for all clients when any is connected.
  void NotifyAdded();

  void DeviceThread();
  void FrameThread();
  void OutputThread();

  FramePointBuffer* TakePointBuffer();
  void FreePointBuffers();

  // The device thread's identification: identity, identity block and both copies (working
  // and applied made from config) change in one section, so a reader never sees a freed
  // block or a half-made identity.
  void StoreIdentity(const DeviceInfoBlock& info,
                     std::unique_ptr<std::array<uint8_t, kDeviceInfoBlockSize>> block,
                     std::unique_ptr<HardwareDevConfig> config);
  // The applied copy for a holder of the data mutex (the device threads' own sections that
  // load the core, re-apply the settings and start a recording); null without one.
  const HardwareDevConfig* AppliedConfigHeld(const std::lock_guard<std::mutex>& held) const;

 private:
  DeviceStateEvent StateRecord(uint8_t code) const;

  std::unique_ptr<HardwareDevConfig> workingConfig_;  // under the data mutex
  std::unique_ptr<HardwareDevConfig> appliedConfig_;  // under the data mutex
  std::atomic<uint8_t> ownerClient_{kNoOwnerClient};
};

template <class Use>
bool CTouchDevice::UseControlLink(Use&& use) {
  std::lock_guard lock(controlMutex);
  if (!controlLink) return false;
  use(*controlLink);
  return true;
}

template <class Last>
bool CTouchDevice::EndControlLink(Last&& last) {
  std::lock_guard lock(controlMutex);
  if (!controlLink) return false;
  last(*controlLink);
  controlLink.reset();
  return true;
}

template <class Read>
bool CTouchDevice::ReadWorkingConfig(Read&& read) const {
  std::lock_guard lock(dataMutex);
  if (!workingConfig_) return false;
  read(static_cast<const HardwareDevConfig&>(*workingConfig_));
  return true;
}

template <class Read>
bool CTouchDevice::ReadAppliedConfig(Read&& read) const {
  std::lock_guard lock(dataMutex);
  if (!appliedConfig_) return false;
  read(static_cast<const HardwareDevConfig&>(*appliedConfig_));
  return true;
}

template <class Change>
bool CTouchDevice::ChangeWorkingConfig(Change&& change) {
  std::lock_guard lock(dataMutex);
  if (!workingConfig_) return false;
  change(*workingConfig_);
  return true;
}

template <class Change>
bool CTouchDevice::ChangeAppliedConfig(Change&& change) {
  std::lock_guard lock(dataMutex);
  if (!appliedConfig_) return false;
  change(*appliedConfig_);
  return true;
}

// A new record for the bulk interface at path with identifier id: lower-case path, serial
// number of '?', control path resolved (and logged), no owner client.
std::unique_ptr<CTouchDevice> CreateTouchDevice(DeviceHost* service, std::u16string_view path, uint32_t id);

// Ends the device's recording: saves it as folder + "/" + serial + ".kd" (KdFilePath) and
// drops it whether or not the save worked. False without a recorder, for a device never
// identified or when the save failed; else true with the path in pathOut when given.
bool SaveDeviceRecord(CTouchDevice& device, const std::string& folder, std::u16string* pathOut);

// The frame rate of the frame loop, counted from the frames' own time stamps: good frames
// since the last update, divided by the time since then once more than 1,000 ms passed.
struct FrameRateCounter {
  uint32_t goodFrames = 0;
  uint32_t lastTime = 0;
  // Counts a good frame with the frame value; true with the new rate in rate when the frame
  // value moved more than 1,000 ms (unsigned difference) past the last update.
  bool Count(uint32_t frameValue, uint16_t& rate);
};

}  // namespace nuvix
