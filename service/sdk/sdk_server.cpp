/*
 * Serves SDK clients over one UDP socket. The listen thread sorts incoming datagrams in
 * OnReadable, answers echoes and wrong versions itself and queues what needs a client's state.
 * HandleReceived then takes packets off that queue and passes them to the control handling, the
 * host's commands or the client's transfer engine. The client slots, the sorted sender keys and
 * the counts change together under the client-list mutex, which the listen and heartbeat threads
 * take to read them. Stop ends the listen thread before it closes the socket and frees the
 * packets.
 */
#include "service/sdk/sdk_server.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/clock.h"
#include "common/le_bytes.h"
#include "common/utf16.h"
#include "platform/timing.h"
#include "service/base/service_log.h"

namespace nuvix {

namespace {

constexpr uint32_t kProbeSilenceMs = 1000;  // a client silent longer is probed
// Each probe restarts the silence clock, so the probes go out about a second apart. A client that
// stays silent is dropped on the first ServiceClients pass after its fourth probe, roughly four
// seconds after its last contact.
constexpr uint32_t kLostAfterProbes = 4;
constexpr uint32_t kNoPacketRetryMs = 33;
constexpr uint32_t kTransferRepeatMs = 100;
constexpr uint32_t kTransferGapWaitMs = 600;
constexpr uint32_t kStopClientGapMs = 1;
constexpr int kBatchesPerWake = 16;  // then the thread looks for a stop request

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(timing::Ms(ms))); }

// The sequence filter: s is out of date when below the last one, unless it wrapped.
bool SequenceOutOfDate(uint8_t s, uint8_t last) { return s < last && !(s < 10 && last > 240); }

// The sender's address and port as one key.
uint64_t SenderKey(const sockaddr_in& from) { return uint64_t(from.sin_addr.s_addr) << 16 | from.sin_port; }

}  // namespace

sockaddr_in CSdkClient::Peer() const {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address;
  to.sin_port = port;
  return to;
}

std::string CSdkClient::NameText() const {
  // The size test comes first, so a name that fills all 64 units without a NUL ends at the array's
  // edge.
  size_t n = 0;
  while (n < name.size() && name[n] != 0) ++n;
  return Utf16ToUtf8(std::u16string_view(name.data(), n));
}

CSdkServer::CSdkServer(SdkServerHost& host, SdkClientTable& table, std::function<void()> wake)
    : host_(host), table_(table), wake_(std::move(wake)) {}

CSdkServer::~CSdkServer() { Stop(); }

bool CSdkServer::Open(const SdkServerConfig& config) {
  config_ = config;
  const char* step = nullptr;
  const int error = socket_.Open(config.address, config.port, &step);
  if (error != 0) {
    if (std::string_view(step) == "bind") {
      LogPrint(true, "SDK bind port(%d) failed!", int(config.port));
    } else {
      LogPrint(true, "SDK Create socket failed!");
    }
    LogPrint(false, "SDK socket %s %s:%d: %s", step, config.address.c_str(), int(config.port),
             std::strerror(error));
    return false;
  }
  // Made before the listen thread starts, because each accepted hello hands its transfer engine a
  // pointer to this budget.
  transferBudget_ = std::make_unique<SdkTransferBudget>(config.totalTransferBytes);
  const int started = listen_.Watch(
      socket_.Fd(), [this] { OnReadable(); }, [](int) { LogPrint(true, "SDK listen thread shutdown!"); });
  if (started != 0) {
    LogPrint(true, "SDK Create socket failed!");
    socket_.Close();
    return false;
  }
  LogPrint(true, "SDK listen thread startup!");
  return true;
}

// ---- listen thread ----

