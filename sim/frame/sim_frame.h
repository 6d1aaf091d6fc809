#pragma once
// SimFrame: one simulated touch frame on the sim folder's bus. It presents the USB
// interfaces of its mode as sockets (SimInterfaceServer) and runs SimFirmware behind them:
//   HID-only mode: the HID control interface, vendor E1F0 product C021 interface 00;
//   bulk mode: the bulk interface (E1F0 C020 interface 01, with the bulk class GUID) and
//   its HID sibling (E1F0 C020 interface 00) on one composite device.
// A mode switch (DC_SET_MODE) or a restart makes the frame leave the bus and come back in
// the new mode after a short delay, as a real frame re-enumerates. Its storage survives
// restarts through the state file.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/sim_socket_server.h"
#include "sim/frame/sim_firmware.h"

namespace nuvix::sim {

enum class SimMode : uint8_t { HidOnly = 0, Bulk = 1 };

struct SimFrameOptions {
  std::string dir;                    // the sim folder
  std::string instance;               // [a-z0-9]{1,16}; empty: taken from the serial number
  std::string statePath;              // storage file; empty: the storage is not kept
  SimMode mode = SimMode::HidOnly;    // mode at power-up
  SimIdentity identity;               // seeds a fresh storage (a state file wins)
  std::vector<uint8_t> hardwareData;  // likewise; empty: a minimal container
  std::vector<uint8_t> configBlock;   // likewise; empty: the default configuration
  std::vector<uint8_t> touchSystem;
  SimFirmwareOptions firmware;
  std::vector<FaultRule> faults;
  uint32_t reenumerateDelayMs = 200;  // time off the bus at a mode switch or restart
};

class SimFrame {
 public:
  explicit SimFrame(SimFrameOptions options);
  ~SimFrame();  // Stop()
  SimFrame(const SimFrame&) = delete;
  SimFrame& operator=(const SimFrame&) = delete;

  // Loads or seeds the storage and puts the interfaces of the power-up mode on the bus.
  bool Start(std::string* why = nullptr);
  // Takes the interfaces off the bus (their sockets are removed) and keeps the storage.
  void Stop();

  SimMode Mode() const;
  bool Present() const;
  // Waits until the frame is on the bus in that mode.
  bool WaitForMode(SimMode mode, uint32_t timeoutMs);
  // Times the interfaces were put on the bus since Start.
  uint32_t Enumerations() const;

  // Interface paths (Windows form) of the frame in each mode.
  std::u16string HidOnlyPath() const;
  std::u16string BulkPath() const;
  std::u16string BulkHidPath() const;

  // The frame leaves the bus (a cable pulled) and comes back.
  void Unplug();
  bool Plug(std::string* why = nullptr);

  SimFirmware& Firmware() { return *firmware_; }
  const std::string& Instance() const { return instance_; }
  const SimFrameOptions& Options() const { return options_; }

 private:
  SimInterfaceId HidOnlyId() const;
  SimInterfaceId BulkId() const;
  SimInterfaceId BulkHidId() const;
  void OnModeRequest(uint32_t argument);
  void PresenceThread();
  bool PutOnBus(SimMode mode, std::string* why);  // presenceMutex_ held
  void TakeOffBus();                              // presenceMutex_ held

  SimFrameOptions options_;
  std::string instance_;
  std::unique_ptr<SimFirmware> firmware_;

  mutable std::mutex presenceMutex_;
  std::condition_variable presenceCv_;
  std::vector<std::unique_ptr<SimInterfaceServer>> servers_;
  SimMode mode_ = SimMode::HidOnly;
  std::atomic<uint8_t> busMode_{0};  // mode_, readable without the presence lock
  bool present_ = false;
  uint32_t enumerations_ = 0;

  // Requests from the firmware, served on the presence thread.
  std::mutex requestMutex_;
  std::condition_variable requestCv_;
  bool requestPending_ = false;
  SimMode requestedMode_ = SimMode::HidOnly;
  bool stopping_ = false;
  std::thread presenceThread_;
};

// The socket instance name derived from a serial number: its letters and digits in lower
// case, at most 16; "frame" when none.
std::string SimInstanceFromSerial(const std::string& serial);

}  // namespace nuvix::sim
