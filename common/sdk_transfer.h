#pragma once
// Multi-packet transfers of SDK messages longer than one data datagram, for one peer: the
// announce, the fragments, polls and acknowledgements with their bitmaps, repeats on
// silence and in-order delivery of what arrives. The touch service runs one engine per
// client and the client library one for its link to the service; the clock, the sending
// and the pause between fragments are given by the owner, the limits are parameters.
//
// Everything runs on the owner's one thread; nothing here locks. The callbacks must not
// destroy the engine, and the send callback must not feed datagrams back into it.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <span>
#include <vector>

namespace nuvix {

struct SdkTransferLimits {
  int maxOutgoing = 256;                      // outgoing transfers at once
  int maxIncoming = 32;                       // incoming transfers at once
  size_t maxIncomingBytes = size_t(4) << 20;  // reassembly buffers of this peer together
  uint32_t repeatMs = 100;                    // silence before an announce or acknowledgement is repeated
  uint32_t maxAckRepeats = 3;                 // an incoming transfer repeated more often is dropped
  uint32_t maxAnnounceRepeats = 4;            // an outgoing transfer repeated this often is dropped
  uint32_t fragmentPauseMs = 1;               // after each fragment of a burst
  // How long later transfers wait for one whose announce was skipped: the peer repeats an
  // announce 4 times at 100 ms before it gives up.
  uint32_t gapWaitMs = 600;
};

// Reassembly bytes shared by several engines (every client of the service); any thread.
class SdkTransferBudget {
 public:
  explicit SdkTransferBudget(size_t limit) : limit_(limit) {}
  bool Reserve(size_t bytes);
  void Release(size_t bytes) { used_.fetch_sub(bytes); }
  size_t Used() const { return used_.load(); }

 private:
  const size_t limit_;
  std::atomic<size_t> used_{0};
};

struct SdkTransferHooks {
  std::function<uint64_t()> now;                                       // milliseconds
  std::function<void(std::span<const uint8_t>)> send;                  // one datagram to the peer
  std::function<void(uint8_t tag, std::span<const uint8_t>)> deliver;  // a whole message
  std::function<void(uint32_t ms)> pause;                              // may be empty: no pause
  std::function<void(const char* text)> log;                           // may be empty
};

class SdkTransferEngine {
 public:
  // slot: the slot byte of every datagram this engine sends. budget may be null.
  SdkTransferEngine(uint8_t slot, const SdkTransferLimits& limits, SdkTransferHooks hooks,
                    SdkTransferBudget* budget = nullptr);
  ~SdkTransferEngine();  // Clear()
  SdkTransferEngine(const SdkTransferEngine&) = delete;
  SdkTransferEngine& operator=(const SdkTransferEngine&) = delete;

  // Builds an outgoing transfer of the message (1 to 2,085,135 bytes) with its own copy of
  // the bytes and sends its announce. False (nothing sent) for a bad length or when the
  // peer has maxOutgoing transfers already.
  bool StartOutgoing(uint8_t tag, std::span<const uint8_t> message);

  // A received announce, acknowledgement, fragment or poll whose slot was checked by the
  // caller; anything malformed or unknown is ignored. False when not one of those types.
  bool HandleDatagram(std::span<const uint8_t> datagram);

  // The periodic work: incoming transfers (repeats, drops, delivery), then outgoing ones
  // (the missing fragments after an acknowledgement, announce repeats, drops).
  void Poll();

  // Drops every transfer.
  void Clear();

  int OutgoingCount() const { return int(out_.size()); }
  int IncomingCount() const;
  size_t IncomingBytes() const { return incomingBytes_; }

 private:
  struct InTransfer {
    bool gap = false;  // an id skipped by the announces seen: no buffers yet
    uint8_t tag = 0;
    uint8_t id = 0;
    uint32_t count = 0;
    uint64_t lastProgress = 0;
    uint32_t retries = 0;
    size_t bytesReceived = 0;
    std::vector<uint8_t> ack;   // [2, slot, tag, id, received, count, bitmap]
    std::vector<uint8_t> data;  // count x 8,177 bytes
    bool Complete() const { return !gap && ack[4] == count; }
  };
  struct OutTransfer {
    uint8_t id = 0;
    uint32_t count = 0;
    uint64_t lastSend = 0;
    bool ackArrived = false;  // send the missing fragments on the next pass
    uint32_t retries = 0;
    uint32_t highestAcked = 0;
    uint8_t announce[5] = {};
    std::vector<uint8_t> bitmap;     // the peer's
    std::vector<uint8_t> fragments;  // datagrams back to back, all but the last 8,181 bytes
    size_t messageLength = 0;
  };
  using InList = std::list<InTransfer>;
  // A delivered transfer, remembered so that a repeat of its announce (the peer missed the
  // complete acknowledgement) is answered as complete instead of opening it again, which
  // would deliver the message twice.
  struct Finished {
    bool valid = false;
    uint8_t id = 0;
    uint8_t count = 0;
    uint8_t tag = 0;
  };

  void OnAnnounce(std::span<const uint8_t> d);
  void OnAck(std::span<const uint8_t> d);
  void OnFragment(std::span<const uint8_t> d);
  void OnPoll(std::span<const uint8_t> d);
  void Deliver(InList::iterator completed);
  void DeliverCompleteHeads();
  void DeliverHead();
  void DropIncoming(InList::iterator it);
  void SendOut(std::span<const uint8_t> d) const;
  void Pause(uint32_t ms) const;
  void Log(const char* text) const;
  InList::iterator FindIncoming(uint8_t id);
  static InTransfer Gap(uint8_t id, uint64_t now);

  const uint8_t slot_;
  const SdkTransferLimits limits_;
  SdkTransferHooks hooks_;
  SdkTransferBudget* budget_;
  uint8_t nextTransferId_ = 0;
  uint8_t nextExpectedId_ = 0;  // the peer's next transfer id
  InList in_;                   // oldest first
  std::list<OutTransfer> out_;  // oldest first
  size_t incomingBytes_ = 0;
  std::array<Finished, 8> finished_{};
  size_t nextFinished_ = 0;
};

}  // namespace nuvix