namespace {

bool IsEcho(std::span<const uint8_t> d) {
  return d.size() == 3 && d[0] == SDK_PKT_CONTROL && d[1] == kSdkControlAnswer && d[2] == 0;
}
// A hello, or something that starts like one (it may still be refused for its version).
bool IsHello(std::span<const uint8_t> d) {
  return d.size() >= 6 && d[0] == SDK_PKT_CONTROL && d[1] == kSdkControlConnect;
}

}  // namespace

// The caller holds the client-list mutex. The search relies on senders_ being sorted, which
// HandleHello keeps up by inserting each key at its place.
bool CSdkServer::HoldsSlotLocked(const sockaddr_in& from) const {
  return std::binary_search(senders_.begin(), senders_.end(), SenderKey(from));
}

void CSdkServer::OnReadable() {
  constexpr size_t kBatch = SdkUdpSocket::kMaxBatch;
  // The listen thread never holds more than half the pool, so the queue keeps room.
  const size_t batch = std::clamp<size_t>(size_t(std::max(config_.recvBufferMaxCount, 1)) / 2, 1, kBatch);
  for (int round = 0; round < kBatchesPerWake; ++round) {
    // Refills what the last round queued; unqueued packets stay in held_, even between calls. A
    // pool limit of 8 gives a batch of at most 4, and a limit of 1 gives 1 / 2 = 0, which the
    // clamp raises to 1.
    while (heldCount_ < batch) {
      SdkRecvPacket* packet = recvPool_.Take(config_.recvBufferMaxCount);
      if (packet == nullptr) break;
      held_[heldCount_++] = packet;
    }
    if (heldCount_ == 0) {
      // Every packet is queued: datagrams wait in the socket meanwhile.
      listen_.WaitForStop(int(timing::Ms(kNoPacketRetryMs)));
      return;
    }
    std::array<SdkReceiveSlot, kBatch> slots;
    // Slot i receives straight into packet i, so the two arrays must keep the same order until the
    // loop below has sorted the packets out.
    for (size_t i = 0; i < heldCount_; ++i) slots[i].buffer = held_[i]->buffer;
    int error = 0;
    const int n = socket_.ReceiveBatch(std::span(slots.data(), heldCount_), error);
    if (n < 0) {
      LogPrint(true, "Sdk recv error:%d", error);
      // These two errors mean that the descriptor itself is unusable, so trying again is
      // pointless. Other errors use up one of the rounds and keep the held packets.
      if (error == EBADF || error == ENOTSOCK) return;
      continue;
    }
    // What each datagram is, decided under one take of the client-list mutex per batch:
    // a sender that holds no slot is heard only for a hello or an echo request.
    // Hellos, from anyone, are taken up within the answer budget only; one of another
    // version is refused here and one of a wrong length ends here, so neither takes room
    // in the queue. An echo is answered always: its answer is no larger than it, leaves
    // from this thread and marks for its sender where the service has read to.
    enum class Verdict : uint8_t { Queue, Echo, Refuse, Drop, TooLong, StopPoke };
    std::array<Verdict, kBatch> verdicts;
    const uint64_t now = NowMilliseconds();
    {
      std::lock_guard lock(table_.mutex);
      for (int i = 0; i < n; ++i) {
        const SdkReceiveSlot& slot = slots[size_t(i)];
        const std::span<const uint8_t> d(slot.buffer.data(), slot.length);
        const bool holder = HoldsSlotLocked(slot.from);
        Verdict v = Verdict::Queue;
        if (!slot.truncated && IsEcho(d)) {
          // An echo request, unless it is the heartbeat answer of the client on slot 0.
          v = clients_[0] && clients_[0]->IsSender(slot.from) ? Verdict::Queue : Verdict::Echo;
        } else if (!slot.truncated && IsHello(d)) {
          // The version is tested before the length, so a client of another version whose hello
          // has a different size is told why it is refused instead of hearing nothing.
          if (d[2] != kSdkProtocolMajor || d[3] != kSdkProtocolMinor) {
            v = answers_.Take(SenderKey(slot.from), now) ? Verdict::Refuse : Verdict::Drop;
          } else if (d.size() != kSdkHelloLength) {
            v = Verdict::Drop;
          } else {
            v = answers_.Take(SenderKey(slot.from), now) ? Verdict::Queue : Verdict::Drop;
          }
        } else if (!holder) {
          v = Verdict::Drop;
        } else if (slot.truncated) {
          // Strangers were dropped one branch earlier, so an oversized datagram costs a log line
          // just when a slot holder sent it.
          v = Verdict::TooLong;
        } else if (d.size() == 2 && d[0] == SDK_PKT_DISCONNECT && d[1] == kSdkDisconnectServer) {
          v = Verdict::StopPoke;
        }
        verdicts[size_t(i)] = v;
      }
    }
    const size_t asked = heldCount_;
    // Packets that were not queued slide to the front of held_. With 4 asked, 3 received and
    // verdicts Queue, Drop, Queue, the second and fourth packets stay, heldCount_ becomes 2 and
    // the next refill has two places to fill. As kept never passes i, no unread entry is
    // overwritten.
    size_t kept = 0;
    bool queuedAny = false;
    for (size_t i = 0; i < asked; ++i) {
      SdkRecvPacket* packet = held_[i];
      const Verdict v = i < size_t(n) ? verdicts[i] : Verdict::Drop;
      if (i < size_t(n) && v == Verdict::Queue) {
        // Length and sender must be set before Queue: from then on the control thread may take the
        // packet, handle it and release it.
        packet->length = slots[i].length;
        packet->sender = slots[i].from;
        queuedAny |= recvPool_.Queue(packet);
        continue;
      }
      if (i < size_t(n)) {
        if (v == Verdict::Echo) {
          // The last byte is 1 where the request has 0, so the answer does not pass IsEcho itself
          // and cannot set two such endpoints echoing each other.
          const uint8_t answer[3] = {SDK_PKT_CONTROL, kSdkControlAnswer, 1};
          SendTo(slots[i].from, answer);
        } else if (v == Verdict::Refuse) {
          const uint8_t refusal[3] = {SDK_PKT_CONTROL, kSdkControlConnect, kSdkConnectBadVersion};
          SendTo(slots[i].from, refusal);
        } else if (v == Verdict::TooLong) {
          LogPrint(true, "Sdk recv error:%d", EMSGSIZE);
        } else if (v == Verdict::StopPoke) {
          // The server is stopped by its owner, never by a datagram.
          LogPrint(true, "SDK logical error!");
        } else {
          // Also counts hellos that were over the budget or of a wrong length, even when a slot
          // holder sent them.
          ++strangerDrops_;  // silently: a flood must not cost a log line each
        }
      }
      held_[kept++] = packet;  // received into again
    }
    heldCount_ = kept;
    // One wake covers the batch. None is sent when the queue already held packets, as the control
    // thread still has those to work through.
    if (queuedAny && wake_) wake_();
    if (size_t(n) < asked) return;  // the socket is drained
  }
}

