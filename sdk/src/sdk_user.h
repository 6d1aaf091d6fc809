#pragma once
// One client link to the touch service: a UDP socket connected to the service (so the
// kernel drops datagrams from anyone else), the connect and heartbeat rules, requests and
// their reply slots, multi-packet transfers both ways, and the queue of events that the
// dispatch thread hands to the caller's callbacks.
//
// Threads: the link thread (100 ms period: hellos while not connected, missed ticks and
// link loss, transfer repeats), the receive thread (every datagram, message handling) and
// the dispatch thread (callbacks). They end by Stop: an eventfd wakes the receive thread,
// events wake the other two; no datagram is sent to ourselves.
//
// Locks: the request mutex of a reply kind is held by a request from its build to its
// reply (ordinary requests are serialised), the link mutex guards the connection state,
// the sequence bytes, the transfer engine and every send; the reply mutex and the event
// mutexes are taken inside it. The dispatch thread holds no lock while it calls back.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/sdk_transfer.h"
#include "platform/auto_reset_event.h"
#include "platform/unique_fd.h"
#include "sdk/include/TouchLinkV7.h"
#include "sdk/src/client_wire_records.h"
#include "sdk/src/function_actions.h"

// The handle of the exported functions.
struct SdkUser {
 public:
  enum class ReplyKind : uint8_t { Ordinary, Progress, TouchSystemFile, ScanPatternFile, InitSsp };
  static constexpr size_t kReplyKinds = 5;
  static constexpr int kMaxEventNodes = 64;

  enum EventKind : uint8_t {
    kEventConnected = 0,
    kEventDisconnected = 1,
    kEventDeviceAdded = 2,
    kEventDeviceRemoved = 3,
    kEventDeviceState = 4,
    kEventTouchFrame = 5,
  };

  struct Reply {
    uint32_t status = 0;
    std::vector<uint8_t> data;
  };

  SdkUser();
  ~SdkUser();  // Stop()
  SdkUser(const SdkUser&) = delete;
  SdkUser& operator=(const SdkUser&) = delete;

  // address: IPv4 in network order; port in host order. 0, SDK_ERR_ALREADY_INIT,
  // SDK_ERR_SOCKET or SDK_ERR_BIND.
  int Start(uint32_t address, uint16_t port, const SdkClientInfo* info);
  // Says goodbye to the service when connected, ends the three threads, drops everything.
  void Stop();

  // Freeing from one of the callbacks: on the dispatch thread the handle is only marked,
  // and the dispatch thread stops and deletes it once the callback returns; true then
  // (also when it was marked already). False on any other thread: the caller deletes.
  bool FreeAfterCallback();
  // Marked for freeing: every export treats it as a freed handle.
  bool FreeRequested() const { return freeRequested_.load(); }

  void SetConnectCallback(OnConnectStateChangePro fn, uint32_t context);
  void SetPluginCallback(OnDevicePluginChangePro fn, uint32_t context);
  void SetStateCallback(OnDeviceStateChangePro fn, uint32_t context);
  void SetTouchFrameCallback(OnRecvTouchPointFramePro fn, uint32_t context);

  bool Connected() const { return connected_.load(); }
  // False when not connected.
  bool ServiceVersion(ServiceInfo& out) const;
  // Later hellos send these.
  void SetClientInfo(const SdkClientInfo& info);

  // One request: builds [0x36, command, 0, L, data], sends it (as a transfer when it does
  // not fit one datagram) and waits up to waitMs (scaled by the timing table) for the reply
  // of that kind. 0 with *reply filled, SDK_ERR_NOT_CONNECTED, SDK_ERR_SEND or
  // SDK_ERR_TIMEOUT. raiseTag false: the request goes with the current tag.
  int Request(uint8_t command, std::span<const uint8_t> data, ReplyKind kind, uint32_t waitMs, Reply& reply,
              bool raiseTag = true);

  // One datagram as if it came from the service (the receive thread calls this; so do the
  // fuzz target and tests). Function actions that it yields run after the link mutex is
  // released.
  void HandleDatagram(std::span<const uint8_t> datagram);

