#pragma once
// Counts heap allocations while counting is on: every malloc, calloc, realloc, aligned_alloc,
// posix_memalign and memalign, and so every operator new, which allocates through malloc.
// Include this header in exactly one source file of a test or benchmark program.
//
// A plain build replaces the C allocation functions of the program; each counts and passes the
// call on to the C library's own allocator. Under AddressSanitizer the sanitizer owns those
// functions, and its allocation hook counts instead. Under ThreadSanitizer nothing is counted:
// Available() answers false and a test skips its count.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define NUVIX_HEAP_COUNTER_HOOK 1
#elif defined(__SANITIZE_THREAD__)
#define NUVIX_HEAP_COUNTER_NONE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NUVIX_HEAP_COUNTER_HOOK 1
#elif __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define NUVIX_HEAP_COUNTER_NONE 1
#endif
#endif

#if defined(NUVIX_HEAP_COUNTER_HOOK)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace nuvix::test::heap_counter {
inline std::atomic<bool> counting{false};
inline std::atomic<uint64_t> allocations{0};

inline void Note() {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

#if defined(NUVIX_HEAP_COUNTER_HOOK)
inline void MallocHook(const volatile void*, std::size_t) { Note(); }
inline void FreeHook(const volatile void*) {}
// The hook is installed once, on the first call (from the main thread, before a count).
inline bool Available() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook) != 0;
  return installed;
}
#elif defined(NUVIX_HEAP_COUNTER_NONE)
inline bool Available() { return false; }
#else
inline bool Available() { return true; }
#endif

inline void Start() {
  Available();
  allocations = 0;
  counting = true;
}
// Stops counting and returns the allocations made since Start (0 when !Available()).
inline uint64_t Stop() {
  counting = false;
  return allocations;
}
}  // namespace nuvix::test::heap_counter

#if !defined(NUVIX_HEAP_COUNTER_HOOK) && !defined(NUVIX_HEAP_COUNTER_NONE)
// The C library's allocator under its internal names (glibc exports them for this purpose).
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n) noexcept {
  nuvix::test::heap_counter::Note();
  return __libc_malloc(n);
}
void* calloc(std::size_t count, std::size_t n) noexcept {
  nuvix::test::heap_counter::Note();
  return __libc_calloc(count, n);
}
void* realloc(void* p, std::size_t n) noexcept {
  nuvix::test::heap_counter::Note();
  return __libc_realloc(p, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) noexcept {
  nuvix::test::heap_counter::Note();
  return __libc_memalign(alignment, n);
}
void* memalign(std::size_t alignment, std::size_t n) noexcept {
  nuvix::test::heap_counter::Note();
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) noexcept {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  nuvix::test::heap_counter::Note();
  void* p = __libc_memalign(alignment, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
void free(void* p) noexcept { __libc_free(p); }
}
#endif