// ---- system control thread ----

bool CSdkServer::HandleReceived(int max) {
  for (int i = 0; i < max; ++i) {
    SdkRecvPacket* packet = recvPool_.TakeQueued();
    if (packet == nullptr) return true;
    HandleSdkPacket(*packet);
    // The handlers read the packet's own buffer, so it goes back to the pool after they are done.
    recvPool_.Release(packet);
  }
  // The limit was reached and packets may remain. The caller has to come back by itself, because
  // the listen thread wakes it just when the queue goes from empty to filled.
  return false;
}

void CSdkServer::SendTo(const sockaddr_in& to, std::span<const uint8_t> datagram) const {
  if (socket_.Valid()) socket_.SendTo(to, datagram);
}

void CSdkServer::HandleSdkPacket(const SdkRecvPacket& packet) {
  const std::span<const uint8_t> d = packet.Bytes();
  if (d.empty()) return;
  const uint8_t type = d[0];
  if (type == SDK_PKT_CONTROL) {
    HandleControl(packet);
    return;
  }
  if (type == SDK_PKT_DISCONNECT) {
    if (d.size() == 3 && d[1] == kSdkDisconnectClient) DisconnectClient(packet.sender, d[2]);
    return;
  }
  if (type > SDK_PKT_MULTI_POLL || d.size() < 2) return;
  CSdkClient* client = Client(d[1]);
  // The slot number is merely what the datagram claims; the address and port must match the client
  // that holds the slot.
  if (client == nullptr || !client->IsSender(packet.sender)) return;
  // Traffic clears the missed probes but leaves lastContact alone, so a busy client is still
  // probed after a second without a heartbeat answer.
  client->missedHeartbeats = 0;
  if (type == SDK_PKT_DATA) {
    // Requires at least one message byte after the header, which also makes the tag and sequence
    // bytes readable.
    if (d.size() < kSdkHeaderRoom + 1) return;
    const uint8_t sequence = d[3];
    if (SequenceOutOfDate(sequence, client->lastSequence)) {
      LogPrint(true, "The packet is out of date!");
      return;
    }
    client->lastSequence = sequence;
    host_.HandleSdkCommand(*client, d[2], d.subspan(kSdkHeaderRoom));
    return;
  }
  // The remaining types up to SDK_PKT_MULTI_POLL go to the client's transfer engine, without the
  // sequence filter above.
  client->transfers->HandleDatagram(d);
}

