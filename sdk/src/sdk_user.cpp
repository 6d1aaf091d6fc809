/*
 * Keeps a UDP session with the touch service and turns its datagrams into replies for waiting
 * requests and events for callbacks. Start opens the socket and launches the threads; the link
 * thread repeats hellos until HandleDatagram sees an accept, which creates the transfer engine.
 * Single-packet and transferred messages then both pass through HandleMessageLocked, which fills a
 * reply slot, queues an event node or yields a function action. Request arms its slot, sends, and
 * sleeps on replyCv_. Stop works in a fixed order: link thread, goodbye, receive thread, dispatch
 * thread, then the shared state.
 */
#include "sdk/src/sdk_user.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/clock.h"
#include "common/le_bytes.h"
#include "common/sdk_wire.h"
#include "platform/timing.h"

using nuvix::LoadU32;
using nuvix::NowMilliseconds;

namespace {

constexpr uint32_t kLinkPeriodMs = 100;
constexpr uint32_t kTickMs = 1000;  // silence that counts one missed tick; hello repeat
// Each counted tick restarts the silence clock, so a link is given up after four silent stretches
// of just over 1000 ms, a little over 4 s in all before timing scaling.
constexpr uint32_t kMaxMissedTicks = 4;

constexpr uint8_t kReplyTouchSystem = 0x39, kReplyScanPattern = 0x3A, kReplyProgress = 0x3B,
                  kReplyInitSsp = 0x3C, kReplyLoadTouchSystem = 0x41, kReplyLoadScanPattern = 0x42;
constexpr uint8_t kMsgTouchFrame = 0x32;

// Slots run 1..254: the service refuses 255, and a slot-0 heartbeat answer has the bytes of
// the echo request, which the service answers instead of counting.
uint8_t FirstSlot(uint64_t now) { return uint8_t(1 + now % 254); }
uint8_t NextSlot(uint8_t slot) { return slot >= 254 ? 1 : uint8_t(slot + 1); }

// The service's sequence bytes count up and wrap.
bool SequenceOutOfDate(uint8_t s, uint8_t last) { return s < last && !(s < 10 && last > 240); }

// The enum values 0 to 4 index requestMutex_ and replies_ directly, so a new kind also needs a
// larger kReplyKinds.
size_t SlotIndex(SdkUser::ReplyKind k) { return size_t(k); }

}  // namespace

SdkUser::SdkUser() = default;

// Stop returns at once when nothing is running, so an object that was never started, or was
// already stopped, can be destroyed.
SdkUser::~SdkUser() { Stop(); }

int SdkUser::Start(uint32_t address, uint16_t port, const SdkClientInfo* info) {
  if (running_.load()) return SDK_ERR_ALREADY_INIT;
  address_ = address;
  port_ = port;
  if (info != nullptr) {
    SetClientInfo(*info);
  } else {
    name_ = u"Default Client";
    receiveTouchFrames_ = 1;
    secondFlag_ = 0;
  }

  // Both descriptors stay local until every call has succeeded, so a failed Start closes them on
  // return and leaves running_ false for another try.
  nuvix::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return SDK_ERR_SOCKET;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return SDK_ERR_BIND;
  // Connected: every datagram goes to the service and only the service's reach us.
  sockaddr_in service{};
  service.sin_family = AF_INET;
  service.sin_addr.s_addr = address_;
  service.sin_port = htons(port_);
  if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&service), sizeof service) != 0)
    return SDK_ERR_SOCKET;
  // Bind was given port 0, so the kernel chose the port; it is read back here for LocalPort.
  socklen_t len = sizeof local;
  if (::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_port == 0)
    return SDK_ERR_SOCKET;
  nuvix::UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stop.Valid()) return SDK_ERR_SOCKET;
  socket_ = std::move(fd);
  stopFd_ = std::move(stop);
  localPort_ = ntohs(local.sin_port);

  {
    std::lock_guard lock(linkMutex_);
    // An object can be started again after Stop, so the counters of the earlier session must go. A
    // leftover lastReceivedSequence_ of 200, for example, would make packets numbered from 0 look
    // out of date.
    connected_ = false;
    lastTraffic_ = 0;
    missedTicks_ = 0;
    packetSequence_ = 0;
    lastReceivedSequence_ = 0;
    helloSent_ = false;
    // The first slot depends on the clock: a time of 1000 gives 1 + 1000 % 254 = 239.
    slot_ = FirstSlot(NowMilliseconds());
  }
  {
    std::lock_guard lock(actionsMutex_);
    // An existing object is kept, so one set through SetFunctionActionsForTest before Start stays
    // in use.
    if (!actions_) actions_ = std::make_unique<nuvix::client::FunctionActions>();
  }
  {
    std::lock_guard lock(queueMutex_);
    dispatchRunning_ = true;
  }
  // Both run flags are set before the threads exist; LinkThread and DispatchThread would otherwise
  // see false and end at once.
  running_ = true;
  dispatchThread_ = std::thread([this] { DispatchThread(); });
  receiveThread_ = std::thread([this] { ReceiveThread(); });
  linkThread_ = std::thread([this] { LinkThread(); });
  return 0;
}

