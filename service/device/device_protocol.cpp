/*
 * Builds command packets and converts the identity and status blocks between bytes and structs.
 * Both seeded builders depend on their order of steps: filler goes in first, the command position
 * is derived from the filler in byte 5, and only then do command and argument overwrite their
 * places. The clock-seeded forms just pass a seed on to them.
 */
#include "service/device/device_protocol.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/clock.h"
#include "common/le_bytes.h"

namespace nuvix {

namespace {

// srand/rand keep one process-wide state: seeding and drawing one packet's filler must not
// interleave with another thread's packet.
std::mutex& FillerMutex() {
  static std::mutex m;
  return m;
}

// Two packets built within the same millisecond get the same seed, and so the same filler values
// if their kind is equal.
uint32_t ClockSeed() { return uint32_t(NowMilliseconds() & 0xFFFFFFFFu); }

// The kind is also the used length of the report, so a new kind must leave room for a position
// from 10 to kind - 2.
bool ValidHidKind(uint8_t kind) { return kind == 17 || kind == 27 || kind == 37 || kind == 64; }
bool ValidUsbKind(uint8_t kind) { return kind == 4 || kind == 17 || kind == 27 || kind == 37; }

}  // namespace

bool BuildHidCommandSeeded(std::span<uint8_t, kHidReportSize> report, uint8_t kind, uint8_t command,
                           uint32_t argument, uint32_t seed) {
  if (!ValidHidKind(kind)) return false;
  std::fill(report.begin(), report.end(), uint8_t(0));
  report[0] = kind;
  {
    std::lock_guard lock(FillerMutex());
    std::srand(seed);
    for (size_t i = 1; i < kind; ++i) report[i] = uint8_t(std::rand() % (kind - 5) + 5);
  }
  // For kind 17 the filler is 5 to 16 and the position is clamped to 10 to 15, so the command
  // misses the argument, the position byte and the 0xFF at 16.
  uint8_t p = std::clamp<uint8_t>(report[5], 10, uint8_t(kind - 2));
  report[5] = p;
  report[p] = command;
  StoreU32(&report[1], argument);
  report[kind - 1] = 0xFF;
  return true;
}

bool BuildUsbCommandSeeded(std::span<uint8_t, kUsbCommandSize> packet, uint8_t kind, uint8_t command,
                           uint32_t argument, uint32_t seed) {
  if (!ValidUsbKind(kind)) return false;
  packet[0] = kind;
  {
    std::lock_guard lock(FillerMutex());
    std::srand(seed);
    for (size_t i = 1; i < kUsbCommandSize; ++i) packet[i] = uint8_t(std::rand() % 23 + 5);
  }
  // Filler is 5 to 27, so the clamp only raises 5, 6 and 7 to 8, past the position byte itself.
  uint8_t p = std::clamp<uint8_t>(packet[5], 8, 27);
  packet[5] = p;
  packet[p] = command;
  StoreU32(&packet[1], argument);
  return true;
}

bool BuildHidCommand(std::span<uint8_t, kHidReportSize> report, uint8_t kind, uint8_t command,
                     uint32_t argument) {
  return BuildHidCommandSeeded(report, kind, command, argument, ClockSeed());
}

bool BuildUsbCommand(std::span<uint8_t, kUsbCommandSize> packet, uint8_t kind, uint8_t command,
                     uint32_t argument) {
  return BuildUsbCommandSeeded(packet, kind, command, argument, ClockSeed());
}

// The order of the writes is the layout, 43 bytes in all; DecodeDeviceInfoBlock must read the
// fields in the same order.
void EncodeDeviceInfoBlock(const DeviceInfoBlock& info, std::span<uint8_t, kDeviceInfoBlockSize> out) {
  ByteWriter w(out);
  w.Bytes(info.serial.data(), info.serial.size());
  w.Bytes(info.reserved.data(), info.reserved.size());
  w.U8(info.infoByte27);
  w.U32(info.manufactureDate);
  w.U8(info.identityByte);
  w.U8(info.hardwareLetter);
  w.U32(info.firmwareVersion);
  w.U32(info.touchSystemVersion);
  w.U8(info.maxTouches);
}

DeviceInfoBlock DecodeDeviceInfoBlock(std::span<const uint8_t, kDeviceInfoBlockSize> in) {
  DeviceInfoBlock info;
  ByteReader r(in);
  r.Bytes(info.serial.data(), info.serial.size());
  r.Bytes(info.reserved.data(), info.reserved.size());
  info.infoByte27 = r.U8();
  info.manufactureDate = r.U32();
  info.identityByte = r.U8();
  info.hardwareLetter = r.U8();
  info.firmwareVersion = r.U32();
  info.touchSystemVersion = r.U32();
  info.maxTouches = r.U8();
  return info;
}

std::optional<DeviceStatusBlock> DecodeDeviceStatusBlock(std::span<const uint8_t> in) {
  if (in.size() < 4) return std::nullopt;
  DeviceStatusBlock s;
  s.length = std::min(in.size(), kDeviceStatusBlockMax);
  std::copy_n(in.begin(), s.length, s.raw.begin());
  s.faultWord = LoadU32(s.raw.data());
  // Read from the zero-filled raw, not from in: an 8-byte probe has no bytes 12 and 16, and both
  // counts then come out as 0.
  s.firstStageSteps = s.raw[12];
  s.secondStageSteps = s.raw[16];
  return s;
}

}  // namespace nuvix
