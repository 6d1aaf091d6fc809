#pragma once
// Auto-reset event: Set wakes one waiter (or the next Wait), which clears it again.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace nuvix {

class AutoResetEvent {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  explicit AutoResetEvent(bool initiallySet = false) : set_(initiallySet) {}
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void Set();
  void Reset();
  // Waits until set or until timeoutMs passes (kInfinite: no limit). Returns true when
  // the event was set; the event is cleared by the wake.
  bool Wait(uint32_t timeoutMs = kInfinite);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_;
};

}  // namespace nuvix
