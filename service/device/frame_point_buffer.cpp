/*
 * Holds the point frames that pass between the threads of a device and fills them from the
 * collected frame. A buffer goes through Take, CopyCollectedPoints, QueueReady, PopReady and
 * Return, and between those calls belongs to the thread holding it. The mutex guards the lists and
 * counters, not a buffer's contents. Both lists link through the same next field, so a buffer may
 * be in only one of them.
 */
#include "service/device/frame_point_buffer.h"

#include <algorithm>
#include <new>

#include "service/base/service_log.h"

namespace nuvix {

uint16_t PointBufferStorageBytes(uint8_t maxTouches) {
  const size_t want = size_t(maxTouches) * sizeof(TouchPoint);
  // The larger size must fit 16 bits; for 255 touches that holds while a TouchPoint takes at most
  // 257 bytes.
  return uint16_t(std::max(want, kPointStorageBytes));
}

bool EnsurePointStorage(FramePointBuffer& buffer, uint16_t capacity) {
  if (buffer.storage != nullptr && buffer.storageCapacity >= capacity) return true;
  auto* storage = new (std::nothrow) uint8_t[capacity];
  if (storage == nullptr) return false;
  delete[] buffer.storage;
  buffer.storage = storage;
  buffer.storageCapacity = capacity;
  // The old list pointed into the storage just deleted.
  buffer.points = nullptr;
  buffer.pointCount = 0;
  return true;
}

int CopyCollectedPoints(const FramePointBuffer& collected, FramePointBuffer& buffer) {
  buffer.physicalWidth = collected.physicalWidth;
  buffer.physicalHeight = collected.physicalHeight;
  buffer.frameWidth = collected.frameWidth;
  buffer.frameHeight = collected.frameHeight;
  buffer.points = nullptr;
  buffer.pointCount = 0;
  uint8_t* cursor = buffer.storage;
  // Without storage end equals cursor, so the first point finds no room and the result is 0.
  uint8_t* const end = buffer.storage + (buffer.storage ? buffer.storageCapacity : 0);
  int count = 0;
  // pointCount has 8 bits, hence the stop at 255 points.
  for (const TouchPoint* from = collected.points; from != nullptr && count < 255; from = from->next) {
    size_t trails = 0;
    for (const TouchTrailPoint* t = from->trail; t != nullptr; t = t->next) ++trails;
    const size_t need = sizeof(TouchPoint) + trails * sizeof(TouchTrailPoint);
    // A point and its whole trail are measured together, so none is copied in part. The first one
    // that does not fit ends the copy, even if a later one would.
    if (size_t(end - cursor) < need) break;
    auto* point = new (cursor) TouchPoint(*from);
    cursor += sizeof(TouchPoint);
    // The copied link still leads into the collected frame and is cleared before the trail is
    // rebuilt here.
    point->trail = nullptr;
    for (const TouchTrailPoint* t = from->trail; t != nullptr; t = t->next) {
      auto* trail = new (cursor) TouchTrailPoint(*t);
      cursor += sizeof(TouchTrailPoint);
      trail->next = point->trail;
      point->trail = trail;
    }
    point->next = buffer.points;
    buffer.points = point;
    ++count;
  }
  buffer.pointCount = uint8_t(count);
  return count;
}

void DeletePointBuffer(FramePointBuffer* buffer) {
  if (buffer == nullptr) return;
  delete[] buffer->storage;
  delete buffer;
}

void FramePointQueue::SetLimit(int32_t limit) {
  std::lock_guard lock(mutex_);
  limit_ = limit;
}

FramePointBuffer* FramePointQueue::Take(uint8_t maxTouches) {
  std::lock_guard lock(mutex_);
  if (free_ != nullptr) {
    FramePointBuffer* b = free_;
    free_ = b->next;
    b->next = nullptr;
    stalled_ = false;
    return b;
  }
  // count_ includes buffers in use and drops only in FreeAll; lowering the limit frees nothing.
  if (count_ < limit_) {
    auto* b = new (std::nothrow) FramePointBuffer{};
    if (b == nullptr) return nullptr;
    if (!EnsurePointStorage(*b, PointBufferStorageBytes(maxTouches))) {
      delete b;
      return nullptr;
    }
    ++count_;
    stalled_ = false;
    return b;
  }
  if (!stalled_) {
    stalled_ = true;
    LogPrint(false, "Frame point buffer is beyond max count(%d)!", limit_);
  }
  return nullptr;
}

void FramePointQueue::QueueReady(FramePointBuffer* buffer) {
  if (buffer == nullptr) return;
  std::lock_guard lock(mutex_);
  buffer->next = nullptr;
  if (readyTail_ != nullptr) {
    readyTail_->next = buffer;
  } else {
    readyHead_ = buffer;
  }
  readyTail_ = buffer;
}

FramePointBuffer* FramePointQueue::PopReady() {
  std::lock_guard lock(mutex_);
  FramePointBuffer* b = readyHead_;
  if (b == nullptr) return nullptr;
  readyHead_ = b->next;
  // A tail left behind would make the next QueueReady append to a buffer already handed out.
  if (readyHead_ == nullptr) readyTail_ = nullptr;
  b->next = nullptr;
  return b;
}

void FramePointQueue::Return(FramePointBuffer* buffer) {
  if (buffer == nullptr) return;
  std::lock_guard lock(mutex_);
  buffer->next = free_;
  free_ = buffer;
}

void FramePointQueue::FreeAll() {
  FramePointBuffer* chain;
  {
    std::lock_guard lock(mutex_);
    chain = readyHead_;
    if (readyTail_ != nullptr) {
      // The ready queue's tail is linked to the free list, giving one chain that can be deleted
      // after the mutex is released.
      readyTail_->next = free_;
    } else {
      chain = free_;
    }
    readyHead_ = readyTail_ = nullptr;
    free_ = nullptr;
    count_ = 0;
    stalled_ = false;
  }
  while (chain != nullptr) {
    FramePointBuffer* next = chain->next;
    DeletePointBuffer(chain);
    chain = next;
  }
}

int32_t FramePointQueue::Count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

size_t FramePointQueue::FreeCount() const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (FramePointBuffer* b = free_; b != nullptr; b = b->next) ++n;
  return n;
}

size_t FramePointQueue::ReadyCount() const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (FramePointBuffer* b = readyHead_; b != nullptr; b = b->next) ++n;
  return n;
}

}  // namespace nuvix
