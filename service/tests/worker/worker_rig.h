#pragma once
// A simulated frame with a device record whose host is the test: the host keeps an SDK send
// pool of its own, so the tests take what the device code queues for SDK clients (the
// request worker's replies) straight from the send queue. The rig runs at production
// timing: scaled-down read time-outs turn a loaded machine's slow replies into failures.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_backend.h"
#include "service/device/touch_device.h"
#include "service/sdk/sdk_send_pool.h"
#include "sim/frame/sim_frame.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::test {

class TestHost final : public DeviceHost {
 public:
  explicit TestHost(DeviceBackend& backend) : backend_(backend) {}
  ~TestHost() { pool_.Free(); }
  DeviceBackend& Backend() override { return backend_; }
  const ServiceSettings& Settings() const override { return settings_; }
  void SendDeviceState(const DeviceStateEvent&) override {}
  void SendDeviceEvent(uint8_t, CTouchDevice&) override {}
  SdkSendNode* CreateSdkSendBuffer(int32_t length) override {
    return poolExhausted ? nullptr : pool_.Create(length, 8);
  }
  void QueueSdkSend(SdkSendNode* node) override { pool_.Queue(node); }

  // Every queued message with its target, slot and tag, oldest first.
  struct Sent {
    uint8_t target = 0, slot = 0, tag = 0;
    std::vector<uint8_t> message;
  };
  std::vector<Sent> TakeSent();

  ServiceSettings settings_;
  bool poolExhausted = false;  // CreateSdkSendBuffer finds no node

 private:
  DeviceBackend& backend_;
  CSdkSendPool pool_;
};

class WorkerRig {
 public:
  WorkerRig();
  ~WorkerRig();

  sim::SimFrameOptions& Options() { return options_; }
  bool Start();  // the frame and the device record on its bulk interface
  sim::SimFrame& Frame() { return *frame_; }
  CTouchDevice& Device() { return *device_; }
  TestHost& Host() { return *host_; }
  const std::string& Folder() const { return data_.Path(); }

  // Starts the device thread and waits until its frame loop runs.
  bool RunDevice();
  // Packets the frame received for a command at a step.
  size_t Packets(uint8_t command, sim::SimStep step) const;

 private:
  TempFolder dir_;
  TempFolder data_;
  std::unique_ptr<DeviceBackend> backend_;
  std::unique_ptr<TestHost> host_;
  sim::SimFrameOptions options_;
  std::unique_ptr<sim::SimFrame> frame_;
  std::unique_ptr<CTouchDevice> device_;
};

}  // namespace nuvix::test
