#pragma once
// What a device record and its threads need of the service that owns them: the device
// backend, the service settings, and a sink for the device events to SDK clients. The
// service implements it; device code knows the service only through it.
#include <cstdint>

#include "common/sdk_wire.h"
#include "platform/device_backend.h"
#include "service/base/service_config.h"

namespace nuvix {

struct CTouchDevice;
struct SdkSendNode;

class DeviceHost {
 public:
  virtual DeviceBackend& Backend() = 0;
  virtual const ServiceSettings& Settings() const = 0;
  // Queues the state record for all SDK clients; nothing while none is connected.
  virtual void SendDeviceState(const DeviceStateEvent& event) = 0;
  // SDK_EVT_DEVICE_STATE, SDK_EVT_DEVICE_ADDED or SDK_EVT_DEVICE_REMOVED of the device for
  // all SDK clients; nothing while none is connected.
  virtual void SendDeviceEvent(uint8_t code, CTouchDevice& device) = 0;
  // A send node for a message of length bytes (service/sdk/sdk_send_pool.h), or null with
  // a log entry when the pool is exhausted; the caller fills it and queues it.
  virtual SdkSendNode* CreateSdkSendBuffer(int32_t length) = 0;
  // Appends the node to the SDK send queue; the SDK server sends and returns it.
  virtual void QueueSdkSend(SdkSendNode* node) = 0;

 protected:
  ~DeviceHost() = default;
};

}  // namespace nuvix
