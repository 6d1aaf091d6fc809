/*
 * Runs the service around two queues: device changes come in from notifications, and SDK messages
 * go out from a node pool. Producers on other threads append and signal wake_; the system control
 * thread drains both, handles SDK input, and sleeps only when there was nothing left to send or
 * receive. Start must open the change queue before listing the interfaces present, and set
 * running_ before the threads begin. Stop ends the heartbeat, then the control thread with the
 * devices, then the outputs and last the log, because the earlier steps still write to it.
 */
#include "service/runtime/touch_service.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/clock.h"
#include "common/utf16.h"
#include "nuvix_version.h"
#include "platform/interface_kind.h"
#include "platform/timing.h"
#include "service/base/heap_limits.h"
#include "service/base/service_log.h"
#include "service/base/stale_temp_files.h"
#include "service/device/device_link.h"
#include "service/device/touch_device.h"
#include "service/outputs/flash_output.h"
#include "service/outputs/process_outputs.h"

namespace nuvix {

namespace {

constexpr uint32_t kEveryDevice = 0xFFFFFFFFu;
constexpr int kSendsPerPass = 20;
constexpr int kReceivesPerPass = 5;
constexpr uint32_t kLoopWaitMs = 100;
constexpr uint32_t kHidSwitchDelayMs = 100;
constexpr size_t kPathTextUnits = 259;  // the texts carry the path through a 260-unit buffer

// Shortens only the text for the log; the queued path stays whole for opening and comparing. The
// cut counts UTF-16 units, before the conversion, so the UTF-8 result can be longer than 259
// bytes.
std::string PathText(const std::u16string& path) {
  return Utf16ToUtf8(std::u16string_view(path).substr(0, kPathTextUnits));
}

}  // namespace

// With 3, 1, 0 in use the first loop gives 4. With 0 and then 0xFFFFFFFE it goes to 1 and back to
// 0, which is taken, so the search from 0 gives 1.
uint32_t NextDeviceId(std::span<const uint32_t> idsNewestFirst) {
  uint32_t candidate = 0;
  for (uint32_t id : idsNewestFirst) {
    if (id >= candidate) candidate = id == 0xFFFFFFFEu ? 0 : id + 1;
  }
  auto inUse = [&](uint32_t v) {
    return std::find(idsNewestFirst.begin(), idsNewestFirst.end(), v) != idsNewestFirst.end();
  };
  if (candidate == kEveryDevice || inUse(candidate)) {
    candidate = 0;
    while (candidate == kEveryDevice || inUse(candidate)) ++candidate;
  }
  return candidate;
}

int StopModeTarget(uint8_t reportProtocol) {
  if (reportProtocol == 1) return 0;
  if (reportProtocol == 4) return 2;
  return -1;
}

CTouchService::CTouchService(DeviceBackend& backend, bool runThreads, ServiceOptions options)
    : backend_(backend),
      runThreads_(runThreads),
      options_(options),
      sendRelay_([this] { return SendQueuedNodes(kSendsPerPass); }, wake_) {}

// The pool is freed only after Stop has joined the control thread, which takes nodes from it and
// gives them back.
CTouchService::~CTouchService() {
  Stop();
  sendPool_.Free();
}

void CTouchService::LoadConfig() {
  dataFolder_ = InitDataFolder(&dataFolderError_);
  if (dataFolderError_ != 0) {
    // Nothing is read or written in a folder that is missing or is a link to elsewhere.
    settings_ = ServiceSettings{};
    settings_.realtime = options_.realtime;
    configNotes_.clear();
    configWarnings_.clear();
    return;
  }
  // Left by an earlier run killed amid a write: only this service writes them.
  const std::vector<std::string> stale = RemoveStaleTemporaryFiles(dataFolder_);
  ConfigLoadResult loaded = LoadServiceConfig(dataFolder_);
  settings_ = loaded.settings;
  // The load has just replaced the whole settings object, so the command line's choice must be put
  // in again afterwards.
  settings_.realtime = options_.realtime;
  configNotes_ = std::move(loaded.notes);
  // Added after the move above, which would otherwise overwrite these lines.
  for (const std::string& name : stale)
    configNotes_.push_back("Removed " + name + ", left by a write that did not end");
  configWarnings_ = std::move(loaded.warnings);
}

// Said on standard error (the journal under systemd) when the service must run without
// its log: what could not be opened, why, and what fixes it.
// settingsRead: the settings file was there to read (its own notes say how it went).
static void ReportNoLog(const std::string& what, int error, const std::string& folder, bool settingsRead) {
  std::fprintf(stderr,
               "NuvixServiceV7: %s: %s; the service runs without its log%s. "
               "Make %s a writable folder for this user, or set NUVIX_COMMON_DOCUMENTS to a folder "
               "where it can be made.\n",
               what.c_str(), std::strerror(error), settingsRead ? "" : " and settings file", folder.c_str());
}

bool CTouchService::Start() {
  if (started_) return false;

  info_ = ServiceInfo{NUVIX_VERSION_MAJOR, NUVIX_VERSION_MINOR, NUVIX_VERSION_PATCH, NUVIX_VERSION_TWEAK};
  LoadConfig();

  LogSettings log;
  log.truncate = false;
  log.bufferChars = kServiceLogBufferChars;
  log.maxBytes = kServiceLogMaxBytes;
  log.path = dataFolder_ + "/" + kServiceLogFileName;
  if (dataFolderError_ != 0) {
    ReportNoLog("the data folder " + dataFolder_ + " cannot be used", dataFolderError_, dataFolder_, false);
  } else if (LogOpen(log)) {
    // LogAppend is called with the log mutex held by the caller, unlike the LogPrint calls
    // elsewhere.
    std::lock_guard lock(LogMutex());
    LogAppend(true, u"-----------------------------------------\r\nSystem Startup");
  } else {
    // Copied at once, since building the message strings below may change errno. EBUSY is the one
    // failure that gets no message here.
    const int why = errno;
    if (why != EBUSY) ReportNoLog("the log " + log.path + " cannot be opened", why, dataFolder_, true);
  }
  // Notes go to the log, or to standard error without it; warnings to both.
  for (const std::string& note : configNotes_) {
    if (!LogPrint(true, "%s", note.c_str()) && !LogEchoing())
      std::fprintf(stderr, "NuvixServiceV7: %s\n", note.c_str());
  }
  for (const std::string& warning : configWarnings_) {
    LogPrint(true, "%s", warning.c_str());
    if (!LogEchoing()) std::fprintf(stderr, "NuvixServiceV7: %s\n", warning.c_str());
  }

  InitHidTouchOutput();
  InitMouseEmulation();
  FreeTuioOutputs();
  InitTuioOutputState();
  CloseAllFlashServers();
  InitFlashOutputState();
  SetFlashBindAddress(settings_.flashAddress);

  {
    std::lock_guard lock(queueMutex_);
    queueHead_.reset();
    queueTail_ = nullptr;
    // Must be open before QueuePresentInterfaces, whose nodes would otherwise be refused and
    // freed.
    queueOpen_ = true;
  }
  wake_.Set();  // created signalled
  devices_ = nullptr;

  QueuePresentInterfaces();

  started_ = true;
  // Set before the thread exists: the control loop tests it on entry and would end at once if it
  // still read false.
  running_ = true;
  if (runThreads_) {
    controlThread_ = std::thread([this] { SystemControlThread(); });
    heartbeat_.Start([this] { sdk_.ProbeSilentClients(); });
  }
  return true;
}

// Turns interfaces that were plugged in before the start into ordinary arrivals, so they take the
// same path through the control thread as later ones. Kinds other than bulk and HID control are
// passed over.
void CTouchService::QueuePresentInterfaces() {
  InterfaceList list;
  EnumDeviceInterfaces(backend_, InterfaceClass::Hid, list);
  EnumDeviceInterfaces(backend_, InterfaceClass::WinUsb, list);
  for (const InterfaceListNode& entry : list) {
    uint8_t cls;
    if (entry.kind == InterfaceKind::WinUsbBulk) {
      cls = kChangeClassBulk;
    } else if (entry.kind == InterfaceKind::HidControl) {
      cls = kChangeClassHid;
    } else {
      continue;
    }
    auto node = std::make_unique<DeviceChangeNode>();
    node->arrival = 1;
    node->interfaceClass = cls;
    node->path = entry.path;
    LowerAsciiInPlace(node->path);
    QueueDeviceChange(std::move(node));
  }
}

bool CTouchService::Stop() {
  // The heartbeat goes first, so it no longer probes clients while the control thread closes the
  // SDK server.
  if (heartbeat_.Running()) {
    running_ = false;
    heartbeat_.Stop();
  }
  if (!started_) return false;

  running_ = false;
  wake_.Set();
  if (controlThread_.joinable()) {
    // The loop's way out switches the frames back and destroys the devices, so the join can last
    // as long as that takes.
    controlThread_.join();
  } else {
    SwitchBackAndDestroyDevices();  // no loop ran: its way out is taken here
  }

  {
    std::lock_guard lock(queueMutex_);
    // An event that passed the running_ test just before the stop is refused from here on, so it
    // cannot leave a node behind.
    queueOpen_ = false;
    queueTail_ = nullptr;
    // Freed iteratively: a long chain of owned successors must not recurse deeply.
    while (queueHead_) queueHead_ = std::move(queueHead_->next);
  }

  CloseAllFlashServers();
  FreeTuioOutputs();
  FreeHidTouchOutput();
  FreeMouseEmulation();
  LogClose();
  started_ = false;
  return true;
}

void CTouchService::OnDeviceChange(bool arrival, std::u16string_view path) {
  // An early way out, read without the queue mutex; queueOpen_ has the final say in
  // QueueDeviceChange.
  if (!running_) return;
  std::u16string lower(path);
  InterfaceKind kind = GetInterfaceKind(lower);
  uint8_t cls;
  if (kind == InterfaceKind::WinUsbBulk) {
    cls = kChangeClassBulk;
  } else if (kind == InterfaceKind::HidControl) {
    cls = kChangeClassHid;
  } else {
    return;
  }
  // A failed node allocation costs this one event, which is logged and not tried again.
  auto node = std::unique_ptr<DeviceChangeNode>(new (std::nothrow) DeviceChangeNode);
  if (!node) {
    LogPrint(true, "Request device change message buffer failed !");
    return;
  }
  node->arrival = arrival ? 1 : 0;
  node->interfaceClass = cls;
  node->path = std::move(lower);
  QueueDeviceChange(std::move(node));
}

bool CTouchService::QueueDeviceChange(std::unique_ptr<DeviceChangeNode> node) {
  if (!node) return false;
  bool wasEmpty;
  {
    std::lock_guard lock(queueMutex_);
    if (!queueOpen_) return false;  // stopped: the node is freed here
    node->next.reset();
    // Taken before the moves below empty the pointer; the tail needs the address but does not own
    // the node.
    DeviceChangeNode* raw = node.get();
    wasEmpty = queueHead_ == nullptr;
    if (wasEmpty) {
      queueHead_ = std::move(node);
    } else {
      queueTail_->next = std::move(node);
    }
    queueTail_ = raw;
  }
  // One signal per filled queue is enough, because the consumer takes the whole chain at once. A
  // node added to a waiting chain goes along with it.
  if (wasEmpty) wake_.Set();
  return wasEmpty;
}

std::unique_ptr<DeviceChangeNode> CTouchService::TakeDeviceChanges() {
  std::lock_guard lock(queueMutex_);
  queueTail_ = nullptr;
  // The move leaves the head null, so the next node queued counts as the first and signals again.
  return std::move(queueHead_);
}

// ---- devices ----

CTouchDevice* CTouchService::AddDevice(std::u16string_view path) {
  // Collected in list order, which is newest first because new devices go in at the head, as
  // NextDeviceId expects.
  std::vector<uint32_t> ids;
  for (CTouchDevice* d = devices_; d != nullptr; d = d->next) {
    // The same interface can arrive twice, once from the listing at start and once as a
    // notification; the second is dropped, ignoring ASCII case.
    if (EqualNoCaseAscii(d->interfacePath, path)) {
      LogPrint(false, "Touch device is exist!");
      return nullptr;
    }
    ids.push_back(d->id);
  }
  std::unique_ptr<CTouchDevice> created = CreateTouchDevice(this, path, NextDeviceId(ids));
  CTouchDevice* device = created.release();
  // Linked to the old head before it is published, so a reader of devices_ never sees a list cut
  // short.
  device->next = devices_;
  devices_ = device;
  if (settings_.devicePlugInStartup) {
    device->StartThread();
    LogPrint(true, "Device is Added!");
  } else {
    // Without startup on plug-in the device is only listed and announced; its thread is not
    // started here.
    device->deviceState = DeviceStateCode::Known;
    SendDeviceEvent(SDK_EVT_DEVICE_ADDED, *device);
  }
  return device;
}

// The device leaves the list before its thread is stopped, so a walk begun during that wait no
// longer finds it. An unknown path changes nothing.
void CTouchService::RemoveDevice(std::u16string_view path) {
  CTouchDevice* prev = nullptr;
  CTouchDevice* device = devices_;
  while (device != nullptr && !EqualNoCaseAscii(device->interfacePath, path)) {
    prev = device;
    device = device->next;
  }
  if (device == nullptr) return;
  if (prev == nullptr) {
    devices_ = device->next;
  } else {
    prev->next = device->next;
  }
  device->next = nullptr;
  device->StopThread();
  // Sent between stopping and destroying, as the event is built from the device record.
  SendDeviceEvent(SDK_EVT_DEVICE_REMOVED, *device);
  DestroyDevice(device);
  ReturnFreeHeap();  // what its threads' arenas held
  LogPrint(true, "Device is Removed!");
}

void CTouchService::DestroyDevice(CTouchDevice* device) {
  if (device == nullptr) return;
  // Worker and thread end before the recording is saved and the link closed, since both could
  // still be using them. Callers here have already stopped the thread, so StopThread must bear a
  // second call.
  device->StopRequestWorker();
  device->StopThread();
  FinishDeviceRecord(*device, nullptr);
  device->EndControlLink([](CDeviceLink& link) {
    link.Close();
    LogPrint(true, "[I] Destroy control device!");
  });
  delete device;
}

bool CTouchService::FinishDeviceRecord(CTouchDevice& device, std::u16string* pathOut) {
  return SaveDeviceRecord(device, dataFolder_, pathOut);
}

// ---- SDK send pool and queue ----

SdkSendNode* CTouchService::CreateSdkSendBuffer(int32_t length) {
  return sendPool_.Create(length, settings_.sendBufferMaxCount);
}

void CTouchService::QueueSdkSend(SdkSendNode* node) {
  if (sendPool_.Queue(node)) wake_.Set();
}

void CTouchService::ReleaseSdkSendBuffer(SdkSendNode* node) { sendPool_.Release(node); }

void CTouchService::SendDeviceState(const DeviceStateEvent& event) {
  if (clients_.connectedClients <= 0) return;
  SdkSendNode* node = CreateSdkSendBuffer(kDeviceStateEventLength);
  // With no buffer to be had, this state event is dropped; the caller is not told.
  if (node == nullptr) return;
  WriteDeviceStateEvent(node->MessageSpan(), event);
  node->target = kSdkSendAll;
  QueueSdkSend(node);
}

// With exactly 20 nodes queued and max 20, all are sent but the result is false, as no take found
// the queue empty. The control loop then makes one more pass before it sleeps.
bool CTouchService::SendQueuedNodes(int max) {
  for (int i = 0; i < max; ++i) {
    SdkSendNode* node = sendPool_.TakeQueued();
    if (node == nullptr) return true;
    SendQueuedNode(*node);
    ReleaseSdkSendBuffer(node);
  }
  return false;
}

void CTouchService::SendQueuedNode(SdkSendNode& node) {
  // Without the SDK server there is no client, and the node only returns to the pool.
  if (sdk_.IsOpen()) sdk_.SendQueuedNode(node);
}

// ---- threads ----

void CTouchService::HandleDeviceChange(const DeviceChangeNode& node) {
  const std::string text = PathText(node.path);
  if (node.interfaceClass == kChangeClassBulk) {
    if (node.arrival) {
      AddDevice(node.path);
      LogPrint(true, "Bulk Device plug in:%s", text.c_str());
    } else {
      RemoveDevice(node.path);
      LogPrint(true, "Bulk Device plug out:%s", text.c_str());
    }
  } else if (node.arrival) {
    LogPrint(true, "Hid Device plug in:%s", text.c_str());
    SwitchHidToBulk(node.path);
  } else {
    // Nothing to undo: devices are created for bulk interfaces only, so a HID removal has no list
    // entry.
    LogPrint(true, "Hid Device plug out:%s", text.c_str());
  }
}

// Blocks the control thread for the pause and adds no device itself; a frame that changes mode
// shows up through a bulk arrival of its own. A failed open is logged and not retried.
void CTouchService::SwitchHidToBulk(const std::u16string& path) {
  std::this_thread::sleep_for(std::chrono::milliseconds(timing::Ms(kHidSwitchDelayMs)));
  CDeviceLink link(backend_);
  if (link.Open(path) != 0) {
    LogPrint(true, "Failed to switch device to BULK mode!(Open Hid Device failed)");
    return;
  }
  LogPrint(true, "Try switch device to BULK mode!");
  link.SwitchModeAndClose(1);
}

void CTouchService::SystemControlThread() {
  LogPrint(true, "System control thread startup!");
  OpenSdk();
  sendRelay_.Start();
  while (running_) {
    std::unique_ptr<DeviceChangeNode> changes = TakeDeviceChanges();
    // A change can hold this thread for long (a removed device's threads and outputs to
    // end, the pause before a mode switch): the relay sends meanwhile, so the running
    // frames' touch frames do not pile up in the send pool.
    if (changes) sendRelay_.Begin();
    while (changes) {
      HandleDeviceChange(*changes);
      // Frees the node just handled and steps to its successor, so the chain shrinks as it is
      // worked through.
      changes = std::move(changes->next);
    }
    // Also reached when no change was taken; End then returns at once because Begin was not
    // called. After it, this thread may send again.
    sendRelay_.End();
    const bool sendIdle = SendQueuedNodes(kSendsPerPass);
    bool receiveIdle = true;
    if (sdk_.IsOpen()) {
      receiveIdle = sdk_.HandleReceived(kReceivesPerPass);
      sdk_.ServiceClients();
    }
    LogFlushRepeats();
    // A pass that hit its limit of 20 sends or 5 receives skips the wait, as more may be queued.
    // The timeout keeps client servicing and the log flush going when nothing signals.
    if (sendIdle && receiveIdle) wake_.Wait(timing::Ms(kLoopWaitMs));
  }
  // Ended before the server is stopped, so no relay pass can touch the clients while they are
  // being closed.
  sendRelay_.Stop();
  sdk_.Stop();  // every client gets [6, 1] and gives its devices back
  SwitchBackAndDestroyDevices();
  while (!SendQueuedNodes(kSendsPerPass)) {
  }  // what is left returns to the pool
  LogPrint(true, "System control thread shutdown!");
}

void CTouchService::SwitchBackAndDestroyDevices() {
  // Empties the list in one step, so other readers of devices_ find no device while these are
  // taken down.
  CTouchDevice* device = devices_.exchange(nullptr);
  // Every device thread is asked first, so their transfers end together, not one by one.
  for (CTouchDevice* d = device; d != nullptr; d = d->next) d->RequestStop();
  while (device != nullptr) {
    CTouchDevice* next = device->next;
    device->next = nullptr;
    device->StopThread();
    // Stays -1 unless the applied report protocol is 1 or 4. Protocol 4, for example, gives target
    // 2, and the frame is sent that mode over a link opened just for it.
    int target = -1;
    device->ReadAppliedConfig(
        [&](const HardwareDevConfig& applied) { target = StopModeTarget(applied.ReportProtocol); });
    if (target >= 0) {
      CDeviceLink link(backend_);
      if (link.Open(device->interfacePath) == 0) link.SwitchModeAndClose(uint8_t(target));
    }
    // Comes after the mode switch, which still needs the device's interface path.
    DestroyDevice(device);
    device = next;
  }
}

}  // namespace nuvix
