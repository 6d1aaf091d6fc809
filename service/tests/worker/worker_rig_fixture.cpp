/*
 * Sets up a simulated frame and a device record that meet in one folder, and collects what the
 * device queues for SDK clients. The constructor only prepares the backend, host and options, so
 * options can still be changed before Start() creates the frame and then the device on its bulk
 * path. RunDevice() needs a successful Start() first.
 */
#include "service/tests/worker/worker_rig.h"

#include <chrono>
#include <cstdio>

#include "platform/sim/sim_backend.h"
#include "service/tests/threads/device_harness.h"

namespace nuvix::test {

std::vector<TestHost::Sent> TestHost::TakeSent() {
  std::vector<Sent> out;
  while (SdkSendNode* node = pool_.TakeQueued()) {
    auto m = node->MessageSpan();
    // The message is copied out before the node goes back to the pool.
    out.push_back({node->target, node->slot, node->tag, std::vector<uint8_t>(m.begin(), m.end())});
    pool_.Release(node);
  }
  return out;
}

WorkerRig::WorkerRig() : dir_("worker"), data_("worker-data") {
  backend_ = MakeSimDeviceBackend(dir_.Path());
  host_ = std::make_unique<TestHost>(*backend_);
  options_.dir = dir_.Path();
  options_.mode = sim::SimMode::Bulk;
  options_.firmware.frameRate = 0;
  options_.reenumerateDelayMs = 20;
  options_.hardwareData = TestHardwareData();
}

WorkerRig::~WorkerRig() {
  // Users go before what they use: the device was created with the host, which refers to the
  // backend.
  device_.reset();
  frame_.reset();
  host_.reset();
  backend_.reset();
}

bool WorkerRig::Start() {
  frame_ = std::make_unique<sim::SimFrame>(options_);
  std::string why;
  if (!frame_->Start(&why)) {
    std::fprintf(stderr, "sim frame: %s\n", why.c_str());
    return false;
  }
  device_ = CreateTouchDevice(host_.get(), frame_->BulkPath(), 0);
  return device_ != nullptr;
}

bool WorkerRig::RunDevice() {
  if (!device_->StartThread()) return false;
  return EventRecorder::WaitFor(
      [&] { return device_->runState == RunState::Running && device_->frameCount > 0; },
      std::chrono::seconds(20));
}

size_t WorkerRig::Packets(uint8_t command, sim::SimStep step) const {
  size_t n = 0;
  for (const sim::SimPacket& p : frame_->Firmware().Packets())
    if (p.command == command && p.step == step) ++n;
  return n;
}

}  // namespace nuvix::test