void SdkUser::Stop() {
  // The exchange lets one caller through; a second or concurrent Stop returns here without waiting
  // for the first to finish.
  if (!running_.exchange(false)) return;
  linkWake_.Set();
  if (linkThread_.joinable()) linkThread_.join();
  {
    std::lock_guard lock(linkMutex_);
    if (connected_) {
      // The goodbye needs a valid socket and the current slot, so it goes out well before the
      // socket is reset at the end.
      const uint8_t bye[3] = {nuvix::SDK_PKT_DISCONNECT, nuvix::kSdkDisconnectClient, slot_};
      SendLocked(bye);
      connected_ = false;
    }
    transfers_.reset();
  }
  // An eventfd takes an 8-byte value. Nothing reads it back, so stopFd_ stays readable and the
  // receive thread sees it whenever it next polls.
  const uint64_t one = 1;
  if (::write(stopFd_.Get(), &one, sizeof one) < 0) {
    // The eventfd cannot be full after one write; nothing else can fail here.
  }
  if (receiveThread_.joinable()) receiveThread_.join();
  {
    // An accept that came in while the receive thread was ending connects nothing.
    std::lock_guard lock(linkMutex_);
    connected_ = false;
    transfers_.reset();
  }
  {
    std::lock_guard lock(queueMutex_);
    // The dispatch thread ends last because the link and receive threads are the ones that queue
    // events. Events still waiting are discarded, not delivered.
    dispatchRunning_ = false;
  }
  queueCv_.notify_all();
  if (dispatchThread_.joinable()) dispatchThread_.join();
  {
    std::lock_guard lock(queueMutex_);
    queue_.clear();
  }
  {
    std::lock_guard lock(freeMutex_);
    free_.clear();
    // The nodes are gone, so the count restarts too; otherwise a second Start would have fewer
    // than kMaxEventNodes to use.
    nodesAllocated_ = 0;
  }
  {
    std::lock_guard lock(replyMutex_);
    // running_ is already false. Taking replyMutex_ between that change and the notify means a
    // request about to sleep cannot miss the wake-up.
    for (ReplySlot& r : replies_) r = ReplySlot{};
  }
  replyCv_.notify_all();
  {
    // A request of another thread may still be sending.
    std::lock_guard lock(linkMutex_);
    socket_.Reset();
  }
  stopFd_.Reset();
}

// Only sets a mark, because DispatchThread still uses the object after the callback returns: it
// puts the node back in the pool and then reads freeRequested_.
bool SdkUser::FreeAfterCallback() {
  if (std::this_thread::get_id() != dispatchId_.load()) return false;
  freeRequested_ = true;
  return true;
}

// Function and context change together under the mutex, so the dispatch thread never pairs a new
// function with an old context. A callback it has already copied can still run after this returns.
// The other setters work the same way.
void SdkUser::SetConnectCallback(OnConnectStateChangePro fn, uint32_t context) {
  std::lock_guard lock(callbackMutex_);
  onConnect_ = {fn, context};
}
void SdkUser::SetPluginCallback(OnDevicePluginChangePro fn, uint32_t context) {
  std::lock_guard lock(callbackMutex_);
  onPlugin_ = {fn, context};
}
void SdkUser::SetStateCallback(OnDeviceStateChangePro fn, uint32_t context) {
  std::lock_guard lock(callbackMutex_);
  onState_ = {fn, context};
}
void SdkUser::SetTouchFrameCallback(OnRecvTouchPointFramePro fn, uint32_t context) {
  std::lock_guard lock(callbackMutex_);
  onFrame_ = {fn, context};
}