void CSdkServer::HandleControl(const SdkRecvPacket& packet) {
  const std::span<const uint8_t> d = packet.Bytes();
  if (d.size() == 3 && d[1] == kSdkControlAnswer) {
    CSdkClient* client = Client(d[2]);
    if (client == nullptr || !client->IsSender(packet.sender)) return;
    // Together with the reset below this undoes what a probe recorded, so one answer makes up for
    // all probes missed so far.
    client->lastContact = NowMilliseconds();
    client->missedHeartbeats = 0;
  } else if (d.size() == 3 && d[1] == kSdkControlLogicalError && d[2] == 0) {
    LogPrint(true, "SDK logical error!");
  } else if (d.size() >= 6 && d[1] == kSdkControlConnect) {
    HandleHello(packet);
  }
}

void CSdkServer::HandleHello(const SdkRecvPacket& packet) {
  const std::span<const uint8_t> d = packet.Bytes();
  auto answer = [&](uint8_t code) {
    const uint8_t refusal[3] = {SDK_PKT_CONTROL, kSdkControlConnect, code};
    SendTo(packet.sender, refusal);
  };
  if (d[2] != kSdkProtocolMajor || d[3] != kSdkProtocolMinor) {
    answer(kSdkConnectBadVersion);
    return;
  }
  SdkHello hello;
  if (!ReadSdkHello(d, hello)) return;  // a hello is exactly 136 bytes
  // One sender holds one slot: its new hello is a goodbye to the slot it held.
  for (int slot = 0; slot < kSdkSlots; ++slot) {
    // Done before the limit is checked, so a client can reconnect to a full server: with a limit
    // of 4 and 4 connected, its new hello first brings the count to 3. If the new hello is then
    // refused, the old slot stays given up.
    if (clients_[slot] && clients_[slot]->IsSender(packet.sender)) {
      DisconnectClient(packet.sender, uint8_t(slot));
      break;
    }
  }
  const int32_t limit = std::min(config_.clientMaxCount, kSdkMaxClients);
  if (ClientCount() >= limit) {
    answer(kSdkConnectFull);
    return;
  }
  // Slot 255 is no client; a slot in use stays with its client, whoever asks.
  if (hello.slot >= kSdkSlots || clients_[hello.slot]) {
    answer(kSdkConnectSlotTaken);
    return;
  }
  // The client is filled in completely before it enters the table, so other threads find either an
  // empty slot or a finished client.
  auto client = std::make_unique<CSdkClient>();
  client->slot = hello.slot;
  client->kind = hello.kind;
  client->address = packet.sender.sin_addr.s_addr;
  client->port = packet.sender.sin_port;
  std::copy(hello.name.begin(), hello.name.end(), client->name.begin());
  client->receiveTouchFrames = hello.receiveTouchFrames;
  client->lastContact = NowMilliseconds();
  SdkTransferLimits limits;
  limits.maxIncomingBytes = config_.clientTransferBytes;
  limits.repeatMs = timing::Ms(kTransferRepeatMs);
  limits.gapWaitMs = timing::Ms(kTransferGapWaitMs);
  SdkTransferHooks hooks;
  // The hooks capture this pointer. It stays valid when the unique_ptr moves into the table, as
  // the object itself does not move, and the engine that holds the hooks belongs to the client.
  CSdkClient* raw = client.get();
  hooks.now = [] { return NowMilliseconds(); };
  hooks.send = [this, raw](std::span<const uint8_t> datagram) { SendTo(raw->Peer(), datagram); };
  // A message put together from a transfer enters the host by the same call as one that fitted a
  // single datagram.
  hooks.deliver = [this, raw](uint8_t tag, std::span<const uint8_t> message) {
    host_.HandleSdkCommand(*raw, tag, message);
  };
  hooks.pause = [](uint32_t ms) { SleepMs(ms); };
  hooks.log = [](const char* text) { LogPrint(true, "%s", text); };
  client->transfers =
      std::make_unique<SdkTransferEngine>(hello.slot, limits, std::move(hooks), transferBudget_.get());
  // Taken now because client is null once it has moved into the table, and the log line is written
  // after the mutex is released.
  const std::string name = client->NameText();
  {
    std::lock_guard lock(table_.mutex);
    if (client->receiveTouchFrames) ++subscribedCount_;
    clients_[hello.slot] = std::move(client);
    const uint64_t key = SenderKey(packet.sender);
    senders_.insert(std::lower_bound(senders_.begin(), senders_.end(), key), key);
    ++table_.connectedClients;
  }
  LogPrint(true, "SDK client(%s) connect to the server", name.c_str());
  uint8_t accept[kSdkAcceptLength];
  WriteSdkAccept(accept, config_.version.data());
  // Sent after the sender's key is in the table; otherwise the listen thread could drop the
  // client's first request as coming from a stranger.
  SendTo(packet.sender, accept);
}

