/*
 * Asks for real-time scheduling on the calling thread when the settings want it; a refusal changes
 * nothing else.
 */
#include "service/device/frame_path_scheduling.h"

#include <atomic>
#include <cstring>

#include "platform/thread_scheduling.h"
#include "service/base/service_log.h"

namespace nuvix {

namespace {
std::atomic<bool> g_refusalLogged{false};
}  // namespace

bool EnterFramePathScheduling(const DeviceHost* service) {
  if (service == nullptr || !service->Settings().realtime) return false;
  const int error = SetCurrentThreadRealtime(kFramePathRealtimePriority);
  if (error == 0) return true;
  // exchange returns the old value, so of several threads refused at once exactly one logs.
  if (!g_refusalLogged.exchange(true)) {
    LogPrint(true, "[W] Real-time scheduling refused(%d:%s)! Device threads keep normal scheduling.", error,
             std::strerror(error));
  }
  return false;
}

}  // namespace nuvix
