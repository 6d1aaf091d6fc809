#include "platform/auto_reset_event.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace nuvix {

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
              std::atomic<uint32_t>::is_always_lock_free);

uint32_t* Address(std::atomic<uint32_t>& word) { return reinterpret_cast<uint32_t*>(&word); }

void WakeOne(std::atomic<uint32_t>& word) {
  ::syscall(SYS_futex, Address(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// Sleeps while the word still reads `expected`, up to the CLOCK_MONOTONIC deadline (none:
// no limit). Returns at a wake, a change of the word, a signal or the deadline.
void SleepWhile(std::atomic<uint32_t>& word, uint32_t expected, const timespec* deadline) {
  ::syscall(SYS_futex, Address(word), FUTEX_WAIT_BITSET_PRIVATE, expected, deadline, nullptr,
            FUTEX_BITSET_MATCH_ANY);
}

timespec Now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

bool Passed(const timespec& deadline) {
  const timespec now = Now();
  return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

}  // namespace

void AutoResetEvent::Set() {
  // The address is all the wake call needs: a waiter that takes the flag and frees the
  // event meanwhile leaves nothing behind that this thread reads.
  const uint32_t before = word_.fetch_or(kSet, std::memory_order_acq_rel);
  if ((before & kSet) == 0 && before >= kWaiter) WakeOne(word_);
}

void AutoResetEvent::Reset() { word_.fetch_and(~kSet, std::memory_order_acq_rel); }

bool AutoResetEvent::TakeSet(uint32_t& word) {
  while (word & kSet)
    if (word_.compare_exchange_weak(word, word & ~kSet, std::memory_order_acq_rel, std::memory_order_acquire))
      return true;
  return false;
}

bool AutoResetEvent::Wait(uint32_t timeoutMs) {
  uint32_t word = word_.load(std::memory_order_acquire);
  if (TakeSet(word)) return true;
  if (timeoutMs == 0) return false;

  timespec deadline{};
  if (timeoutMs != kInfinite) {
    deadline = Now();
    deadline.tv_sec += time_t(timeoutMs / 1000);
    deadline.tv_nsec += long(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
  }
  word = word_.fetch_add(kWaiter, std::memory_order_acq_rel) + kWaiter;
  for (;;) {
    // Takes the flag and leaves the waiters in one step.
    while (word & kSet)
      if (word_.compare_exchange_weak(word, (word & ~kSet) - kWaiter, std::memory_order_acq_rel,
                                      std::memory_order_acquire))
        return true;
    if (timeoutMs != kInfinite && Passed(deadline)) {
      // Leaves unless a set came in the meantime, which it then takes.
      while (!(word & kSet))
        if (word_.compare_exchange_weak(word, word - kWaiter, std::memory_order_acq_rel,
                                        std::memory_order_acquire))
          return false;
      continue;
    }
    SleepWhile(word_, word, timeoutMs != kInfinite ? &deadline : nullptr);
    word = word_.load(std::memory_order_acquire);
  }
}

}  // namespace nuvix
