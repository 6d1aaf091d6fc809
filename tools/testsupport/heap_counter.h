#pragma once
// Counts heap allocations while counting is on, by replacing the global operator new and
// delete. Include this header in exactly one source file of a test or benchmark program.
// The replaced new hands out malloc blocks that the replaced delete frees; GCC cannot see
// through the replacement and warns at every inlined delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace nuvix::test::heap_counter {
inline std::atomic<bool> counting{false};
inline std::atomic<uint64_t> allocations{0};

inline void Start() {
  allocations = 0;
  counting = true;
}
// Stops counting and returns the allocations made since Start.
inline uint64_t Stop() {
  counting = false;
  return allocations;
}
}  // namespace nuvix::test::heap_counter

void* operator new(std::size_t n) {
  if (nuvix::test::heap_counter::counting.load(std::memory_order_relaxed))
    nuvix::test::heap_counter::allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
