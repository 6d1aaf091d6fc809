/*
 * Recycles send nodes between a free list and a FIFO, each behind its own mutex, so taking a node
 * does not hold up queueing. Both lists share the node's next field: a node must have left the
 * FIFO before it is released.
 */
#include "service/sdk/sdk_send_pool.h"

#include "service/base/service_log.h"

namespace nuvix {

SdkSendNode* CSdkSendPool::Create(int32_t length, int32_t maxCount) {
  if (length < 0 || length > kSdkMaxMessageLength) return nullptr;
  const size_t need = size_t(length) + kSdkHeaderRoom;
  SdkSendNode* node = nullptr;
  {
    std::lock_guard lock(freeMutex_);
    if (free_ != nullptr) {
      node = free_;
      free_ = node->next;
    } else if (int64_t(nodes_.size()) < int64_t(maxCount)) {
      nodes_.push_back(std::make_unique<SdkSendNode>());
      node = nodes_.back().get();
    }
  }
  if (node == nullptr) {
    LogPrint(true, "SDK send buffer is beyond max count(%d)!", int(maxCount));
    return nullptr;
  }
  // Buffers grow but do not shrink here. A node that last carried 500 bytes keeps its 504 when
  // reused for 20, so readers must go by length, not by the buffer's size.
  if (node->buffer.size() < need) node->buffer.resize(need);
  node->target = kSdkSendAll;
  node->slot = 0;
  node->tag = 0;
  node->length = length;
  node->next = nullptr;
  return node;
}

bool CSdkSendPool::Queue(SdkSendNode* node) {
  if (node == nullptr) return false;
  node->next = nullptr;
  std::lock_guard lock(queueMutex_);
  const bool wasEmpty = head_ == nullptr;
  if (wasEmpty) {
    head_ = node;
  } else {
    tail_->next = node;
  }
  tail_ = node;
  return wasEmpty;
}

SdkSendNode* CSdkSendPool::TakeQueued() {
  SdkSendNode* node;
  {
    std::lock_guard lock(queueMutex_);
    node = head_;
    if (node == nullptr) return nullptr;
    head_ = node->next;
    if (head_ == nullptr) tail_ = nullptr;
  }
  node->next = nullptr;
  return node;
}

void CSdkSendPool::Release(SdkSendNode* node) {
  if (node == nullptr) return;
  std::lock_guard lock(freeMutex_);
  node->next = free_;
  free_ = node;
}

// Also destroys nodes that callers still hold, so none may be in use.
void CSdkSendPool::Free() {
  {
    std::lock_guard lock(queueMutex_);
    head_ = tail_ = nullptr;
  }
  std::lock_guard lock(freeMutex_);
  free_ = nullptr;
  nodes_.clear();
}

}  // namespace nuvix
