#pragma once
// A simulated frame with its device record (the worker rig: the test is the device's host
// and takes the request worker's replies from its send queue) and a service object that
// runs no threads, whose data folder the file commands read from.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "service/runtime/touch_service.h"
#include "service/sdk_commands/sdk_frame_commands.h"
#include "service/tests/worker/worker_rig.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::test {

inline constexpr uint8_t kClientSlot = 4;
inline constexpr uint8_t kClientTag = 0x21;

class FrameRig {
 public:
  FrameRig();
  ~FrameRig();

  bool Start() { return worker_.Start(); }
  // Starts the device thread and waits until frames flow (the control link is open then).
  bool RunDevice() { return worker_.RunDevice(); }
  sim::SimFrame& Frame() { return worker_.Frame(); }
  CTouchDevice& Device() { return worker_.Device(); }
  TestHost& Host() { return worker_.Host(); }
  CTouchService& Service() { return *service_; }
  const std::string& DataFolder() const { return service_->DataFolder(); }
  size_t Packets(uint8_t command, sim::SimStep step) const { return worker_.Packets(command, step); }

  // RunSdkFrameCommand on the rig's device (null: no device), from kClientSlot / kClientTag.
  SdkCommandResult Run(uint8_t command, const std::vector<uint8_t>& data, bool noDevice = false);

 private:
  TempFolder docs_;
  WorkerRig worker_;
  std::unique_ptr<CTouchService> service_;
};

// Request data: the device identifier 0, then the bytes.
std::vector<uint8_t> WithId(std::span<const uint8_t> bytes = {});
// 57 / 58 data: identifier, u32 n, n bytes.
std::vector<uint8_t> FileRequest(std::span<const uint8_t> file);
// A loadable HardwareData blob other than the one the rig's frame holds.
std::vector<uint8_t> OtherBlob();

}  // namespace nuvix::test
