/*
 * Hands out blocks from heap chunks, trying the free list first, then unused room in existing
 * chunks, and only then a new chunk. Each block carries its size in the word before it, which Free
 * uses to put it back in its place. The free list links run through the freed blocks themselves,
 * so a block's first bytes are overwritten once it is freed. Neighbouring free blocks are not
 * merged.
 */
#include "touchcore/touch_pool.h"

#include <cstdlib>
#include <cstring>

namespace nuvix {

namespace {
constexpr size_t RoundUp8(size_t n) { return (n + 7) & ~size_t(7); }
}  // namespace

void* TouchPool::Alloc(size_t size) {
  if (size > 0x7FFFFFF0u) return nullptr;  // the size word is 32-bit
  size_t need = RoundUp8(size + kBlockHeader);
  // Size 0 would need only 8 bytes; the minimum of 16 leaves room for the free list link behind
  // the size word.
  if (need < 2 * kBlockHeader) need = 2 * kBlockHeader;

  // First free block large enough; split it when it is more than twice the need.
  FreeBlock** link = &free_;
  for (FreeBlock* b = free_; b; link = &b->next, b = b->next) {
    uint32_t have = SizeWord(b);
    if (have < need) continue;
    if (2 * need < have) {
      // The tail is handed out and the front stays free. With have 96 and need 40, 56 bytes
      // remain: still more than need, which all earlier blocks were below, so the ascending order
      // holds.
      SizeWord(b) = uint32_t(have - need);  // stays where it is in the list
      uint8_t* block = reinterpret_cast<uint8_t*>(b) - kBlockHeader + (have - need) + kBlockHeader;
      SizeWord(block) = uint32_t(need);
      return block;
    }
    *link = b->next;
    return b;
  }
  for (Chunk* c = chunks_; c; c = c->next) {
    if (c->used + int64_t(need) <= c->capacity) {
      uint8_t* block = c->memory + c->used + kBlockHeader;
      c->used += int64_t(need);
      SizeWord(block) = uint32_t(need);
      return block;
    }
  }
  size_t capacity = need > kChunkBytes ? need : kChunkBytes;
  auto* chunk = static_cast<Chunk*>(std::malloc(sizeof(Chunk)));
  auto* memory = static_cast<uint8_t*>(std::aligned_alloc(8, RoundUp8(capacity)));
  if (!chunk || !memory) {
    std::free(chunk);
    std::free(memory);
    return nullptr;
  }
  chunk->used = int64_t(need);
  chunk->capacity = int64_t(capacity);
  chunk->memory = memory;
  chunk->next = chunks_;
  chunks_ = chunk;
  uint8_t* block = memory + kBlockHeader;
  SizeWord(block) = uint32_t(need);
  return block;
}

void TouchPool::Free(void* block) {
  if (!block) return;
  uint32_t size = SizeWord(block);
  auto* b = static_cast<FreeBlock*>(block);
  // Equal sizes go behind those already listed. Alloc takes the first fit, so this order makes it
  // the smallest block that fits.
  FreeBlock** link = &free_;
  while (*link && SizeWord(*link) <= size) link = &(*link)->next;
  b->next = *link;
  *link = b;
}

void TouchPool::Clear() {
  while (chunks_) {
    Chunk* next = chunks_->next;
    std::free(chunks_->memory);
    std::free(chunks_);
    chunks_ = next;
  }
  free_ = nullptr;
}

uint32_t TouchPool::BlockSize(const void* block) {
  return *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(block) - kBlockHeader);
}

size_t TouchPool::ChunkCount() const {
  size_t n = 0;
  for (Chunk* c = chunks_; c; c = c->next) ++n;
  return n;
}

size_t TouchPool::FreeCount() const {
  size_t n = 0;
  for (FreeBlock* b = free_; b; b = b->next) ++n;
  return n;
}

uint32_t TouchPool::FreeSizeAt(size_t i) const {
  FreeBlock* b = free_;
  while (b && i--) b = b->next;
  return b ? BlockSize(b) : 0;
}

size_t TouchPool::ChunkCapacity(size_t i) const {
  Chunk* c = chunks_;
  while (c && i--) c = c->next;
  return c ? size_t(c->capacity) : 0;
}

}  // namespace nuvix
