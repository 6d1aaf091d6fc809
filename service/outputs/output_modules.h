#pragma once
// The report outputs as the output thread and the device thread reach them: the coordinate
// mapper, the virtual-HID touch output, the mouse emulator, the TUIO and FLASH outputs, the
// shortcut keys and the diagnosis recorder. Each module's entry points are here with the
// records they take (the mapper and the shortcut keys in headers of their own); a module
// whose own code has not landed yet keeps what the threads rely on (the recorder's pool and
// frame records) and otherwise does nothing.
//
// Every per-frame call rewrites or reads the TouchPoint records of the buffer it is given in
// place and keeps nothing of the buffer after it returns.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/hardware_dev_config.h"
#include "service/outputs/output_mapper.h"
#include "service/outputs/shortcut_keys.h"
#include "service/runtime/block_pool.h"
#include "touchcore/scan_frame.h"
#include "touchcore/touch_point.h"

namespace nuvix {

struct CHidTouchOutput {
  void* list = nullptr;
  void Attach(const HardwareDevConfig& config);
  void ProcessFrame(FramePointBuffer& buffer);
  void Detach();
};

// Settings of CMouseEmulator::Attach.
struct MouseSettings {
  int32_t distanceX = 0;
  int32_t distanceY = 0;
  int32_t longPressMs = -1;  // -1: no long press
  int32_t clickTimeMs = 300;
  int32_t doubleClickTimeMs = 500;
  uint8_t areaCount = 0;  // touch areas the mouse follows
  std::array<uint8_t, kMaxCalRects> areaIds{};
};

struct CMouseEmulator {
  void Attach(const MouseSettings& settings, uint32_t deviceId);
  void ProcessFrame(FramePointBuffer& buffer);
  void Detach();
};

// One TUIO destination of a device.
struct TuioSetupEntry {
  uint8_t monitorId = 0;
  uint8_t touchRectId = 0;
  uint16_t port = 0;
  uint32_t address = 0;  // IPv4, first octet high
  // MonitorVirtualX ... VirtualCoordinateHeight as the CalRect entry holds them.
  std::array<int32_t, 8> area{};
};
inline constexpr int kMaxTuioSetupEntries = 256;

struct CTuioOutput {
  void* list = nullptr;
  bool Attach(const TuioSetupEntry* entries, int count);
  void ProcessFrame(FramePointBuffer& buffer);
  void Detach();
};

struct CFlashOutput {
  uint32_t deviceId = 0;
  void* list = nullptr;
  void Attach(const HardwareDevConfig& config);
  void ProcessFrame(FramePointBuffer& buffer);
  void Destroy();
};

// The diagnosis recorder of a device: a block pool holding the copies a KD file is written
// from, and the numbered frame records.
inline constexpr uint32_t kDiagFrameCapacity = 12000;

struct CDiagRecord {
  struct FrameRecord {
    uint32_t number = 0;
    uint32_t frameValue = 0;
    uint16_t length = 0;
    uint8_t* payload = nullptr;  // in the pool
  };

  std::unique_ptr<CBlockPool> pool;
  uint32_t capacity = 0;
  std::vector<FrameRecord> frames;
  // Copies, each in the pool (null until given).
  uint8_t* identity = nullptr;
  uint8_t* config = nullptr;
  int32_t hardwareDataLength = 0;
  uint8_t* hardwareData = nullptr;
  int32_t statusLength = 0;
  uint8_t* status = nullptr;

  // A new pool of 1 MiB chunks and a capacity of 12,000 frames.
  void Reset();
  void AddSystemInfo();
  // Copies bytes into the pool; null when the pool refuses.
  uint8_t* Keep(const uint8_t* data, int32_t length);
  // Records the frame until the capacity is reached.
  void AddFrame(const ScanFrame& frame);
  // Writes the KD file; true on success.
  bool Save(const std::u16string& path);
};

}  // namespace nuvix
