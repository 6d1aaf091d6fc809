#include "service/base/block_pool.h"

#include <cstdlib>
#include <new>

namespace nuvix {

struct CBlockPool::FreeBlock {
  int64_t size;  // the block header
  FreeBlock* next;
};

namespace {

static_assert(CBlockPool::kHeaderBytes == sizeof(int64_t));
static_assert(CBlockPool::kMinBlockBytes >= 16 && CBlockPool::kMinBlockBytes % 8 == 0);

int64_t& HeaderOf(void* block) { return *static_cast<int64_t*>(block); }
void* PayloadOf(uint8_t* block) { return block + CBlockPool::kHeaderBytes; }
uint8_t* BlockOf(const void* payload) {
  return const_cast<uint8_t*>(static_cast<const uint8_t*>(payload)) - CBlockPool::kHeaderBytes;
}

}  // namespace

int32_t CBlockPool::BlockSizeFor(int32_t size) {
  if (size < -4) return 0;
  if (size < kLinkBytes) return kMinBlockBytes;
  int64_t a = ((int64_t(size) + 7) & ~int64_t(7)) + kHeaderBytes;
  return a > INT32_MAX ? 0 : int32_t(a);
}

int32_t CBlockPool::BlockSizeOf(const void* payload) { return int32_t(HeaderOf(BlockOf(payload))); }

void* CBlockPool::Alloc(int32_t size) {
  const int32_t a = BlockSizeFor(size);
  if (a == 0) return nullptr;

  // First fit on the list, which ascends by size.
  for (FreeBlock** link = &freeList_; *link != nullptr; link = &(*link)->next) {
    FreeBlock* b = *link;
    if (b->size < a) continue;
    const int64_t remainder = b->size - a;
    if (remainder < a) {
      *link = b->next;  // the whole block, with its larger size
      return PayloadOf(reinterpret_cast<uint8_t*>(b));
    }
    // Split: the free block keeps the front (still not smaller than any block before it)
    // and the new block is cut from its end.
    b->size = remainder;
    uint8_t* cut = reinterpret_cast<uint8_t*>(b) + remainder;
    HeaderOf(cut) = a;
    return PayloadOf(cut);
  }

  for (Chunk* c = chunks_; c != nullptr; c = c->next) {
    if (c->capacity - c->used >= a) {
      uint8_t* block = c->data + c->used;
      c->used += a;
      HeaderOf(block) = a;
      return PayloadOf(block);
    }
  }

  const int32_t capacity = chunkSize_ > a ? chunkSize_ : a;
  auto* chunk = new (std::nothrow) Chunk{0, capacity, nullptr, chunks_};
  if (chunk == nullptr) return nullptr;
  // malloc aligns to at least 16 bytes; block sizes are multiples of 8 from there on.
  chunk->data = static_cast<uint8_t*>(std::malloc(size_t(capacity)));
  if (chunk->data == nullptr) {
    delete chunk;
    return nullptr;
  }
  chunks_ = chunk;
  chunk->used = a;
  HeaderOf(chunk->data) = a;
  return PayloadOf(chunk->data);
}

void CBlockPool::Free(void* payload) {
  if (payload == nullptr) return;
  auto* b = reinterpret_cast<FreeBlock*>(BlockOf(payload));
  // Before the first larger block: equal sizes keep the order in which they were freed.
  FreeBlock** link = &freeList_;
  while (*link != nullptr && (*link)->size <= b->size) link = &(*link)->next;
  b->next = *link;
  *link = b;
}

void CBlockPool::Release() {
  while (chunks_ != nullptr) {
    Chunk* next = chunks_->next;
    std::free(chunks_->data);
    delete chunks_;
    chunks_ = next;
  }
  freeList_ = nullptr;
}

std::vector<int32_t> CBlockPool::FreeBlockSizes() const {
  std::vector<int32_t> sizes;
  for (const FreeBlock* b = freeList_; b != nullptr; b = b->next) sizes.push_back(int32_t(b->size));
  return sizes;
}

std::vector<int32_t> CBlockPool::ChunkCapacities() const {
  std::vector<int32_t> caps;
  for (const Chunk* c = chunks_; c != nullptr; c = c->next) caps.push_back(c->capacity);
  return caps;
}

}  // namespace nuvix
