/*
 * Limits repeats by keeping, for each cause and text, a ring of the times of its latest written
 * entries. Admit finds or creates the key and compares the new time with the ring's oldest; a
 * refusal only raises a counter. TakeNote turns that counter into a note, which Admit, Expire or
 * Drain hands to the caller.
 */
#include "service/base/log_repeats.h"

#include <algorithm>

namespace nuvix {

void LogRepeatLimiter::Record(Key& k, uint64_t nowMs) {
  k.times[k.next] = nowMs;
  k.next = (k.next + 1) % kLogRepeatsPerSecond;
  if (k.written < kLogRepeatsPerSecond) ++k.written;
}

void LogRepeatLimiter::TakeNote(Key& k, std::vector<LeftOutNote>& due) {
  if (k.leftOut == 0) return;
  due.push_back(LeftOutNote{k.text, k.leftOut});
  k.leftOut = 0;
}

bool LogRepeatLimiter::Admit(const void* cause, std::u16string_view text, uint64_t nowMs,
                             std::vector<LeftOutNote>& due) {
  auto it = std::find_if(keys_.begin(), keys_.end(),
                         [&](const Key& k) { return k.cause == cause && k.text == text; });
  if (it == keys_.end()) {
    if (keys_.size() >= kLogRepeatKeys) {
      // The text written longest ago makes room; what it held back is said first.
      auto oldest = std::min_element(keys_.begin(), keys_.end(),
                                     [](const Key& a, const Key& b) { return a.Newest() < b.Newest(); });
      TakeNote(*oldest, due);
      keys_.erase(oldest);
    }
    Key k;
    k.cause = cause;
    k.text = std::u16string(text);
    Record(k, nowMs);
    keys_.push_back(std::move(k));
    return true;
  }
  Key& k = *it;
  // With ten entries written at 0, 10 and so on to 90 ms, one at 500 is held back, while one at
  // 1000 passes because the oldest is then a full window old.
  if (k.written == kLogRepeatsPerSecond && nowMs - k.Oldest() < kLogRepeatWindowMs) {
    ++k.leftOut;
    return false;
  }
  TakeNote(k, due);
  Record(k, nowMs);
  return true;
}

void LogRepeatLimiter::Expire(uint64_t nowMs, std::vector<LeftOutNote>& due) {
  for (Key& k : keys_) {
    if (k.leftOut != 0 && nowMs - k.Oldest() >= kLogRepeatWindowMs) TakeNote(k, due);
  }
  // Runs after the notes are taken: a key still holding a count must stay.
  std::erase_if(keys_,
                [&](const Key& k) { return k.leftOut == 0 && nowMs - k.Newest() >= kLogRepeatWindowMs; });
}

void LogRepeatLimiter::Drain(std::vector<LeftOutNote>& due) {
  for (Key& k : keys_) TakeNote(k, due);
  keys_.clear();
}

}  // namespace nuvix
