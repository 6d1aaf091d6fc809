#pragma once
// The SDK server's transport: the socket, the client table, the receive pool and queue,
// the listen thread, the handling of every received datagram, the sends to one, the
// subscribed or all clients (multi-packet transfers for long messages), heartbeat probes,
// client loss and the orderly stop.
//
// Threads: the listen thread receives (and answers echoes); the heartbeat thread calls
// ProbeSilentClients; everything else runs on the system control thread. The client-list
// mutex (SdkClientTable::mutex) guards adding and removing clients and the probe walk.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/sdk_transfer.h"
#include "platform/poll_thread.h"
#include "service/sdk/sdk_answer_budget.h"
#include "service/sdk/sdk_client.h"
#include "service/sdk/sdk_client_table.h"
#include "service/sdk/sdk_recv_pool.h"
#include "service/sdk/sdk_send_pool.h"
#include "service/sdk/sdk_udp_socket.h"

namespace nuvix {

struct SdkServerConfig {
  std::string address = "127.0.0.1";
  uint16_t port = 7550;  // 0: any free port (tests)
  int32_t clientMaxCount = 12;
  int32_t recvBufferMaxCount = 64;
  std::array<uint32_t, 4> version{};  // sent in the connect acceptance
  // Reassembly bytes of incoming transfers, per client and over all clients.
  size_t clientTransferBytes = size_t(4) << 20;
  size_t totalTransferBytes = size_t(16) << 20;
};

// Slots are bytes 0..254; 255 is no client.
inline constexpr int kSdkSlots = 255;
// At most this many clients whatever the settings say.
inline constexpr int32_t kSdkMaxClients = 254;

class CSdkServer {
 public:
  // wake: sets the system control thread's wake event.
  CSdkServer(SdkServerHost& host, SdkClientTable& table, std::function<void()> wake);
  ~CSdkServer();  // Stop()
  CSdkServer(const CSdkServer&) = delete;
  CSdkServer& operator=(const CSdkServer&) = delete;

  // Opens the socket and starts the listen thread; false (logged "SDK bind port(%d)
  // failed!" or "SDK Create socket failed!") when the socket cannot be had.
  bool Open(const SdkServerConfig& config);
  bool IsOpen() const { return socket_.Valid(); }
  uint16_t Port() const { return socket_.BoundPort(); }

  // ---- system control thread ----
  // Handles up to max received datagrams; true when the last take found the queue empty.
  bool HandleReceived(int max);
  void HandleSdkPacket(const SdkRecvPacket& packet);
  // Sends a queued node by its target.
  void SendQueuedNode(SdkSendNode& node);
  // Per client: the loss after 4 unanswered probes, a probe after silence, else its
  // transfers' periodic work.
  void ServiceClients();
  // The orderly stop: the listen thread ends, every client gets [6, 1] and is released,
  // the socket closes. Also from the destructor.
  void Stop();

  // One message to a client: a data datagram, or a transfer when longer than 8,177 bytes.
  void SendReply(CSdkClient& client, uint8_t tag, std::span<const uint8_t> message);
  // datagram: 4 bytes of room for the header, then the message (at most 8,177 bytes); tag 255.
  void SendToSubscribers(std::span<uint8_t> datagram);
  void SendToAllClients(std::span<uint8_t> datagram);
  // Longer messages, one transfer per client.
  void SendLargeToSubscribers(std::span<const uint8_t> message);
  void SendLargeToAll(std::span<const uint8_t> message);
  void DisconnectClient(const sockaddr_in& from, uint8_t slot);
  // A client's own settings (kind, name, touch-frame subscription, second flag), with the
  // counts of subscribed and second-flag clients kept in step.
  void SetClientSettings(CSdkClient& client, uint8_t kind, const std::array<char16_t, 64>& name,
                         uint8_t receiveTouchFrames, uint8_t secondFlag);

  // ---- heartbeat thread ----
  void ProbeSilentClients();

  // ---- any thread ----
  int ClientCount() const { return table_.connectedClients.load(); }
  int SubscribedCount() const { return subscribedCount_.load(); }
  // Datagrams dropped on arrival: their sender holds no slot, or they are hellos beyond
  // the answer budget (sdk_answer_budget.h) or of a wrong length.
  uint64_t DroppedFromStrangers() const { return strangerDrops_.load(); }
  // System control thread (or tests with the loop stopped).
  CSdkClient* Client(uint8_t slot) const { return slot < kSdkSlots ? clients_[slot].get() : nullptr; }

 private:
  void OnReadable();
  // Under the client-list mutex: some client has this address and port.
  bool HoldsSlotLocked(const sockaddr_in& from) const;
  void HandleControl(const SdkRecvPacket& packet);
  void HandleHello(const SdkRecvPacket& packet);
  void SendTo(const sockaddr_in& to, std::span<const uint8_t> datagram) const;
  void SendData(CSdkClient& client, uint8_t tag, std::span<uint8_t> datagram);
  // Unlinks the client under the client-list mutex and lowers the counts.
  std::unique_ptr<CSdkClient> Unlink(uint8_t slot);
  void ReleaseClient(CSdkClient& client);
  // A probe when the client has been silent long enough; under the client-list mutex.
  void ProbeIfSilent(CSdkClient& client, uint64_t now);

  SdkServerHost& host_;
  SdkClientTable& table_;
  std::function<void()> wake_;
  SdkServerConfig config_;
  SdkUdpSocket socket_;
  CSdkRecvPool recvPool_;
  PollThread listen_;
  // Listen thread: the packets it receives into; a dropped datagram's packet is reused.
  std::array<SdkRecvPacket*, SdkUdpSocket::kMaxBatch> held_{};
  size_t heldCount_ = 0;
  std::atomic<uint64_t> strangerDrops_{0};
  SdkAnswerBudget answers_;  // listen thread
  // Address and port keys of the clients, sorted; changed with clients_ under table_.mutex.
  std::vector<uint64_t> senders_;
  std::array<std::unique_ptr<CSdkClient>, kSdkSlots> clients_;  // changed under table_.mutex
  std::atomic<int> subscribedCount_{0};
  std::atomic<int> secondFlagCount_{0};
  std::unique_ptr<SdkTransferBudget> transferBudget_;
};

}  // namespace nuvix
