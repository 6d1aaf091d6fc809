#pragma once
// The touch service's process entry, service main and control handler, run by a
// ServiceHost in place of the service control manager.
#include <cstdint>

#include "platform/device_backend.h"
#include "platform/service_host.h"
#include "service/runtime/service_options.h"

namespace nuvix {

inline constexpr char16_t kServiceName[] = u"NuvixServiceV7";
// The single-instance mark.
inline constexpr char kInstanceMarkName[] = "KavelTechMutexV7";

// Runs the one service "NuvixServiceV7" on host with the device backend and the options of
// the command line until it stops. Returns the process exit status: 0, or 1 when the
// service stopped with an error (another instance holds the mark).
int ServiceEntry(ServiceHost& host, DeviceBackend& backend, bool handleSignals = true,
                 ServiceOptions options = {});

// The service main: control handler, single-instance mark, running state, the service
// object and its device notifications.
void ServiceMain(int argc, char** argv);

// Stop and shutdown stop the service (only while it runs) and give up the mark; device
// events reach the service object while it exists. Always 0.
uint32_t ServiceCtrlHandler(uint32_t control, uint32_t eventType, const void* eventData, void* context);

// Device-interface notifications from the backend, delivered as device events.
void RegisterDeviceNotifications();
void UnregisterDeviceNotifications();

}  // namespace nuvix
