/*
 * Runs the bus presence of a simulated touch frame: interface servers pass incoming packets to one
 * SimFirmware, which answers them. A mode command travels back from the firmware to OnModeRequest,
 * which only records it; the presence thread then takes the servers down, waits and puts up those
 * of the new mode. The presence lock guards the servers and the current mode, the request lock
 * guards the pending request and the stop flag. Start has to succeed before anything appears on
 * the bus.
 */
#include "sim/frame/sim_frame.h"

#include <chrono>

namespace nuvix::sim {

namespace {
constexpr uint16_t kVendor = 0xE1F0;
constexpr uint16_t kHidOnlyProduct = 0xC021;
constexpr uint16_t kBulkProduct = 0xC020;
}  // namespace

// Lowercases ASCII letters, keeps digits and drops the rest. The limit of 16 counts kept
// characters, so "AB-12 c" gives "ab12c"; a serial with nothing to keep gives "frame".
std::string SimInstanceFromSerial(const std::string& serial) {
  std::string s;
  for (char c : serial) {
    if (s.size() == 16) break;
    if (c >= 'A' && c <= 'Z')
      s += char(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      s += c;
  }
  return s.empty() ? "frame" : s;
}

SimFrame::SimFrame(SimFrameOptions options) : options_(std::move(options)) {
  instance_ = options_.instance.empty() ? SimInstanceFromSerial(options_.identity.serial) : options_.instance;
}

SimFrame::~SimFrame() { Stop(); }

SimInterfaceId SimFrame::HidOnlyId() const {
  return {InterfaceClass::Hid, kVendor, kHidOnlyProduct, 0, -1, instance_};
}
SimInterfaceId SimFrame::BulkId() const {
  return {InterfaceClass::WinUsb, kVendor, kBulkProduct, 1, -1, instance_};
}
SimInterfaceId SimFrame::BulkHidId() const {
  return {InterfaceClass::Hid, kVendor, kBulkProduct, 0, -1, instance_};
}
std::u16string SimFrame::HidOnlyPath() const { return SimInterfacePath(HidOnlyId()); }
std::u16string SimFrame::BulkPath() const { return SimInterfacePath(BulkId()); }
std::u16string SimFrame::BulkHidPath() const { return SimInterfacePath(BulkHidId()); }

bool SimFrame::Start(std::string* why) {
  if (firmware_) return true;
  SimFrameState state;
  // A state file that loads wins over the identity, blocks and touch system in the options; these
  // only seed a new state, which is saved at once.
  bool loaded = !options_.statePath.empty() && LoadSimFrameState(options_.statePath, state);
  if (!loaded) {
    state.identity = EncodeSimIdentity(options_.identity);
    state.configBlock = options_.configBlock.empty() ? DefaultSimConfigBlock() : options_.configBlock;
    state.hardwareData = options_.hardwareData.empty() ? MinimalHardwareData() : options_.hardwareData;
    state.touchSystem = options_.touchSystem;
    if (!options_.statePath.empty() && !SaveSimFrameState(options_.statePath, state)) {
      if (why) *why = "cannot write the state file " + options_.statePath;
      return false;
    }
  }
  // The firmware must exist before PutOnBus, whose server callbacks capture its raw pointer.
  firmware_ = std::make_unique<SimFirmware>(std::move(state), options_.firmware);
  for (const auto& f : options_.faults) firmware_->AddFault(f);
  firmware_->SetModeRequestHandler([this](uint32_t argument) { OnModeRequest(argument); });
  if (!options_.statePath.empty()) {
    std::string path = options_.statePath;
    firmware_->SetStoreHandler([path](const SimFrameState& s) { SaveSimFrameState(path, s); });
  }
  {
    std::lock_guard lock(presenceMutex_);
    if (!PutOnBus(options_.mode, why)) {
      TakeOffBus();
      firmware_.reset();
      return false;
    }
  }
  stopping_ = false;
  // Started last: a mode request that arrives earlier stays pending, and the thread's first wait
  // sees it.
  presenceThread_ = std::thread([this] { PresenceThread(); });
  return true;
}

void SimFrame::Stop() {
  {
    std::lock_guard lock(requestMutex_);
    stopping_ = true;
  }
  requestCv_.notify_all();
  // Join before taking the presence lock, because the thread takes that lock itself and would
  // deadlock with a holder waiting here.
  if (presenceThread_.joinable()) presenceThread_.join();
  std::lock_guard lock(presenceMutex_);
  TakeOffBus();
}

// The caller holds the presence lock. On failure the servers already started stay in the list and
// the mode and presence fields are unchanged.
bool SimFrame::PutOnBus(SimMode mode, std::string* why) {
  std::vector<SimInterfaceId> ids;
  if (mode == SimMode::Bulk) {
    ids = {BulkHidId(), BulkId()};
  } else {
    ids = {HidOnlyId()};
  }
  for (const auto& id : ids) {
    const bool hid = id.cls == InterfaceClass::Hid;
    SimFirmware* fw = firmware_.get();
    auto server = std::make_unique<SimInterfaceServer>(
        options_.dir, id, [fw, hid](std::span<const uint8_t> in, SimReplySink& out) {
          if (hid)
            fw->HandleHid(in, out);
          else
            fw->HandleBulk(in, out);
        });
    if (!server->Start(why)) return false;
    servers_.push_back(std::move(server));
  }
  mode_ = mode;
  // Atomic copy of the mode, so that OnModeRequest can read it without the presence lock.
  busMode_ = uint8_t(mode);
  present_ = true;
  ++enumerations_;
  presenceCv_.notify_all();
  return true;
}

// Leaves mode_ as it was, so Plug can bring the frame back in the same mode.
void SimFrame::TakeOffBus() {
  for (auto& s : servers_) s->Remove();
  servers_.clear();
  present_ = false;
  presenceCv_.notify_all();
}

void SimFrame::OnModeRequest(uint32_t argument) {
  // Runs on a server thread under the firmware's lock: it must not wait for the presence
  // lock, whose holder may be joining that very thread.
  const SimMode current = SimMode(busMode_.load());
  SimMode target = current;
  switch (argument) {
    case 0:
      target = SimMode::Bulk;
      break;
    case 1:
    case 4:
      target = SimMode::HidOnly;
      break;
    case 6:
      break;  // restart in the same mode
    default:
      return;
  }
  // In HidOnly mode, for example, 1 and 4 end here, 0 goes on to Bulk and 6 restarts HidOnly.
  if (argument != 6 && target == current) return;  // already there: nothing re-enumerates
  {
    std::lock_guard lock(requestMutex_);
    // There is one slot: a newer request replaces one the thread has not taken yet.
    requestPending_ = true;
    requestedMode_ = target;
  }
  requestCv_.notify_all();
}

void SimFrame::PresenceThread() {
  std::unique_lock lock(requestMutex_);
  for (;;) {
    requestCv_.wait(lock, [this] { return stopping_ || requestPending_; });
    if (stopping_) return;
    SimMode target = requestedMode_;
    requestPending_ = false;
    // Released while servers are removed, since a server thread may be waiting for this lock in
    // OnModeRequest.
    lock.unlock();
    {
      std::lock_guard presence(presenceMutex_);
      TakeOffBus();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(options_.reenumerateDelayMs));
    lock.lock();
    // Stop may have come during the sleep, which it does not interrupt; the frame must then stay
    // off the bus.
    if (stopping_) return;
    lock.unlock();
    {
      std::lock_guard presence(presenceMutex_);
      PutOnBus(target, nullptr);
    }
    lock.lock();
  }
}

SimMode SimFrame::Mode() const {
  std::lock_guard lock(presenceMutex_);
  return mode_;
}

bool SimFrame::Present() const {
  std::lock_guard lock(presenceMutex_);
  return present_;
}

uint32_t SimFrame::Enumerations() const {
  std::lock_guard lock(presenceMutex_);
  return enumerations_;
}

bool SimFrame::WaitForMode(SimMode mode, uint32_t timeoutMs) {
  std::unique_lock lock(presenceMutex_);
  // Presence is tested too, because mode_ keeps its old value while the frame is off the bus.
  return presenceCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return present_ && mode_ == mode; });
}

void SimFrame::Unplug() {
  std::lock_guard lock(presenceMutex_);
  TakeOffBus();
}

bool SimFrame::Plug(std::string* why) {
  std::lock_guard lock(presenceMutex_);
  if (present_ || !firmware_) return present_;
  return PutOnBus(mode_, why);
}

}  // namespace nuvix::sim
