/*
 * Grants hellos in fixed windows of time, checking the shared total before the sender's entry; a
 * refused call adds to neither count.
 */
#include "service/sdk/sdk_answer_budget.h"

#include <cstddef>

namespace nuvix {

bool SdkAnswerBudget::Take(uint64_t sender, uint64_t nowMs) {
  const uint64_t window = nowMs / kWindowMs;
  if (window != window_) {
    window_ = window;
    count_ = 0;
  }
  if (count_ >= kAllSenders) return false;
  Entry& e = entries_[size_t((sender * 0x9E3779B97F4A7C15ull) >> 56)];
  if (e.window != window) e = Entry{sender, window, 0};
  if (e.count >= kPerSender) return false;
  ++e.count;
  ++count_;
  return true;
}

}  // namespace nuvix