bool SdkUser::ServiceVersion(ServiceInfo& out) const {
  std::lock_guard lock(linkMutex_);
  if (!connected_) return false;
  out = serviceInfo_;
  return true;
}

void SdkUser::SetClientInfo(const SdkClientInfo& info) {
  std::lock_guard lock(linkMutex_);
  name_.clear();
  // Copying stops at the first zero or one short of the array, so a name that fills the array
  // without a terminator loses its last unit.
  for (size_t i = 0; i + 1 < std::size(info.name) && info.name[i] != 0; ++i) name_.push_back(info.name[i]);
  receiveTouchFrames_ = info.receiveTouchFrames;
  secondFlag_ = info.secondFlag;
}

uint8_t SdkUser::SlotByte() const {
  std::lock_guard lock(linkMutex_);
  return slot_;
}

void SdkUser::SetFunctionActionsForTest(std::unique_ptr<nuvix::client::FunctionActions> actions) {
  std::lock_guard lock(actionsMutex_);
  actions_ = std::move(actions);
}

// ---- sending ----

void SdkUser::SendLocked(std::span<const uint8_t> datagram) {
  // Stop resets the socket under the link mutex, so a sender that gets the mutex later finds it
  // invalid and sends nothing.
  if (!socket_.Valid()) return;
  // A refused send (the service's port closed for a moment) is like a lost datagram.
  (void)::send(socket_.Get(), datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void SdkUser::SendHelloLocked() {
  nuvix::SdkHello hello;
  hello.slot = slot_;
  hello.kind = 0;
  hello.name = name_;
  hello.receiveTouchFrames = receiveTouchFrames_;
  hello.secondFlag = secondFlag_;
  uint8_t d[nuvix::kSdkHelloLength];
  nuvix::WriteSdkHello(d, hello);
  SendLocked(d);
  // A hello sent for a taken slot also restarts this timer, so the link thread waits a full tick
  // before repeating it.
  lastHello_ = NowMilliseconds();
  helloSent_ = true;
}

int SdkUser::Request(uint8_t command, std::span<const uint8_t> data, ReplyKind kind, uint32_t waitMs,
                     Reply& reply, bool raiseTag) {
  if (!connected_.load()) return SDK_ERR_NOT_CONNECTED;
  // Held until the reply is read: two requests of one kind never share a slot or a tag.
  std::lock_guard request(requestMutex_[SlotIndex(kind)]);
  std::vector<uint8_t> message(nuvix::kSdkRequestHeader + data.size());
  message[0] = nuvix::SDK_MSG_REQUEST;
  message[1] = command;
  // Bytes 2 to 5 stay zero from the vector's initialisation. The length counts the data without
  // the header, the same convention StoreReplyLocked checks on replies.
  nuvix::StoreU32(&message[6], uint32_t(data.size()));
  std::copy(data.begin(), data.end(), message.begin() + nuvix::kSdkRequestHeader);

  ReplySlot& slot = replies_[SlotIndex(kind)];
  {
    std::lock_guard link(linkMutex_);
    // Checked again because the link can drop while this thread waits for the two mutexes; the
    // caller then gets SDK_ERR_SEND instead of SDK_ERR_NOT_CONNECTED.
    if (!connected_) return SDK_ERR_SEND;
    const uint8_t tag = raiseTag ? ++requestSequence_ : requestSequence_;
    {
      std::lock_guard lock(replyMutex_);
      // Armed before anything is sent and with the link mutex held, so the receive thread cannot
      // handle the reply before a slot is ready to take it.
      slot.armed = true;
      slot.ready = false;
      slot.tag = tag;
    }
    if (message.size() > nuvix::kSdkFragmentData) {
      if (!transfers_ || !transfers_->StartOutgoing(tag, message)) {
        std::lock_guard lock(replyMutex_);
        slot.armed = false;
        return SDK_ERR_SEND;
      }
    } else {
      std::vector<uint8_t> d(nuvix::kSdkHeaderRoom + message.size());
      d[0] = nuvix::SDK_PKT_DATA;
      d[1] = slot_;
      d[2] = tag;
      // The sequence byte orders packets and the tag matches replies, so they advance separately.
      // Both wrap from 255 to 0.
      d[3] = packetSequence_++;
      std::copy(message.begin(), message.end(), d.begin() + nuvix::kSdkHeaderRoom);
      SendLocked(d);
    }
  }

  std::unique_lock lock(replyMutex_);
  // The wait ends on a reply, on Stop or after the scaled time. A stop with no reply ready is
  // reported as a timeout.
  const bool arrived = replyCv_.wait_for(lock, std::chrono::milliseconds(nuvix::timing::Ms(waitMs)),
                                         [&] { return slot.ready || !running_.load(); });
  // Disarmed under the mutex, so StoreReplyLocked drops a reply that comes after the timeout.
  slot.armed = false;
  if (!arrived || !slot.ready) return SDK_ERR_TIMEOUT;
  slot.ready = false;
  reply.status = slot.status;
  reply.data.swap(slot.data);
  return 0;
}

// ---- threads ----

void SdkUser::LinkThread() {
  while (running_.load()) {
    {
      std::lock_guard lock(linkMutex_);
      const uint64_t now = NowMilliseconds();
      if (connected_) {
        if (missedTicks_ < kMaxMissedTicks && now - lastTraffic_ > nuvix::timing::Ms(kTickMs)) {
          ++missedTicks_;
          lastTraffic_ = now;
        }
        // Tested after the count, so the fourth tick drops the link in the same pass.
        // LoseLinkLocked sets linkWake_, which makes the wait below return at once.
        if (missedTicks_ >= kMaxMissedTicks)
          LoseLinkLocked();
        else if (transfers_)
          transfers_->Poll();
      } else if (!helloSent_ || now - lastHello_ > nuvix::timing::Ms(kTickMs)) {
        SendHelloLocked();
      }
    }
    linkWake_.Wait(nuvix::timing::Ms(kLinkPeriodMs));
  }
}

void SdkUser::ReceiveThread() {
  std::vector<uint8_t> buffer(nuvix::kSdkMaxDatagram);
  for (;;) {
    pollfd fds[2] = {{socket_.Get(), POLLIN, 0}, {stopFd_.Get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop descriptor is looked at before the socket, so steady incoming traffic cannot delay
    // the end of the thread.
    if (fds[1].revents != 0) return;
    // POLLERR goes on to recv, which takes the pending socket error; skipping it would make poll
    // return at once again and again.
    if ((fds[0].revents & (POLLIN | POLLERR)) == 0) continue;
    // MSG_TRUNC gives the real length, so an oversized datagram is dropped, never cut.
    const ssize_t n = ::recv(socket_.Get(), buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == ENOTSOCK || errno == EBADF) return;
      continue;  // ECONNREFUSED from an earlier send and the like
    }
    if (size_t(n) > buffer.size()) continue;
    HandleDatagram(std::span(buffer).first(size_t(n)));
  }
}

void SdkUser::DispatchThread() {
  // Stored before any callback can run, since FreeAfterCallback compares the calling thread with
  // it.
  dispatchId_ = std::this_thread::get_id();
  for (;;) {
    std::unique_ptr<EventNode> node;
    {
      std::unique_lock lock(queueMutex_);
      queueCv_.wait(lock, [&] { return !queue_.empty() || !dispatchRunning_; });
      // Ends even when events are queued; Stop clears them after the join.
      if (!dispatchRunning_) return;
      node = std::move(queue_.front());
      queue_.pop_front();
    }
    // The mutex covers only the choice and copy of the callback. It is released before the call,
    // so a callback can itself use the setters.
    std::unique_lock lock(callbackMutex_);
    switch (node->kind) {
      case kEventConnected:
      case kEventDisconnected:
        if (auto cb = onConnect_; cb.fn != nullptr) {
          lock.unlock();
          cb.fn(node->kind == kEventConnected ? 1 : 0, cb.context);
        }
        break;
      case kEventDeviceAdded:
      case kEventDeviceRemoved:
        if (auto cb = onPlugin_; cb.fn != nullptr) {
          lock.unlock();
          // The pointer is good only during the call: the node then returns to the pool and its
          // buffer is reused for a later event.
          cb.fn(node->kind == kEventDeviceAdded ? 1 : 0, static_cast<DeviceInfo*>(node->Data()), cb.context);
        }
        break;
      case kEventDeviceState:
        if (auto cb = onState_; cb.fn != nullptr) {
          lock.unlock();
          cb.fn(static_cast<DeviceState*>(node->Data()), cb.context);
        }
        break;
      case kEventTouchFrame:
        if (auto cb = onFrame_; cb.fn != nullptr) {
          lock.unlock();
          cb.fn(static_cast<TouchPointFrame*>(node->Data()), cb.context);
        }
        break;
    }
    // Still locked only when no callback was set; the event is then dropped and its node recycled.
    if (lock.owns_lock()) lock.unlock();
    ReturnEventNode(std::move(node));
    if (freeRequested_.load()) {
      // Freed from the callback: Stop ends the other two threads; this one is let go, so
      // Stop does not wait for it, and ends here without touching the object again.
      dispatchThread_.detach();
      Stop();
      delete this;
      return;
    }
  }
}

// ---- receiving ----

void SdkUser::HandleDatagram(std::span<const uint8_t> d) {
  if (d.size() < 2) return;
  std::optional<nuvix::client::FunctionActionRecord> action;
  {
    std::lock_guard lock(linkMutex_);
    const uint8_t type = d[0];
    if (type <= nuvix::SDK_PKT_MULTI_POLL) {
      // Data and transfer packets count only on a live link and with our slot byte.
      if (!connected_ || d[1] != slot_) return;
      // Taken before the checks below, so a packet dropped as too short or out of date still
      // proves that the service is alive.
      lastTraffic_ = NowMilliseconds();
      missedTicks_ = 0;
      if (type == nuvix::SDK_PKT_DATA) {
        if (d.size() < 5) return;
        // With 250 as the last number, 5 is accepted as a wrap and 20 is dropped. An equal number
        // passes, because only smaller ones are out of date.
        if (SequenceOutOfDate(d[3], lastReceivedSequence_)) return;
        lastReceivedSequence_ = d[3];
        action = HandleMessageLocked(d[2], d.subspan(4));
      } else if (transfers_) {
        transfers_->HandleDatagram(d);  // delivered messages come back through the engine's hook
        if (type == nuvix::SDK_PKT_MULTI_ACK) linkWake_.Set();  // the missing fragments go at once
      }
    } else if (type == nuvix::SDK_PKT_CONTROL) {
      if (d[1] == nuvix::kSdkControlConnect && d.size() == nuvix::kSdkAcceptLength &&
          d[2] == nuvix::kSdkConnectAccepted) {
        // A repeated accept is ignored; handling it would replace the engine, lose its transfers
        // and queue a second connected event.
        if (!connected_) OnConnectedLocked(d);
      } else if (d[1] == nuvix::kSdkControlConnect && d.size() == 3 && d[2] == nuvix::kSdkConnectSlotTaken) {
        if (!connected_) {
          // Another slot is tried at once, without waiting for the link thread; after 254 comes 1.
          slot_ = NextSlot(slot_);
          SendHelloLocked();
        }
      } else if (d[1] == nuvix::kSdkControlHeartbeat && d.size() == 3 && connected_ && d[2] == slot_) {
        lastTraffic_ = NowMilliseconds();
        missedTicks_ = 0;
        const uint8_t answer[3] = {nuvix::SDK_PKT_CONTROL, nuvix::kSdkControlAnswer, slot_};
        SendLocked(answer);
      }
    } else if (type == nuvix::SDK_PKT_DISCONNECT) {
      if (d.size() == 2 && d[1] == nuvix::kSdkDisconnectServer && connected_) LoseLinkLocked();
    }
    if (!action) return;
  }
  // Keys and window messages go out without the link mutex: the X server may be slow.
  std::lock_guard lock(actionsMutex_);
  if (actions_) actions_->Run(*action);
}

void SdkUser::OnConnectedLocked(std::span<const uint8_t> accept) {
  connected_ = true;
  lastTraffic_ = NowMilliseconds();
  missedTicks_ = 0;
  // These fixed offsets rely on HandleDatagram having matched the accept's exact length.
  serviceInfo_.versionMajor = LoadU32(&accept[3]);
  serviceInfo_.versionMinor = LoadU32(&accept[7]);
  serviceInfo_.versionBuild = LoadU32(&accept[11]);
  serviceInfo_.versionRevision = LoadU32(&accept[15]);
  nuvix::SdkTransferLimits limits;
  limits.maxOutgoing = 32;
  limits.maxIncoming = 32;
  limits.repeatMs = nuvix::timing::Ms(100);
  limits.maxAckRepeats = 32;       // dropped after 33 repeats
  limits.maxAnnounceRepeats = 33;  // dropped once repeated more than 32 times
  nuvix::SdkTransferHooks hooks;
  hooks.now = [] { return NowMilliseconds(); };
  // The engine is only called with the link mutex held, so its hooks use the Locked functions;
  // taking the mutex again here would deadlock.
  hooks.send = [this](std::span<const uint8_t> datagram) { SendLocked(datagram); };
  hooks.deliver = [this](uint8_t tag, std::span<const uint8_t> message) {
    // Runs inside the engine, with the link mutex held. An action in a transfer would be
    // oversized; only the small event carries one.
    if (auto action = HandleMessageLocked(tag, message)) {
      std::lock_guard lock(actionsMutex_);
      if (actions_) actions_->Run(*action);
    }
  };
  hooks.pause = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  transfers_ = std::make_unique<nuvix::SdkTransferEngine>(slot_, limits, std::move(hooks));
  if (auto node = TakeEventNode(0)) {
    node->kind = kEventConnected;
    QueueEvent(std::move(node));
  }
}

// Reached from the link thread after too much silence and from HandleDatagram when the service
// disconnects. The slot is kept, so the next hello asks for the same one.
void SdkUser::LoseLinkLocked() {
  connected_ = false;
  packetSequence_ = 0;
  lastReceivedSequence_ = 0;
  missedTicks_ = 0;
  helloSent_ = false;  // the next link pass says hello at once
  transfers_.reset();  // never called from inside the engine
  if (auto node = TakeEventNode(0)) {
    node->kind = kEventDisconnected;
    QueueEvent(std::move(node));
  }
  linkWake_.Set();
}

// An action is returned, not run, so that HandleDatagram can release the link mutex first. Unknown
// message types and empty messages are ignored.
std::optional<nuvix::client::FunctionActionRecord> SdkUser::HandleMessageLocked(uint8_t tag,
                                                                                std::span<const uint8_t> m) {
  if (m.empty()) return std::nullopt;
  switch (m[0]) {
    case nuvix::SDK_MSG_REPLY:
      // Only ordinary replies must carry the request's tag. The other kinds are matched by kind
      // alone, which works because requestMutex_ allows one request of a kind at a time.
      StoreReplyLocked(ReplyKind::Ordinary, tag, true, m);
      break;
    case kReplyTouchSystem:
    case kReplyLoadTouchSystem:
      StoreReplyLocked(ReplyKind::TouchSystemFile, tag, false, m);
      break;
    case kReplyScanPattern:
    case kReplyLoadScanPattern:
      StoreReplyLocked(ReplyKind::ScanPatternFile, tag, false, m);
      break;
    case kReplyProgress:
      StoreReplyLocked(ReplyKind::Progress, tag, false, m);
      break;
    case kReplyInitSsp:
      StoreReplyLocked(ReplyKind::InitSsp, tag, false, m);
      break;
    case nuvix::SDK_EVT_DEVICE_STATE:
      QueueDeviceStateLocked(m);
      break;
    case nuvix::SDK_EVT_DEVICE_ADDED:
      QueueDeviceInfoLocked(kEventDeviceAdded, m);
      break;
    case nuvix::SDK_EVT_DEVICE_REMOVED:
      QueueDeviceInfoLocked(kEventDeviceRemoved, m);
      break;
    case kMsgTouchFrame:
      QueueTouchFrameLocked(m);
      break;
    case nuvix::SDK_EVT_FUNCTION_ACTION:
      return nuvix::client::ReadFunctionAction(m);
    default:
      break;
  }
  return std::nullopt;
}

void SdkUser::StoreReplyLocked(ReplyKind kind, uint8_t tag, bool checkTag, std::span<const uint8_t> m) {
  if (m.size() < nuvix::kSdkReplyHeader) return;
  const uint32_t length = LoadU32(&m[6]);
  // The stated length must match the message exactly. The 64-bit sum keeps a length near
  // 0xFFFFFFFF from wrapping round to a small total.
  if (uint64_t(m.size()) != nuvix::kSdkReplyHeader + uint64_t(length)) return;
  ReplySlot& slot = replies_[SlotIndex(kind)];
  {
    std::lock_guard lock(replyMutex_);
    // Only the reply of the request now waiting: a late one of an earlier request that timed
    // out carries an older tag.
    if (!slot.armed || slot.ready) return;
    if (checkTag && tag != slot.tag) return;
    slot.status = LoadU32(&m[2]);
    slot.data.assign(m.begin() + nuvix::kSdkReplyHeader, m.end());
    slot.ready = true;
  }
  // Waiters of every kind share this condition variable, so all are woken and each checks its own
  // slot; notify_one could wake the wrong one.
  replyCv_.notify_all();
}

void SdkUser::QueueDeviceStateLocked(std::span<const uint8_t> m) {
  DeviceState state{};
  if (!nuvix::client::ReadDeviceStateEvent(m, state)) return;
  auto node = TakeEventNode(sizeof(DeviceState));
  if (!node) return;
  node->kind = kEventDeviceState;
  *new (node->Data()) DeviceState{} = state;
  QueueEvent(std::move(node));
}

void SdkUser::QueueDeviceInfoLocked(uint8_t kind, std::span<const uint8_t> m) {
  // Dropping the type byte is valid because HandleMessageLocked has already turned away empty
  // messages.
  const auto body = m.subspan(1);
  DeviceInfo info{};
  const size_t used = nuvix::client::ReadDeviceInfoWire(body, info);
  // The record must fill the body exactly; trailing bytes reject the whole event.
  if (used == 0 || used != body.size()) return;
  auto node = TakeEventNode(sizeof(DeviceInfo));
  if (!node) return;
  node->kind = kind;
  *new (node->Data()) DeviceInfo{} = info;
  QueueEvent(std::move(node));
}

void SdkUser::QueueTouchFrameLocked(std::span<const uint8_t> m) {
  const auto body = m.subspan(1);
  // Measured first, because the node's buffer must have its final size before FillTouchFrame
  // writes into it.
  const auto size = nuvix::client::MeasureTouchFrame(body);
  if (!size) return;
  auto node = TakeEventNode(*size);
  if (!node) return;
  node->kind = kEventTouchFrame;
  nuvix::client::FillTouchFrame(body, node->Data());
  QueueEvent(std::move(node));
}

// ---- events ----

std::unique_ptr<SdkUser::EventNode> SdkUser::TakeEventNode(size_t size) {
  std::unique_ptr<EventNode> node;
  {
    std::lock_guard lock(freeMutex_);
    if (!free_.empty()) {
      node = std::move(free_.back());
      free_.pop_back();
    } else if (nodesAllocated_ < kMaxEventNodes) {
      node = std::make_unique<EventNode>();
      ++nodesAllocated_;
    } else {
      return nullptr;  // 64 in use: the event is dropped
    }
  }
  // At least one byte, so a new node gets a buffer even for events without data.
  size = std::max<size_t>(size, 1);
  if (node->capacity < size) {
    // Rounded up to whole aligned units: with a 32-byte max_align_t, 100 bytes need (100 + 31) /
    // 32 = 4 units, a capacity of 128. A recycled node allocates again only when its event is
    // larger than that.
    const size_t units = (size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    node->buffer = std::make_unique<std::max_align_t[]>(units);
    node->capacity = units * sizeof(std::max_align_t);
  }
  return node;
}

void SdkUser::QueueEvent(std::unique_ptr<EventNode> node) {
  {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(node));
  }
  // One wake-up is enough, as only the dispatch thread waits on this queue.
  queueCv_.notify_one();
}

// The node keeps its buffer and stays in nodesAllocated_, so the next TakeEventNode can reuse it
// without counting it again.
void SdkUser::ReturnEventNode(std::unique_ptr<EventNode> node) {
  std::lock_guard lock(freeMutex_);
  free_.push_back(std::move(node));
}
