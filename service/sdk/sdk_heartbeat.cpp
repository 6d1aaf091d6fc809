/*
 * Calls the given round on a thread of its own, at once and then after each wait, until Stop
 * clears the running flag.
 */
#include "service/sdk/sdk_heartbeat.h"

#include "platform/timing.h"
#include "service/base/service_log.h"

namespace nuvix {

namespace {
constexpr uint32_t kHeartbeatRoundMs = 500;
}  // namespace

void CSdkHeartbeat::Start(std::function<void()> round) {
  if (thread_.joinable()) return;
  round_ = std::move(round);
  running_ = true;
  thread_ = std::thread([this] { Thread(); });
}

bool CSdkHeartbeat::Stop() {
  if (!thread_.joinable()) return false;
  running_ = false;
  // Cuts the current wait short; otherwise join could sit out the rest of the interval.
  wake_.Set();
  thread_.join();
  LogPrint(true, "SDK HEARTBEAT Thread is shutdown!");
  return true;
}

void CSdkHeartbeat::Thread() {
  while (running_) {
    // The round takes the client-list mutex itself.
    if (round_) round_();
    wake_.Wait(timing::Ms(kHeartbeatRoundMs));
  }
}

}  // namespace nuvix
