#pragma once
// Auto-reset event: Set wakes one waiter (or the next Wait), which clears it again.
//
// One futex word holds the set flag (bit 0) and the number of sleeping waiters (the bits
// above): a hand-over to a sleeping thread costs the setter one wake call and the waiter
// none after it wakes, where a mutex and condition variable cost the waiter another wake
// call as it lets the re-taken mutex go.
#include <atomic>
#include <cstdint>

namespace nuvix {

class AutoResetEvent {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  explicit AutoResetEvent(bool initiallySet = false) : word_(initiallySet ? kSet : 0u) {}
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void Set();
  void Reset();
  // Waits until set or until timeoutMs passes (kInfinite: no limit). Returns true when
  // the event was set; the event is cleared by the wake.
  bool Wait(uint32_t timeoutMs = kInfinite);

 private:
  static constexpr uint32_t kSet = 1;
  static constexpr uint32_t kWaiter = 2;

  // Clears the flag when it is set, leaving the waiter count as it is; true when it did.
  bool TakeSet(uint32_t& word);

  std::atomic<uint32_t> word_;
};

}  // namespace nuvix
