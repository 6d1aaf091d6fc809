/*
 * Connects a service host to one CTouchService through file-level globals, since the host's
 * callbacks carry no object of their own. ServiceEntry fills the globals and blocks in the host's
 * Run; ServiceMain takes the instance mark, reports running, and creates and starts the service.
 * Control codes then come in through ServiceCtrlHandler, which forwards device events or takes
 * everything down in the opposite order. The reported state in g_status also decides whether a
 * stop request has anything to do.
 */
#include "service/runtime/service_main.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/utf16.h"
#include "platform/instance_mark.h"
#include "service/runtime/touch_service.h"

namespace nuvix {

namespace {

ServiceHost* g_host = nullptr;
DeviceBackend* g_backend = nullptr;
ServiceOptions g_options;
ServiceStatus g_status;
// Kept at file level because the mark must outlive ServiceMain, which returns once the service has
// started; the control handler releases it.
InstanceMark g_mark;
std::unique_ptr<CTouchService> g_service;
bool g_notifying = false;

void Report(uint32_t state, uint32_t checkPoint, uint32_t waitHint, uint32_t exitCode = 0) {
  g_status.currentState = state;
  g_status.checkPoint = checkPoint;
  g_status.waitHint = waitHint;
  g_status.win32ExitCode = exitCode;
  g_host->SetStatus(g_status);
}

}  // namespace

int ServiceEntry(ServiceHost& host, DeviceBackend& backend, bool handleSignals, ServiceOptions options) {
  g_host = &host;
  g_backend = &backend;
  g_options = options;
  // Comes back only when the host is done, so host and backend must stay alive until then. A
  // nonzero code of whatever value becomes exit status 1.
  uint32_t code = host.Run(kServiceName, ServiceMain, 0, nullptr, handleSignals);
  g_host = nullptr;
  g_backend = nullptr;
  return code == 0 ? 0 : 1;
}

void ServiceMain(int /*argc*/, char** /*argv*/) {
  g_status = ServiceStatus{};
  g_status.serviceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.currentState = SERVICE_START_PENDING;  // never reported
  g_status.controlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;

  g_host->RegisterControlHandler(kServiceName, [](uint32_t control, uint32_t eventType, const void* data) {
    return ServiceCtrlHandler(control, eventType, data, nullptr);
  });

  // Test and take in one step: two starts at the same moment cannot both pass.
  const std::string markDir = InstanceMark::DefaultDirectory();
  g_mark = InstanceMark::Acquire(kInstanceMarkName, markDir, InstanceMark::OwnExecutablePath());
  if (g_mark.status() == MarkStatus::kHeldByOther) {
    auto holder = InstanceMark::ReadHolderPath(kInstanceMarkName, markDir);
    std::fprintf(stderr, "NuvixServiceV7: another instance is running (%s); this one stops.\n",
                 holder ? holder->c_str() : "mark held");
    Report(SERVICE_STOPPED, 0, 0, ERROR_SERVICE_ALREADY_RUNNING);
    return;
  }
  // Failing to take the mark is not fatal, unlike finding it held: the start goes on after the
  // message.
  if (!g_mark.isValid()) {
    std::fprintf(
        stderr,
        "NuvixServiceV7: cannot take the single-instance mark in %s: %s; running without it, so a "
        "second start is not held off. Make %s a folder this user can write, or set NUVIX_RUNTIME_DIR "
        "to one.\n",
        markDir.c_str(), std::strerror(g_mark.error()), markDir.c_str());
  }

  Report(SERVICE_RUNNING, 0, 0);

  g_service = std::make_unique<CTouchService>(*g_backend, true, g_options);
  // Notifications first: an interface that arrives while Start lists the present ones is
  // not missed (its event is handled once Start is done).
  RegisterDeviceNotifications();
  g_service->Start();
}

uint32_t ServiceCtrlHandler(uint32_t control, uint32_t eventType, const void* eventData, void* /*context*/) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      // A second stop, or one after a refused start, finds another state here and skips the
      // teardown, but still releases the mark below.
      if (g_status.currentState == SERVICE_RUNNING) {
        Report(SERVICE_STOP_PENDING, 0, 5);
        // Joins the notification thread, so no event reaches the queue once Stop closes it.
        UnregisterDeviceNotifications();
        if (g_service) g_service->Stop();
        g_service.reset();
        Report(SERVICE_STOPPED, 0, 0);
      }
      g_mark.Release();
      break;
    case SERVICE_CONTROL_DEVICEEVENT:
      if (g_service && eventData != nullptr) {
        // The host must pass a std::u16string as the event data; the cast has no other check than
        // the null test above.
        const auto& path = *static_cast<const std::u16string*>(eventData);
        if (eventType == DBT_DEVICEARRIVAL) g_service->OnDeviceChange(true, path);
        if (eventType == DBT_DEVICEREMOVECOMPLETE) g_service->OnDeviceChange(false, path);
      }
      break;
    default:
      break;
  }
  return 0;
}

void RegisterDeviceNotifications() {
  // Ends an earlier watch first, so registering twice does not leave two watches running.
  UnregisterDeviceNotifications();
  if (g_backend == nullptr || g_host == nullptr) return;
  // The callback holds its own copy of the pointer and so does not read g_host, which ServiceEntry
  // resets.
  ServiceHost* host = g_host;
  g_notifying = g_backend->Watch([host](const DeviceEvent& e) { host->PostDeviceEvent(e.arrival, e.path); });
}

void UnregisterDeviceNotifications() {
  if (g_notifying && g_backend != nullptr) g_backend->StopWatch();
  g_notifying = false;
}

}  // namespace nuvix
