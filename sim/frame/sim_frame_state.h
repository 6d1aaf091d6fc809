#pragma once
// What a simulated frame keeps in its own storage: its identity block, its stored
// DeviceConfigBlock, its HardwareData and its touch-system file. They survive restarts of
// the frame through a state file.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace nuvix::sim {

inline constexpr size_t kSimIdentitySize = 43;

struct SimIdentity {
  std::string serial = "ZSIM00000000001";  // 15 characters; a valid block starts with 'Z' (0x5A)
  std::array<uint8_t, 12> reserved{};
  uint8_t infoByte27 = 1;
  uint32_t manufactureDate = 20260101;
  uint8_t identityByte = 0;
  uint8_t hardwareLetter = 'A';
  uint32_t firmwareVersion = 0x00070001;
  uint32_t touchSystemVersion = 0x00010000;
  uint8_t maxTouches = 10;
};

// The 43-byte identity block of the device protocol (serial padded with '0' or cut to 15).
std::array<uint8_t, kSimIdentitySize> EncodeSimIdentity(const SimIdentity& id);

struct SimFrameState {
  std::array<uint8_t, kSimIdentitySize> identity{};
  std::vector<uint8_t> configBlock;
  std::vector<uint8_t> hardwareData;
  std::vector<uint8_t> touchSystem;
};

// The DeviceConfigBlock a fresh frame holds: the service's own default configuration.
std::vector<uint8_t> DefaultSimConfigBlock();

// A minimal HardwareData container (header only, no sections the core would load) for
// frames given no blob: enough for size queries and reads. beamCount is not encoded.
std::vector<uint8_t> MinimalHardwareData();

// Beams of a HardwareData blob as its scan-line table counts them; 0 when the blob does
// not hold a readable geometry section.
uint16_t HardwareDataBeamCount(const std::vector<uint8_t>& blob);

// Bytes of one beam level in the frames of a blob's core type: 2 for core type 5 (u16
// little-endian), else 1.
uint8_t HardwareDataLevelBytes(const std::vector<uint8_t>& blob);

// State file: "NVXSIMF1", then records {u8 tag, u32 length, bytes} for the identity (1),
// configuration (2), HardwareData (3) and touch-system file (4). Written to a temporary
// file and renamed. Load gives false when the file is missing or malformed (state untouched).
bool LoadSimFrameState(const std::string& path, SimFrameState& state);

// What a path holds before a frame takes it as its state file: nothing, a file that begins
// like a state file, or anything else (another file, a folder, one that cannot be read).
enum class SimStateFile { kMissing, kState, kOther };
SimStateFile ClassifySimStateFile(const std::string& path);
bool SaveSimFrameState(const std::string& path, const SimFrameState& state);

}  // namespace nuvix::sim
