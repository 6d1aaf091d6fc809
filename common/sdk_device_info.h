#pragma once
// DeviceInfoWire: what SDK clients learn of one device (commands 1 and 2, events 0x34 and
// 0x35). 85 bytes, little-endian, then the lower-cased interface path as n UTF-16 units with
// its NUL (n at offset 70, at most 260):
//    0 u32 device identifier     4 serial number (15)    19 reserved (12)
//   31 u32 firmware version     35 maximum touches      36 u32 0
//   40 u32 manufacture date     44 u32 start date        48 u32 start time
//   52 i32 frame width          56 i32 frame height      60 u16 x range   62 u16 y range
//   64 run state                65 device state          66 u32 status code
//   70 u32 n                    74 version byte a        75 version byte b
//   76 hardware letter          77 u32 firmware version  81 u32 touch-system file version
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace nuvix {

inline constexpr size_t kDeviceInfoWireSize = 85;
inline constexpr size_t kDeviceInfoPathUnits = 260;  // NUL included

struct DeviceInfoWire {
  uint32_t id = 0;
  std::array<uint8_t, 15> serialNumber{};
  std::array<uint8_t, 12> reserved{};
  uint32_t firmwareVersion = 0;
  uint8_t maxTouches = 0;
  uint32_t zero36 = 0;
  uint32_t manufactureDate = 0;
  uint32_t startDate = 0;  // yyyymmdd
  uint32_t startTime = 0;  // hhmmss
  int32_t frameWidth = 0;
  int32_t frameHeight = 0;
  uint16_t xRange = 0;
  uint16_t yRange = 0;
  uint8_t runState = 0;
  uint8_t deviceState = 0;
  uint32_t status = 0;
  uint8_t versionA = 0;
  uint8_t versionB = 0;
  uint8_t hardwareLetter = 0;
  uint32_t firmwareVersionAgain = 0;
  uint32_t touchSystemVersion = 0;
  std::u16string path;  // without its NUL; longer paths are cut to 259 units

  bool operator==(const DeviceInfoWire&) const = default;
};

// Bytes of the record with its path: 85 + 2n.
size_t DeviceInfoWireSize(const DeviceInfoWire& info);
// Writes the record and its path; the bytes written, or 0 (nothing written) when out is
// shorter.
size_t EncodeDeviceInfoWire(const DeviceInfoWire& info, std::span<uint8_t> out);
// Reads one record from the front of in; the bytes it took, or 0 when it is cut short, its
// n is 0 or above 260, or its path has no NUL in its last unit.
size_t DecodeDeviceInfoWire(std::span<const uint8_t> in, DeviceInfoWire& info);

}  // namespace nuvix
