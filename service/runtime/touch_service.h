#pragma once
// CTouchService: the one service object of NuvixServiceV7. Start reads the settings, opens
// the log, sets up the outputs, queues every touch-frame interface already present and
// starts the system control thread (the service's main loop) and the SDK heartbeat
// thread; Stop ends them in reverse and releases everything.
//
// The system control thread is the only consumer of the device-change queue and the only
// thread that changes the device list: a bulk arrival adds a CTouchDevice, a bulk removal
// destroys it, a HID arrival is told to switch to bulk mode. On its way out it switches
// every frame back as its report protocol asks and destroys the devices.
//
// The SDK server (sockets, clients, requests) plugs into the loop's SDK steps; without it
// the loop serves device arrivals and removals only and nothing is ever sent, since no
// client can be connected.
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/sdk_wire.h"
#include "platform/auto_reset_event.h"
#include "platform/device_backend.h"
#include "service/base/service_config.h"
#include "service/device/device_host.h"
#include "service/runtime/sdk_send_relay.h"
#include "service/runtime/service_options.h"
#include "service/sdk/sdk_client_table.h"
#include "service/sdk/sdk_heartbeat.h"
#include "service/sdk/sdk_send_pool.h"
#include "service/sdk/sdk_server.h"
#include "service/sdk_commands/sdk_command_host.h"

namespace nuvix {

struct CTouchDevice;

// The service's own file version, sent to every SDK client on connect.
struct ServiceInfo {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t revision = 0;
};

// Interface classes of a device change.
inline constexpr uint8_t kChangeClassBulk = 0;
inline constexpr uint8_t kChangeClassHid = 1;

struct DeviceChangeNode {
  uint8_t arrival = 0;         // 1 arrival, 0 removal
  uint8_t interfaceClass = 0;  // kChangeClassBulk or kChangeClassHid
  std::u16string path;         // lower case
  std::unique_ptr<DeviceChangeNode> next;
};

// The identifier rule over the identifiers of the present devices, newest first: start
// at 0; every identifier not below the candidate makes it that identifier + 1, except
// 0xFFFFFFFE, which makes it 0. 0xFFFFFFFF (every device, for SDK requests) is never
// given; when the rule lands on an identifier in use (possible only after the wrap) the
// lowest free one is taken instead.
uint32_t NextDeviceId(std::span<const uint32_t> idsNewestFirst);

// The mode-switch target for a frame at service stop, by its report protocol: 1 -> 0,
// 4 -> 2; -1 leaves the frame as it is.
int StopModeTarget(uint8_t reportProtocol);

class CTouchService final : public DeviceHost, public SdkServerHost, public SdkCommandHost {
 public:
  // runThreads false: Start does everything but start the two threads, so the queue can
  // be inspected (tests).
  explicit CTouchService(DeviceBackend& backend, bool runThreads = true, ServiceOptions options = {});
  ~CTouchService();  // Stop()
  CTouchService(const CTouchService&) = delete;
  CTouchService& operator=(const CTouchService&) = delete;

  // False when already started, else true.
  bool Start();
  // False when not started, else true.
  bool Stop();

  // A device-interface event: ignored while not running; only bulk interfaces and HID
  // control interfaces are queued.
  void OnDeviceChange(bool arrival, std::u16string_view path);
  // Appends under the queue mutex (the node is dropped once the queue is closed). Returns
  // true when the queue was empty and the wake event was signalled.
  bool QueueDeviceChange(std::unique_ptr<DeviceChangeNode> node);
  // The consumer's take: the whole queue, oldest first.
  std::unique_ptr<DeviceChangeNode> TakeDeviceChanges();

  // System control thread only.
  CTouchDevice* AddDevice(std::u16string_view path);
  void RemoveDevice(std::u16string_view path);
  // Stops the device's worker and thread, saves a recording, frees the record. The device
  // must be unlinked already.
  void DestroyDevice(CTouchDevice* device);
  // Saves the device's recording as a KD file in the data folder and drops it; false
  // without a recording or when the save failed.
  bool FinishDeviceRecord(CTouchDevice& device, std::u16string* pathOut) override;