// Reverses what HandleHello and SetClientSettings counted and hands the client to the caller, who
// keeps it alive through logging and ReleaseClient. An empty slot gives null and changes no count.
std::unique_ptr<CSdkClient> CSdkServer::Unlink(uint8_t slot) {
  std::lock_guard lock(table_.mutex);
  std::unique_ptr<CSdkClient> client = std::move(clients_[slot]);
  if (client) {
    const auto key = std::lower_bound(senders_.begin(), senders_.end(), SenderKey(client->Peer()));
    if (key != senders_.end() && *key == SenderKey(client->Peer())) senders_.erase(key);
    --table_.connectedClients;
    if (client->receiveTouchFrames) --subscribedCount_;
    if (client->secondFlag) --secondFlagCount_;
  }
  return client;
}

void CSdkServer::SetClientSettings(CSdkClient& client, uint8_t kind, const std::array<char16_t, 64>& name,
                                   uint8_t receiveTouchFrames, uint8_t secondFlag) {
  std::lock_guard lock(table_.mutex);
  client.kind = kind;
  client.name = name;
  // Compares the old flag with the new one as zero or nonzero, before the fields are overwritten.
  // Going from 0 to 1 adds one and from 1 to 2 changes nothing, which matches Unlink taking off
  // one for a nonzero flag.
  if ((client.receiveTouchFrames != 0) != (receiveTouchFrames != 0))
    subscribedCount_ += receiveTouchFrames ? 1 : -1;
  if ((client.secondFlag != 0) != (secondFlag != 0)) secondFlagCount_ += secondFlag ? 1 : -1;
  client.receiveTouchFrames = receiveTouchFrames;
  client.secondFlag = secondFlag;
}

