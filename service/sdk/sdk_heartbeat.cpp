#include "service/sdk/sdk_heartbeat.h"

#include "platform/timing.h"
#include "service/base/service_log.h"

namespace nuvix {

namespace {
constexpr uint32_t kHeartbeatRoundMs = 500;
}  // namespace

void CSdkHeartbeat::Start() {
  if (thread_.joinable()) return;
  running_ = true;
  thread_ = std::thread([this] { Thread(); });
}

bool CSdkHeartbeat::Stop() {
  if (!thread_.joinable()) return false;
  running_ = false;
  wake_.Set();
  thread_.join();
  LogPrint(true, "SDK HEARTBEAT Thread is shutdown!");
  return true;
}

void CSdkHeartbeat::Thread() {
  while (running_) {
    {
      std::lock_guard lock(clients_.mutex);
      // Probes to clients silent for more than 1,000 ms belong to the SDK server's client
      // table; with no client connected there is nobody to probe.
    }
    wake_.Wait(timing::Ms(kHeartbeatRoundMs));
  }
}

}  // namespace nuvix