  // SDK send pool and queue; any thread.
  SdkSendNode* CreateSdkSendBuffer(int32_t length) override;
  // Appends; wakes the system control thread when the queue was empty.
  void QueueSdkSend(SdkSendNode* node) override;
  void ReleaseSdkSendBuffer(SdkSendNode* node);
  // 0x33 state, 0x34 added, 0x35 removed, to all clients; nothing while none is connected.
  void SendDeviceEvent(uint8_t code, CTouchDevice& device) override;
  // The 0x33 state record to all clients; nothing while none is connected.
  void SendDeviceState(const DeviceStateEvent& event) override;

  DeviceBackend& Backend() override { return backend_; }
  const std::string& DataFolder() const override { return dataFolder_; }
  const ServiceSettings& Settings() const override { return settings_; }
  const ServiceInfo& Info() const { return info_; }
  bool IsRunning() const { return running_; }
  // Newest first. Changed only by the system control thread.
  CTouchDevice* Devices() const override { return devices_; }

  // The SDK clients: device events are built only while one is connected.
  SdkClientTable& Clients() { return clients_; }

  // SDK server (service/runtime/touch_service_sdk.cpp), system control thread.
  void ReleaseClientDevices(uint8_t slot) override;
  bool HandleSdkCommand(CSdkClient& client, uint8_t tag, std::span<const uint8_t> message) override;
  // Carries out one request: the reply message (in the reply buffer, valid until the next
  // request), or nothing when none is due (not a request, a known command with the wrong
  // length, or an answer that comes later from the request worker).
  std::optional<std::span<const uint8_t>> RunSdkRequest(CSdkClient& client, uint8_t tag,
                                                        std::span<const uint8_t> message);
  int SdkClientCount() const override { return clients_.connectedClients; }
  int SdkSubscriberCount() const override { return sdk_.SubscribedCount(); }
  // Open once the system control thread has set it up.
  CSdkServer& Sdk() { return sdk_; }
  void SetClientSettings(CSdkClient& client, uint8_t kind, const std::array<char16_t, 64>& name,
                         uint8_t receiveTouchFrames, uint8_t secondFlag) override {
    sdk_.SetClientSettings(client, kind, name, receiveTouchFrames, secondFlag);
  }

 private:
  void LoadConfig();
  void QueuePresentInterfaces();
  void SystemControlThread();
  void HandleDeviceChange(const DeviceChangeNode& node);
  void SwitchHidToBulk(const std::u16string& path);
  // Sends up to max queued nodes; true when the last take found the queue empty.
  bool SendQueuedNodes(int max);
  void SendQueuedNode(SdkSendNode& node);
  void SwitchBackAndDestroyDevices();
  void OpenSdk();

  DeviceBackend& backend_;
  const bool runThreads_;
  const ServiceOptions options_;
  bool started_ = false;

  std::string dataFolder_;
  ServiceSettings settings_;
  std::vector<std::string> configNotes_;
  std::vector<std::string> configWarnings_;  // also said on standard error
  int dataFolderError_ = ENOENT;             // 0 once LoadConfig found a real data folder
  ServiceInfo info_;

  std::atomic<CTouchDevice*> devices_{nullptr};

  std::mutex queueMutex_;
  bool queueOpen_ = false;  // under queueMutex_
  std::unique_ptr<DeviceChangeNode> queueHead_;
  DeviceChangeNode* queueTail_ = nullptr;

  std::atomic<bool> running_{false};
  AutoResetEvent wake_{true};
  std::thread controlThread_;

  SdkClientTable clients_;
  CSdkSendPool sendPool_;
  CSdkHeartbeat heartbeat_;
  CSdkServer sdk_{*this, clients_, [this] { wake_.Set(); }};
  // Sends for the system control thread while it handles a device change.
  SdkSendRelay sendRelay_;
  std::vector<uint8_t> reply_;  // the reply buffer, reused for every reply
};

}  // namespace nuvix