// Outside the client-list mutex: restoring takes each device's data mutex, and the client
// is unlinked already, so no other thread reaches it.
void CSdkServer::ReleaseClient(CSdkClient& client) {
  host_.ReleaseClientDevices(client.slot);
  client.transfers->Clear();
}

void CSdkServer::DisconnectClient(const sockaddr_in& from, uint8_t slot) {
  CSdkClient* client = Client(slot);
  if (client == nullptr || !client->IsSender(from)) return;
  // Holds the client until the end of this function, since the log line and ReleaseClient still
  // need it after the slot is empty.
  std::unique_ptr<CSdkClient> gone = Unlink(slot);
  LogPrint(true, "SDK client(%s) disconnect from server!", gone->NameText().c_str());
  ReleaseClient(*gone);
}

// Both callers hold the client-list mutex, which keeps the control thread's and the heartbeat
// thread's probes from interleaving.
void CSdkServer::ProbeIfSilent(CSdkClient& client, uint64_t now) {
  if (now - client.lastContact.load() <= timing::Ms(kProbeSilenceMs)) return;
  const uint8_t probe[3] = {SDK_PKT_CONTROL, kSdkControlHeartbeat, client.slot};
  SendTo(client.Peer(), probe);
  client.missedHeartbeats++;
  // Restarts the silence clock though nothing was heard, so that whichever thread looks next waits
  // another interval before it probes again.
  client.lastContact = now;
}

// Probes but does not drop anyone; unlinking a lost client and releasing its devices is left to
// ServiceClients. The mutex is held for the whole pass so that no client is unlinked in the middle
// of it.
void CSdkServer::ProbeSilentClients() {
  std::lock_guard lock(table_.mutex);
  const uint64_t now = NowMilliseconds();
  for (auto& client : clients_) {
    if (client) ProbeIfSilent(*client, now);
  }
}

void CSdkServer::ServiceClients() {
  for (int slot = 0; slot < kSdkSlots; ++slot) {
    CSdkClient* client = clients_[slot].get();
    if (client == nullptr) continue;
    if (client->missedHeartbeats.load() >= kLostAfterProbes) {
      std::unique_ptr<CSdkClient> gone = Unlink(uint8_t(slot));
      LogPrint(true, "SDK Client(%s) Lost", gone->NameText().c_str());
      ReleaseClient(*gone);
      continue;
    }
    const uint64_t now = NowMilliseconds();
    if (now - client->lastContact.load() > timing::Ms(kProbeSilenceMs)) {
      std::lock_guard lock(table_.mutex);
      ProbeIfSilent(*client, now);
      continue;
    }
    // Reached by clients that answered or were probed within the last second; one found silent on
    // this pass skips its poll.
    client->transfers->Poll();
  }
}

// ---- sending ----

void CSdkServer::SendData(CSdkClient& client, uint8_t tag, std::span<uint8_t> datagram) {
  // Writes the header into the room in front of the message, so callers must leave those four
  // bytes free. The sequence number is the client's own and wraps from 255 to 0.
  datagram[0] = SDK_PKT_DATA;
  datagram[1] = client.slot;
  datagram[2] = tag;
  datagram[3] = client.sendSequence++;
  SendTo(client.Peer(), datagram);
}

