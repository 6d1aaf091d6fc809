#pragma once
// The touch system's private block pool: chunks of at least 1 MiB from the heap, handed out as
// blocks with a size word in front, a free list in ascending order of size, and nothing
// returned to the heap before Clear. The core's few long-lived blocks (model, handle, config
// block, arena, blob copy, scan-frame buffer, collected frame) come from here.
//
// On this build the size word is followed by padding so every block is 8-byte aligned (records
// hold pointers): a block takes size + 8 bytes rounded up to 8, at least 16.
#include <cstddef>
#include <cstdint>
#include <new>

namespace nuvix {

class TouchPool {
 public:
  static constexpr size_t kChunkBytes = 0x100000;
  static constexpr size_t kBlockHeader = 8;

  TouchPool() = default;
  TouchPool(const TouchPool&) = delete;
  TouchPool& operator=(const TouchPool&) = delete;
  ~TouchPool() { Clear(); }

  // A block of at least size bytes (8-byte aligned); null only when the heap refuses.
  void* Alloc(size_t size);
  // Returns a block to the free list (null ignored).
  void Free(void* block);
  // Frees every chunk; every block is gone.
  void Clear();

  // Zeroed block holding one T (T must be trivially destructible: nothing is ever destroyed).
  template <class T>
  T* New() {
    void* p = Alloc(sizeof(T));
    return p ? new (p) T() : nullptr;
  }
  template <class T>
  T* NewArray(size_t n) {
    void* p = Alloc(sizeof(T) * (n ? n : 1));
    if (!p) return nullptr;
    T* a = static_cast<T*>(p);
    for (size_t i = 0; i < n; ++i) new (a + i) T();
    return a;
  }

  // For tests: the size word of a block, the number of chunks, the free list's sizes in order.
  static uint32_t BlockSize(const void* block);
  size_t ChunkCount() const;
  size_t FreeCount() const;
  uint32_t FreeSizeAt(size_t i) const;
  size_t ChunkCapacity(size_t i) const;

 private:
  struct Chunk {
    int64_t used;
    int64_t capacity;
    uint8_t* memory;
    Chunk* next;
  };
  struct FreeBlock {
    FreeBlock* next;
  };
  static uint32_t& SizeWord(void* block) {
    return *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(block) - kBlockHeader);
  }
  FreeBlock* free_ = nullptr;
  Chunk* chunks_ = nullptr;
};

}  // namespace nuvix
