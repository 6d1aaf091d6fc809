#pragma once
// The point frames of one device: FramePointBuffer records that travel from the frame thread
// (filled from the touch system's collected frame) to the output thread and back. At most
// a fixed number exist per device; they circulate between a free list and a ready queue and
// are freed together when the frame thread ends.
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "touchcore/touch_point.h"

namespace nuvix {

inline constexpr int32_t kPointBufferLimit = 256;

// Storage of a new buffer: the device's maximum touches worth of points, but never less
// than the touch system's collected frame holds. (The frame's records are 44 bytes and the
// collected frame 2,048; this build's records are larger, so the bytes follow sizeof.)
uint16_t PointBufferStorageBytes(uint8_t maxTouches);

// Gives the buffer at least capacity bytes of storage (the old storage is dropped). False
// when the heap refuses; the buffer keeps its old storage then.
bool EnsurePointStorage(FramePointBuffer& buffer, uint16_t capacity);

// Copies the collected frame into the buffer: the header (physical and touch-area sizes),
// then every point of its list, each followed by its trail entries. Each point goes to the
// front of the buffer's list and each trail entry to the front of its point's trail, so the
// buffer holds both in reverse order of the collected frame. A point that does not fit the
// storage is not copied. Returns the number of points copied.
int CopyCollectedPoints(const FramePointBuffer& collected, FramePointBuffer& buffer);

// Deletes a buffer made by FramePointQueue (storage included).
void DeletePointBuffer(FramePointBuffer* buffer);

// The free list, the ready queue and the buffer count, under the point-queue mutex.
class FramePointQueue {
 public:
  explicit FramePointQueue(int32_t limit = kPointBufferLimit) : limit_(limit) {}
  ~FramePointQueue() { FreeAll(); }
  FramePointQueue(const FramePointQueue&) = delete;
  FramePointQueue& operator=(const FramePointQueue&) = delete;

  void SetLimit(int32_t limit);

  // The head of the free list; when the list is empty and fewer buffers than the limit
  // exist, a new one with PointBufferStorageBytes(maxTouches) of storage. Null at the
  // limit: "Frame point buffer is beyond max count(%d)!" is logged at the first refusal
  // of a stall only, so a frame thread retrying every millisecond does not flood the log.
  FramePointBuffer* Take(uint8_t maxTouches);
  // Appends to the ready queue.
  void QueueReady(FramePointBuffer* buffer);
  // The ready queue's head, or null.
  FramePointBuffer* PopReady();
  // Puts a buffer back at the front of the free list (null ignored).
  void Return(FramePointBuffer* buffer);
  // Joins the ready queue and the free list, empties both, sets the count to 0 and frees
  // every buffer. Buffers held elsewhere must have been returned first.
  void FreeAll();

  int32_t Count() const;
  size_t FreeCount() const;
  size_t ReadyCount() const;

 private:
  mutable std::mutex mutex_;
  int32_t limit_;
  FramePointBuffer* free_ = nullptr;
  FramePointBuffer* readyHead_ = nullptr;
  FramePointBuffer* readyTail_ = nullptr;
  int32_t count_ = 0;
  bool stalled_ = false;  // the last Take was refused at the limit
};

}  // namespace nuvix
