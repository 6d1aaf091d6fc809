#pragma once
// What a device record and its threads need of the service that owns them: the device
// backend, the service settings, and a sink for the device events to SDK clients. The
// service implements it; device code knows the service only through it.
#include <cstdint>

#include "common/sdk_wire.h"
#include "platform/device_backend.h"
#include "service/base/service_config.h"
#include "service/outputs/output_sdk_sink.h"

namespace nuvix {

struct CTouchDevice;

class DeviceHost : public OutputSdkSink {
 public:
  virtual DeviceBackend& Backend() = 0;
  virtual const ServiceSettings& Settings() const = 0;
  // Queues the state record for all SDK clients; nothing while none is connected.
  virtual void SendDeviceState(const DeviceStateEvent& event) = 0;
  // SDK_EVT_DEVICE_STATE, SDK_EVT_DEVICE_ADDED or SDK_EVT_DEVICE_REMOVED of the device for
  // all SDK clients; nothing while none is connected.
  virtual void SendDeviceEvent(uint8_t code, CTouchDevice& device) = 0;
  // The SDK send pool and queue and the client counts come from OutputSdkSink.

 protected:
  ~DeviceHost() = default;
};

}  // namespace nuvix
