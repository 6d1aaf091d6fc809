#pragma once
// The one wait of the tests for a condition that another thread or process brings about:
// polls it until it holds or the limit (a guard against a hang, not a timing) passes.
#include <chrono>
#include <thread>

namespace nuvix::test {

template <class Pred>
bool WaitUntil(Pred&& pred, std::chrono::milliseconds limit = std::chrono::seconds(10),
               std::chrono::milliseconds step = std::chrono::milliseconds(2)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return pred();
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace nuvix::test