void CSdkServer::SendReply(CSdkClient& client, uint8_t tag, std::span<const uint8_t> message) {
  // A reply that fits one fragment is copied behind header room on the stack and sent at once. A
  // longer one becomes a transfer, and one above kSdkMaxMessageLength is not sent at all.
  if (message.size() <= kSdkFragmentData) {
    uint8_t datagram[kSdkHeaderRoom + kSdkFragmentData];
    std::copy(message.begin(), message.end(), datagram + kSdkHeaderRoom);
    SendData(client, tag, std::span(datagram, kSdkHeaderRoom + message.size()));
  } else if (message.size() <= size_t(kSdkMaxMessageLength)) {
    client.transfers->StartOutgoing(tag, message);
  }
}

void CSdkServer::SendToSubscribers(std::span<uint8_t> datagram) {
  if (datagram.size() < kSdkHeaderRoom || datagram.size() > kSdkHeaderRoom + kSdkFragmentData) return;
  for (auto& client : clients_) {
    // SendData rewrites the header for each client, so one buffer serves them all while the
    // message bytes stay untouched.
    if (client && client->receiveTouchFrames) SendData(*client, kSdkEventTag, datagram);
  }
}

void CSdkServer::SendToAllClients(std::span<uint8_t> datagram) {
  if (datagram.size() < kSdkHeaderRoom || datagram.size() > kSdkHeaderRoom + kSdkFragmentData) return;
  for (auto& client : clients_) {
    if (client) SendData(*client, kSdkEventTag, datagram);
  }
}

void CSdkServer::SendLargeToSubscribers(std::span<const uint8_t> message) {
  for (auto& client : clients_) {
    if (client && client->receiveTouchFrames) client->transfers->StartOutgoing(kSdkEventTag, message);
  }
}

void CSdkServer::SendLargeToAll(std::span<const uint8_t> message) {
  for (auto& client : clients_) {
    if (client) client->transfers->StartOutgoing(kSdkEventTag, message);
  }
}

void CSdkServer::SendQueuedNode(SdkSendNode& node) {
  if (node.length < 0 || node.buffer.size() < kSdkHeaderRoom + size_t(node.length)) return;
  // Cut to the node's length, because a reused buffer may be longer than the current message.
  std::span<uint8_t> datagram(node.buffer.data(), kSdkHeaderRoom + size_t(node.length));
  if (node.target == kSdkSendOneClient) {
    // Always one datagram: only short replies use this target.
    CSdkClient* client = Client(node.slot);
    // The client may have left since the node was queued; the reply is then dropped.
    if (client != nullptr && size_t(node.length) <= kSdkFragmentData) SendData(*client, node.tag, datagram);
    return;
  }
  const bool large = size_t(node.length) > kSdkFragmentData;
  if (node.target == kSdkSendSubscribers) {
    if (large) {
      // Transfers get the message without its header room, unlike the datagram path, which needs
      // those bytes for SendData.
      SendLargeToSubscribers(node.MessageSpan());
    } else {
      SendToSubscribers(datagram);
    }
  } else if (large) {
    SendLargeToAll(node.MessageSpan());
  } else {
    SendToAllClients(datagram);
  }
}

void CSdkServer::Stop() {
  // Must come first: the listen thread uses the held packets, the receive pool and the socket, all
  // of which are torn down below.
  if (listen_.Started()) listen_.Stop();
  if (!socket_.Valid()) return;
  const uint8_t stop[2] = {SDK_PKT_DISCONNECT, kSdkDisconnectServer};
  bool first = true;
  for (int slot = 0; slot < kSdkSlots; ++slot) {
    if (!clients_[slot]) continue;
    if (!first) SleepMs(kStopClientGapMs);
    first = false;
    // The peer address comes from the client, so the notice goes out before Unlink empties the
    // slot.
    SendTo(clients_[slot]->Peer(), stop);
    std::unique_ptr<CSdkClient> gone = Unlink(uint8_t(slot));
    ReleaseClient(*gone);
  }
  socket_.Close();
  // Freeing the pool destroys the packets that held_ points to, so the count is cleared to keep
  // those pointers from being used again.
  heldCount_ = 0;
  recvPool_.Free();
}

}  // namespace nuvix
