#pragma once
// CBlockPool: carves blocks out of large chunks and keeps freed blocks in a list sorted by
// size (first fit), so a recording can collect thousands of records without one heap
// allocation each and drop them all at once. Nothing goes back to the heap before Release.
//
// Block layout on this build: an 8-byte header holding the block size in bytes (header
// included), then the payload. A free block keeps its header and uses the first payload
// bytes as the link to the next free block, so no block is smaller than header + link
// (16 bytes). Block sizes are multiples of 8, so every payload is 8-byte aligned.
// Free blocks are never merged: the pool is emptied as a whole.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nuvix {

class CBlockPool {
 public:
  static constexpr int32_t kDefaultChunkSize = 0x100000;
  static constexpr int32_t kHeaderBytes = 8;
  static constexpr int32_t kLinkBytes = int32_t(sizeof(void*));
  static constexpr int32_t kMinBlockBytes = kHeaderBytes + kLinkBytes;

  explicit CBlockPool(int32_t chunkSize = kDefaultChunkSize) : chunkSize_(chunkSize) {}
  ~CBlockPool() { Release(); }
  CBlockPool(const CBlockPool&) = delete;
  CBlockPool& operator=(const CBlockPool&) = delete;

  // Payload of at least size bytes, 8-byte aligned; null when size is below -4, when the
  // block would pass the signed 32-bit range, or when the heap refuses a new chunk.
  void* Alloc(int32_t size);
  // Returns a block of this pool to the free list; null is ignored.
  void Free(void* payload);
  // Frees every chunk and empties the free list; the pool can be used again.
  void Release();

  int32_t chunkSize() const { return chunkSize_; }
  void setChunkSize(int32_t bytes) { chunkSize_ = bytes; }

  // The block size a request of size bytes takes (0 when it cannot be served).
  static int32_t BlockSizeFor(int32_t size);
  // The size stored in the header of a block handed out by Alloc.
  static int32_t BlockSizeOf(const void* payload);

  // For inspection: the sizes on the free list in list order, and the chunks' capacities
  // newest first.
  std::vector<int32_t> FreeBlockSizes() const;
  std::vector<int32_t> ChunkCapacities() const;

 private:
  struct FreeBlock;
  struct Chunk {
    int32_t used;
    int32_t capacity;
    uint8_t* data;
    Chunk* next;
  };

  int32_t chunkSize_;
  FreeBlock* freeList_ = nullptr;
  Chunk* chunks_ = nullptr;
};

}  // namespace nuvix
