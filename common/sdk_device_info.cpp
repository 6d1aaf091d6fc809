/*
 * Turns a DeviceInfoWire into its packed record and back. Encoder and decoder walk the fields in
 * the same order, so a change to one needs the matching change in the other. The path makes the
 * record's length vary: the encoder sizes it through PathUnits, and the decoder looks up the
 * stored unit count first to learn where the record ends.
 */
#include "common/sdk_device_info.h"

#include <algorithm>

#include "common/le_bytes.h"

namespace nuvix {

namespace {
// Path units on the wire with the closing NUL: an empty path gives 1, one of 300 units gives
// min(300, 259) + 1 = 260.
size_t PathUnits(const DeviceInfoWire& info) {
  return std::min(info.path.size(), kDeviceInfoPathUnits - 1) + 1;
}
}  // namespace

size_t DeviceInfoWireSize(const DeviceInfoWire& info) { return kDeviceInfoWireSize + 2 * PathUnits(info); }

size_t EncodeDeviceInfoWire(const DeviceInfoWire& info, std::span<uint8_t> out) {
  const size_t n = PathUnits(info);
  const size_t size = kDeviceInfoWireSize + 2 * n;
  if (out.size() < size) return 0;
  ByteWriter w(out.first(size));
  w.U32(info.id);
  w.Bytes(info.serialNumber.data(), info.serialNumber.size());
  w.Bytes(info.reserved.data(), info.reserved.size());
  w.U32(info.firmwareVersion);
  w.U8(info.maxTouches);
  w.U32(info.zero36);
  w.U32(info.manufactureDate);
  w.U32(info.startDate);
  w.U32(info.startTime);
  w.I32(info.frameWidth);
  w.I32(info.frameHeight);
  w.U16(info.xRange);
  w.U16(info.yRange);
  w.U8(info.runState);
  w.U8(info.deviceState);
  w.U32(info.status);
  w.U32(uint32_t(n));
  w.U8(info.versionA);
  w.U8(info.versionB);
  w.U8(info.hardwareLetter);
  w.U32(info.firmwareVersionAgain);
  w.U32(info.touchSystemVersion);
  for (size_t i = 0; i + 1 < n; ++i) w.U16(uint16_t(info.path[i]));
  w.U16(0);
  return w.ok() ? size : 0;
}

size_t DecodeDeviceInfoWire(std::span<const uint8_t> in, DeviceInfoWire& info) {
  if (in.size() < kDeviceInfoWireSize) return 0;
  // Read ahead of the other fields because it fixes the record's size: n = 5 gives 85 + 10 = 95
  // bytes, with the closing NUL at offset 93.
  const uint32_t n = LoadU32(&in[70]);
  if (n == 0 || n > kDeviceInfoPathUnits) return 0;
  const size_t size = kDeviceInfoWireSize + 2 * size_t(n);
  if (in.size() < size || LoadU16(&in[size - 2]) != 0) return 0;
  ByteReader r(in.first(size));
  DeviceInfoWire d;
  d.id = r.U32();
  r.Bytes(d.serialNumber.data(), d.serialNumber.size());
  r.Bytes(d.reserved.data(), d.reserved.size());
  d.firmwareVersion = r.U32();
  d.maxTouches = r.U8();
  d.zero36 = r.U32();
  d.manufactureDate = r.U32();
  d.startDate = r.U32();
  d.startTime = r.U32();
  d.frameWidth = r.I32();
  d.frameHeight = r.I32();
  d.xRange = r.U16();
  d.yRange = r.U16();
  d.runState = r.U8();
  d.deviceState = r.U8();
  d.status = r.U32();
  // Steps over n, already read above, so that the next read starts at offset 74.
  r.U32();
  d.versionA = r.U8();
  d.versionB = r.U8();
  d.hardwareLetter = r.U8();
  d.firmwareVersionAgain = r.U32();
  d.touchSystemVersion = r.U32();
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const char16_t unit = char16_t(r.U16());
    // An earlier NUL ends the path, but the returned size still covers all n units.
    if (unit == 0) break;
    d.path.push_back(unit);
  }
  if (!r.ok()) return 0;
  info = std::move(d);
  return size;
}

}  // namespace nuvix
