#include "service/base/block_pool.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace nuvix {
namespace {

// The pool's blocks carry an 8-byte header and a free block links through the first 8
// payload bytes (a 64-bit pointer), where 32-bit words would make these 4 and 4. The
// numbers below are the 32-bit ones carried over: a request takes its size rounded up to
// 8 plus the header, at least header + link; e.g. a 100-byte request takes 112 bytes
// (104 with 4-byte words) and the smallest block is 16 bytes (8).
constexpr int32_t H = CBlockPool::kHeaderBytes;
constexpr int32_t kMin = CBlockPool::kMinBlockBytes;

uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }

TEST(BlockPool, BlockSizesAndAlignment) {
  static_assert(H == 8 && kMin == 16);
  struct Case {
    int32_t request, block;
  } cases[] = {
      {0, kMin},
      {3, kMin},
      {4, kMin},
      {8, kMin},
      {9, 24},
      {40, 48},
      {60, 72},
      {100, 112},
      {-4, kMin},      // small negative sizes take the smallest block
      {-5, 0},         // below that nothing is served
      {INT32_MAX, 0},  // the block would pass the signed 32-bit range
      {INT32_MAX - 15, INT32_MAX - 7},
  };
  for (const Case& c : cases) EXPECT_EQ(CBlockPool::BlockSizeFor(c.request), c.block) << c.request;

  CBlockPool pool(4096);
  EXPECT_EQ(pool.Alloc(-5), nullptr);
  EXPECT_EQ(pool.Alloc(INT32_MAX), nullptr);
  for (int32_t size : {0, 1, 3, 5, 13, 100, 7}) {
    void* p = pool.Alloc(size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << size;
    EXPECT_EQ(CBlockPool::BlockSizeOf(p), CBlockPool::BlockSizeFor(size));
  }
}

TEST(BlockPool, FreedBlockIsSplitFromItsEndOrTakenWhole) {
  CBlockPool pool;
  void* p = pool.Alloc(100);  // 112 bytes
  pool.Free(p);
  // 40 bytes take 48; the remainder 64 is at least 48, so the free block shrinks to 64 and
  // the new block is cut from its end.
  void* q = pool.Alloc(40);
  EXPECT_EQ(Bytes(q), Bytes(p) + 64);
  EXPECT_EQ(CBlockPool::BlockSizeOf(q), 48);
  EXPECT_EQ(pool.FreeBlockSizes(), std::vector<int32_t>{64});
  EXPECT_EQ(CBlockPool::BlockSizeOf(p), 64) << "the front keeps its header";

  CBlockPool whole;
  void* a = whole.Alloc(100);
  whole.Free(a);
  // 60 bytes take 72; the remainder 40 is below 72, so the whole 112-byte block is given.
  void* b = whole.Alloc(60);
  EXPECT_EQ(b, a);
  EXPECT_EQ(CBlockPool::BlockSizeOf(b), 112);
  EXPECT_TRUE(whole.FreeBlockSizes().empty());
}

TEST(BlockPool, FreeListAscendsFirstFitAndNeighboursStaySeparate) {
  CBlockPool pool;
  void* m1 = pool.Alloc(40);  // 48
  void* s = pool.Alloc(0);    // 16
  void* l = pool.Alloc(100);  // 112
  void* m2 = pool.Alloc(40);  // 48
  pool.Free(m1);
  pool.Free(s);
  pool.Free(l);
  pool.Free(m2);
  EXPECT_EQ(pool.FreeBlockSizes(), (std::vector<int32_t>{16, 48, 48, 112}));
  // Equal sizes keep the order they were freed in: the first 48-byte block is found first.
  EXPECT_EQ(pool.Alloc(33), m1);
  EXPECT_EQ(pool.Alloc(33), m2);
  EXPECT_EQ(pool.FreeBlockSizes(), (std::vector<int32_t>{16, 112}));

  // m1 and s (16) lie side by side in the chunk; freeing both does not make one 64-byte
  // block of them: a 50-byte request (64) takes the 112-byte block instead (whole, as
  // its remainder 48 is below 64).
  pool.Free(m1);
  EXPECT_EQ(pool.FreeBlockSizes(), (std::vector<int32_t>{16, 48, 112}));
  EXPECT_EQ(Bytes(m1) + 48, Bytes(s)) << "the two are neighbours in the chunk";
  EXPECT_EQ(pool.Alloc(50), l);
  EXPECT_EQ(pool.FreeBlockSizes(), (std::vector<int32_t>{16, 48}));
}

TEST(BlockPool, ChunksFillUpAndOversizedRequestsGetTheirOwn) {
  CBlockPool pool(256);
  void* first = pool.Alloc(100);   // 112 of 256
  void* second = pool.Alloc(100);  // 224 of 256
  EXPECT_EQ(Bytes(second), Bytes(first) + 112);
  EXPECT_EQ(pool.ChunkCapacities(), std::vector<int32_t>{256});
  pool.Alloc(100);  // 32 left: a new chunk goes to the front
  EXPECT_EQ(pool.ChunkCapacities(), (std::vector<int32_t>{256, 256}));

  pool.Alloc(1000);  // larger than the chunk size: a chunk of exactly its block
  EXPECT_EQ(pool.ChunkCapacities(), (std::vector<int32_t>{1008, 256, 256}));
  void* fits = pool.Alloc(20);  // 32 bytes: taken from a chunk that has room
  EXPECT_NE(fits, nullptr);
  EXPECT_EQ(pool.ChunkCapacities().size(), 3u);

  pool.Release();
  EXPECT_TRUE(pool.ChunkCapacities().empty());
  EXPECT_TRUE(pool.FreeBlockSizes().empty());
  EXPECT_EQ(pool.chunkSize(), 256);
  EXPECT_NE(pool.Alloc(8), nullptr);
  EXPECT_EQ(pool.ChunkCapacities(), std::vector<int32_t>{256}) << "a new chunk after Release";
}

TEST(BlockPool, LiveBlocksNeverOverlapUnderMixedUse) {
  CBlockPool pool(4096);
  struct Live {
    uint8_t* p;
    int32_t size;
    uint8_t tag;
  };
  std::vector<Live> live;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  uint8_t tag = 1;
  for (int round = 0; round < 3000; ++round) {
    if (!live.empty() && next() % 3 == 0) {
      size_t i = next() % live.size();
      for (int32_t k = 0; k < live[i].size; ++k) ASSERT_EQ(live[i].p[k], live[i].tag);
      pool.Free(live[i].p);
      live.erase(live.begin() + ptrdiff_t(i));
      continue;
    }
    int32_t size = int32_t(next() % 600);
    auto* p = static_cast<uint8_t*>(pool.Alloc(size));
    ASSERT_NE(p, nullptr);
    ASSERT_GE(CBlockPool::BlockSizeOf(p) - H, size);
    std::memset(p, tag, size_t(size));
    live.push_back({p, size, tag});
    tag = uint8_t(tag % 250 + 1);
  }
  for (const Live& b : live) {
    for (int32_t k = 0; k < b.size; ++k) ASSERT_EQ(b.p[k], b.tag);
  }
}

}  // namespace
}  // namespace nuvix
