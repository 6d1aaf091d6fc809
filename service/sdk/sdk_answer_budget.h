#pragma once
// How many hellos the listen thread takes up each second: per sender and over all
// senders. A flood of hello-shaped datagrams from one socket then costs one answer in many
// and no room in the receive queue, so the datagrams of served clients keep theirs, while
// a client that connects is still answered.
#include <array>
#include <cstdint>

namespace nuvix {

class SdkAnswerBudget {
 public:
  static constexpr uint32_t kPerSender = 16;
  static constexpr uint32_t kAllSenders = 1024;
  static constexpr uint64_t kWindowMs = 1000;

  // Listen thread only. True when the sender (its address and port as one key) may have
  // one more now; counts it.
  bool Take(uint64_t sender, uint64_t nowMs);

 private:
  // Senders share an entry when their keys meet in the table; a sender then shares its
  // budget too, which only ever answers less.
  struct Entry {
    uint64_t sender = 0;
    uint64_t window = UINT64_MAX;
    uint32_t count = 0;
  };
  std::array<Entry, 256> entries_{};
  uint64_t window_ = UINT64_MAX;
  uint32_t count_ = 0;
};

}  // namespace nuvix