  // What a test needs to see.
  uint8_t SlotByte() const;
  uint16_t LocalPort() const { return localPort_; }
  void SetFunctionActionsForTest(std::unique_ptr<nuvix::client::FunctionActions> actions);

 private:
  struct EventNode {
    uint8_t kind = 0;
    size_t capacity = 0;
    std::unique_ptr<std::max_align_t[]> buffer;
    void* Data() { return buffer.get(); }
  };
  struct ReplySlot {
    bool armed = false;
    bool ready = false;
    uint8_t tag = 0;
    uint32_t status = 0;
    std::vector<uint8_t> data;
  };
  template <class Fn>
  struct Callback {
    Fn fn = nullptr;
    uint32_t context = 0;
  };

  void LinkThread();
  void ReceiveThread();
  void DispatchThread();

  // With the link mutex held.
  void SendLocked(std::span<const uint8_t> datagram);
  void SendHelloLocked();
  void OnConnectedLocked(std::span<const uint8_t> accept);
  void LoseLinkLocked();
  std::optional<nuvix::client::FunctionActionRecord> HandleMessageLocked(uint8_t tag,
                                                                         std::span<const uint8_t> message);
  void StoreReplyLocked(ReplyKind kind, uint8_t tag, bool checkTag, std::span<const uint8_t> message);
  void QueueDeviceStateLocked(std::span<const uint8_t> message);
  void QueueDeviceInfoLocked(uint8_t kind, std::span<const uint8_t> message);
  void QueueTouchFrameLocked(std::span<const uint8_t> message);

  std::unique_ptr<EventNode> TakeEventNode(size_t size);
  void QueueEvent(std::unique_ptr<EventNode> node);
  void ReturnEventNode(std::unique_ptr<EventNode> node);

  // Service address and the socket.
  uint32_t address_ = 0;  // network order
  uint16_t port_ = 0;     // host order
  uint16_t localPort_ = 0;
  nuvix::UniqueFd socket_;
  nuvix::UniqueFd stopFd_;  // eventfd: the receive thread ends
  std::atomic<bool> running_{false};

  // The link (link mutex).
  mutable std::mutex linkMutex_;
  std::atomic<bool> connected_{false};
  uint8_t slot_ = 1;
  uint64_t lastTraffic_ = 0;
  uint32_t missedTicks_ = 0;
  uint64_t lastHello_ = 0;
  bool helloSent_ = false;
  uint8_t packetSequence_ = 0;
  uint8_t lastReceivedSequence_ = 0;
  uint8_t requestSequence_ = 0;
  ServiceInfo serviceInfo_{};
  std::u16string name_;
  uint8_t receiveTouchFrames_ = 1;
  uint8_t secondFlag_ = 0;
  std::unique_ptr<nuvix::SdkTransferEngine> transfers_;  // while connected
  std::mutex actionsMutex_;                              // after the link mutex when both are held
  std::unique_ptr<nuvix::client::FunctionActions> actions_;
  nuvix::AutoResetEvent linkWake_;

  // Requests and replies.
  std::array<std::mutex, kReplyKinds> requestMutex_;
  std::mutex replyMutex_;
  std::condition_variable replyCv_;
  std::array<ReplySlot, kReplyKinds> replies_;

  // Callbacks.
  std::mutex callbackMutex_;
  Callback<OnConnectStateChangePro> onConnect_;
  Callback<OnDevicePluginChangePro> onPlugin_;
  Callback<OnDeviceStateChangePro> onState_;
  Callback<OnRecvTouchPointFramePro> onFrame_;

  // Events.
  std::mutex queueMutex_;
  std::condition_variable queueCv_;
  std::deque<std::unique_ptr<EventNode>> queue_;
  bool dispatchRunning_ = false;
  std::mutex freeMutex_;
  std::vector<std::unique_ptr<EventNode>> free_;
  int nodesAllocated_ = 0;

  std::atomic<bool> freeRequested_{false};
  std::atomic<std::thread::id> dispatchId_{};

  std::thread linkThread_;
  std::thread receiveThread_;
  std::thread dispatchThread_;
};
