// The service's heap cap: threads that come and go (a frame's device, frame and output
// threads) share a few arenas instead of each keeping one of its own.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "service/base/heap_limits.h"

namespace nuvix {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;  // the sanitizer's allocator has no glibc arenas
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif
#else
constexpr bool kOwnAllocator = false;
#endif

// The arenas glibc has made so far, as malloc_info lists them.
size_t ArenaCount() {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (out == nullptr) return 0;
  malloc_info(0, out);
  std::fclose(out);
  const std::string info(text, size);
  std::free(text);
  size_t n = 0;
  for (size_t at = info.find("<heap nr="); at != std::string::npos; at = info.find("<heap nr=", at + 1)) ++n;
  return n;
}

TEST(HeapArenas, ThreadsShareTheCappedArenas) {
  if (kOwnAllocator) GTEST_SKIP() << "not glibc's allocator";
  if (std::getenv("MALLOC_ARENA_MAX") != nullptr) GTEST_SKIP() << "MALLOC_ARENA_MAX is set";
  ASSERT_TRUE(LimitHeapArenas());
  // Sixteen threads that allocate at the same time: each would get an arena of its own.
  constexpr int kThreads = 16;
  std::latch allHold(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      std::vector<void*> blocks;
      for (int i = 0; i < 64; ++i) blocks.push_back(std::malloc(4096));
      allHold.arrive_and_wait();
      for (void* b : blocks) std::free(b);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_LE(ArenaCount(), size_t(kServiceHeapArenas));
  ReturnFreeHeap();
}

}  // namespace
}  // namespace nuvix
