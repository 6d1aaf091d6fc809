#pragma once
// The SDK send pool and queue: pooled datagrams to send, reused with their buffers. Any
// thread may take, queue and release nodes; the system control thread sends them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "common/sdk_wire.h"

namespace nuvix {

// Targets of an SDK send node.
inline constexpr uint8_t kSdkSendAll = 0;
inline constexpr uint8_t kSdkSendSubscribers = 1;
inline constexpr uint8_t kSdkSendOneClient = 2;

// One pooled datagram to send: 4 header bytes (filled at send time), then the message.
struct SdkSendNode {
  uint8_t target = kSdkSendAll;
  uint8_t slot = 0;  // target kSdkSendOneClient
  uint8_t tag = 0;   // target kSdkSendOneClient
  int32_t length = 0;
  std::vector<uint8_t> buffer;  // length + 4 bytes
  SdkSendNode* next = nullptr;

  uint8_t* Message() { return buffer.data() + kSdkHeaderRoom; }
  std::span<uint8_t> MessageSpan() { return {Message(), size_t(length)}; }
};

class CSdkSendPool {
 public:
  CSdkSendPool() = default;
  CSdkSendPool(const CSdkSendPool&) = delete;
  CSdkSendPool& operator=(const CSdkSendPool&) = delete;

  // A node for a message of length bytes, for all clients: from the free list (its buffer
  // grown when smaller) or new while fewer than maxCount nodes exist; null for a length
  // over the largest message, or with a log entry when the pool is exhausted.
  SdkSendNode* Create(int32_t length, int32_t maxCount);
  // Appends to the FIFO; true when the queue was empty (the sender is to be woken).
  bool Queue(SdkSendNode* node);
  // The oldest queued node, or null.
  SdkSendNode* TakeQueued();
  // Back to the free list.
  void Release(SdkSendNode* node);
  // Forgets the queue and frees every node ever made.
  void Free();

 private:
  // Every node ever made, the free list and the FIFO.
  std::mutex freeMutex_;
  std::vector<std::unique_ptr<SdkSendNode>> nodes_;
  SdkSendNode* free_ = nullptr;
  std::mutex queueMutex_;
  SdkSendNode* head_ = nullptr;
  SdkSendNode* tail_ = nullptr;
};

}  // namespace nuvix
