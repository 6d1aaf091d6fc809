#pragma once
// Holds back log entries that repeat: the same text from the same cause (the format or the
// call that wrote it) is written at most kLogRepeatsPerSecond times within any second;
// what is held back is counted, and one entry then says how many were left out. A flood of
// datagrams or of device errors therefore cannot push the log's history out.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nuvix {

inline constexpr int kLogRepeatsPerSecond = 10;
inline constexpr uint64_t kLogRepeatWindowMs = 1000;
inline constexpr size_t kLogRepeatKeys = 64;  // causes and texts watched at one time

// An entry that tells how many repeats of a text were left out.
struct LeftOutNote {
  std::u16string text;  // the repeated entry's text
  uint64_t count = 0;
};

class LogRepeatLimiter {
 public:
  // Whether the entry (cause, text) may be written at nowMs. Notes of repeats left out
  // that are due now (this text's, or an evicted one's) are appended to due: the caller
  // writes them before the entry.
  bool Admit(const void* cause, std::u16string_view text, uint64_t nowMs, std::vector<LeftOutNote>& due);

  // Notes of texts whose second has passed with repeats left out; forgets quiet texts.
  void Expire(uint64_t nowMs, std::vector<LeftOutNote>& due);

  // Every note still pending, and forgets everything (the log closes).
  void Drain(std::vector<LeftOutNote>& due);

 private:
  struct Key {
    const void* cause = nullptr;
    std::u16string text;
    uint64_t times[kLogRepeatsPerSecond] = {};  // when the last entries were written, a ring
    int written = 0;                            // entries in the ring, at most its size
    int next = 0;                               // where the next time goes
    uint64_t leftOut = 0;
    uint64_t Oldest() const { return written < kLogRepeatsPerSecond ? times[0] : times[next]; }
    uint64_t Newest() const { return times[(next + kLogRepeatsPerSecond - 1) % kLogRepeatsPerSecond]; }
  };
  static void Record(Key& k, uint64_t nowMs);
  static void TakeNote(Key& k, std::vector<LeftOutNote>& due);

  std::vector<Key> keys_;
};

}  // namespace nuvix
