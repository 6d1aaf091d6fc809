/*
 * Recycles receive packets between a free list and a FIFO, each under its own mutex. The vector
 * owns the packets while both lists merely link them through the same next field, so a packet may
 * be in one list at a time.
 */
#include "service/sdk/sdk_recv_pool.h"

namespace nuvix {

SdkRecvPacket* CSdkRecvPool::Take(int32_t maxCount) {
  std::lock_guard lock(freeMutex_);
  SdkRecvPacket* packet = nullptr;
  if (free_ != nullptr) {
    packet = free_;
    free_ = packet->next;
  } else if (int64_t(packets_.size()) < int64_t(maxCount)) {
    packets_.push_back(std::make_unique<SdkRecvPacket>());
    packet = packets_.back().get();
  }
  if (packet != nullptr) {
    packet->next = nullptr;
    packet->length = 0;
  }
  return packet;
}

void CSdkRecvPool::Release(SdkRecvPacket* packet) {
  if (packet == nullptr) return;
  std::lock_guard lock(freeMutex_);
  packet->next = free_;
  free_ = packet;
}

bool CSdkRecvPool::Queue(SdkRecvPacket* packet) {
  packet->next = nullptr;
  std::lock_guard lock(queueMutex_);
  const bool wasEmpty = head_ == nullptr;
  if (wasEmpty) {
    head_ = packet;
  } else {
    tail_->next = packet;
  }
  tail_ = packet;
  return wasEmpty;
}

SdkRecvPacket* CSdkRecvPool::TakeQueued() {
  std::lock_guard lock(queueMutex_);
  SdkRecvPacket* packet = head_;
  if (packet != nullptr) {
    head_ = packet->next;
    if (head_ == nullptr) tail_ = nullptr;
    packet->next = nullptr;
  }
  return packet;
}

// Packets that callers still hold are destroyed as well, so no thread may be using one when this
// runs.
void CSdkRecvPool::Free() {
  {
    std::lock_guard lock(queueMutex_);
    head_ = tail_ = nullptr;
  }
  std::lock_guard lock(freeMutex_);
  free_ = nullptr;
  packets_.clear();
}

}  // namespace nuvix
