#include "service/device/frame_path_scheduling.h"

#include <atomic>
#include <cstring>

#include "platform/thread_priority.h"
#include "service/base/service_log.h"

namespace nuvix {

namespace {
std::atomic<bool> g_refusalLogged{false};
}  // namespace

void EnterFramePathScheduling(const DeviceHost* service) {
  if (service == nullptr || !service->Settings().realtime) return;
  const int error = SetCurrentThreadRealtime(kFramePathRealtimePriority);
  if (error == 0 || g_refusalLogged.exchange(true)) return;
  LogPrint(true, "[W] Real-time scheduling refused(%d:%s)! Device threads keep normal scheduling.", error,
           std::strerror(error));
}

}  // namespace nuvix
