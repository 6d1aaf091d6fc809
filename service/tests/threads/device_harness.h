#pragma once
// What the device-thread tests share: a fake core variant that records every frame fed to it
// and every frame run through its stages and answers one point set per frame, a simulated
// frame on the test's own sim folder with a CTouchDevice on it, and a recorder of the state
// events and output steps the device announces.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device_backend.h"
#include "service/device/touch_device.h"
#include "service/runtime/touch_service.h"
#include "sim/frame/sim_frame.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::test {

// ---- fake core ----

// Frames the fake core saw; written under the device's data mutex (feeds and stages).
struct FakeCoreLog {
  std::vector<uint32_t> fed;        // frame values of accepted feeds
  std::vector<uint32_t> processed;  // frame values run through the stage
  std::vector<int16_t> pointX;      // raw x of the point answered for each processed frame
  uint32_t configures = 0;
};

// Installs the fake variant for the core type (in place of any built-in one) and clears its
// log. Every processed frame with index i answers one point with raw x = i % 30000, except
// when i % skipPointsEvery == skipPointsEvery - 1 (0: never skip).
void InstallFakeCore(uint8_t coreType, int skipPointsEvery = 0);
// Removes every installed variant; with noVariant the core type then has none at all.
void RemoveFakeCore(uint8_t coreType, bool noVariant = false);
FakeCoreLog& FakeCore();

// A HardwareData blob of core type 1 that the loader accepts (kspgen's default frame).
const std::vector<uint8_t>& TestHardwareData();

// ---- recorder ----

class EventRecorder {
 public:
  EventRecorder();
  ~EventRecorder();  // removes the observer

  // "A(run,device,status)" for SDK_EVT_DEVICE_ADDED, "S(run,device,status)" for a state event.
  std::vector<std::string> Events() const;
  size_t EventCount() const;
  // Times (ms of the monotonic clock) of the events.
  std::vector<uint64_t> EventTimes() const;
  // Raw x of the first point of every buffer that reached the end of the chain.
  std::vector<int16_t> OutputX() const;
  size_t OutputCount() const;
  std::vector<OutputStep> StepsOfFirstBuffer() const;
  // Sleeps this long in every FLASH step (a slow output).
  void SetOutputDelay(std::chrono::milliseconds delay) { delayMs_ = int(delay.count()); }

  // Polls until pred holds or the time passes.
  static bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit);
  bool WaitForEvents(size_t n, std::chrono::milliseconds limit) const;

 private:
  static void OnState(void* context, const CTouchDevice& device, const DeviceStateEvent& e);
  static void OnStep(void* context, OutputStep step, const FramePointBuffer& buffer);

  DeviceObserver observer_;
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<uint64_t> times_;
  std::vector<int16_t> outputX_;
  std::vector<OutputStep> firstSteps_;
  bool firstDone_ = false;
  std::atomic<int> delayMs_{0};
};

// ---- a simulated frame with its device ----

class SimDevice {
 public:
  // Makes a sim folder, a frame in bulk mode on it (options adjusted by the caller before
  // Start) and a service object that runs no threads.
  SimDevice();
  ~SimDevice();

  sim::SimFrameOptions& Options() { return options_; }
  // Starts the frame and creates the device record on its bulk interface.
  bool Start();
  sim::SimFrame& Frame() { return *frame_; }
  CTouchDevice& Device() { return *device_; }
  CTouchService& Service() { return *service_; }
  // Counts the packets the frame received for a command.
  size_t PacketCount(uint8_t command) const;

 private:
  TempFolder dir_;
  std::unique_ptr<DeviceBackend> backend_;
  std::unique_ptr<CTouchService> service_;
  sim::SimFrameOptions options_;
  std::unique_ptr<sim::SimFrame> frame_;
  std::unique_ptr<CTouchDevice> device_;
};

}  // namespace nuvix::test
