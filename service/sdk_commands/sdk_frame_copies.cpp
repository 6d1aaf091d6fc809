// Frame commands answered from the service's own copies: the probe, the point snapshot,
// HardwareData and the configuration image.
#include "common/config_image.h"
#include "common/le_bytes.h"
#include "common/sdk_status.h"
#include "service/device/touch_device.h"
#include "service/sdk_commands/sdk_frame_parts.h"
#include "touchcore/hardware_loader.h"

namespace nuvix::sdk_frame {

namespace {

// u16 frame rate, then the geometry record field by field (little-endian, 44 bytes).
std::vector<uint8_t> SnapshotBytes(uint16_t frameRate, const GeometryRecord& g) {
  // The order of the calls below is the wire layout, so moving one shifts each later field for the
  // client. The sizes add up as 2 + 6 + 2 + 24 + 8 + 2 = 44 bytes.
  std::vector<uint8_t> out;
  auto u8 = [&](uint8_t v) { out.push_back(v); };
  // Low byte first on any host: 0x1234 goes out as 34 12.
  auto u16 = [&](uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(uint16_t(v));
    u16(uint16_t(v >> 16));
  };
  u16(frameRate);
  u16(g.nodeCount);
  u16(g.beamCount);
  u16(g.workingBeamCount);
  u8(g.unit);
  u8(g.gap);
  // Negative coordinates keep their two's complement bits through the cast, so -1 is sent as FF
  // FF.
  for (int16_t v : {g.outerYMin, g.outerYMax, g.outerXMin, g.outerXMax, g.rowYMin, g.rowYMax, g.rowXMin,
                    g.rowXMax, g.originX, g.originY, g.width, g.height})
    u16(uint16_t(v));
  u32(uint32_t(g.physicalWidth));
  u32(uint32_t(g.physicalHeight));
  u8(g.zoneColumns);
  u8(g.zoneRows);
  return out;
}

}  // namespace

// The device is not consulted: getting this far already proves that it exists.
SdkCommandResult Probe(CTouchDevice&) { return Status(SDK_MSG_REPLY, SDK_ST_PRESENT); }

// Three outcomes: not ready when the probe fails, present without data when it finds no points,
// and OK with the snapshot otherwise.
SdkCommandResult PointSnapshot(CTouchDevice& device) {
  GeometryRecord geometry;
  bool points = false;
  if (!device.ProbePoints(geometry, points)) return Status(SDK_MSG_REPLY, SDK_ST_NOT_READY);
  if (!points) return Status(SDK_MSG_REPLY, SDK_ST_PRESENT);
  SdkCommandResult r = Status(SDK_MSG_REPLY, SDK_ST_OK);
  r.data = SnapshotBytes(device.frameRate, geometry);
  return r;
}

SdkCommandResult GetHardwareData(CTouchDevice& device) {
  std::vector<uint8_t> blob = device.HardwareDataCopy();
  // An empty copy means there is no HardwareData to send, so an OK reply always carries data.
  if (blob.empty()) return Status(SDK_MSG_REPLY, SDK_ST_NOT_READY);
  SdkCommandResult r = Status(SDK_MSG_REPLY, SDK_ST_OK);
  r.data = std::move(blob);
  return r;
}

SdkCommandResult GetConfigImage(CTouchDevice& device) {
  SdkCommandResult r = Status(SDK_MSG_REPLY, SDK_ST_OK);
  const bool ready = device.ReadAppliedConfig([&](const HardwareDevConfig& applied) {
    // Sized before encoding, because the fixed-extent span requires exactly kConfigImageSize
    // bytes.
    r.data.resize(kConfigImageSize);
    EncodeConfigImage(device.id, applied, std::span<uint8_t, kConfigImageSize>(r.data.data(), r.data.size()));
  });
  // Builds a new reply, since r was already marked OK before the read.
  if (!ready) return Status(SDK_MSG_REPLY, SDK_ST_NOT_READY);
  return r;
}

}  // namespace nuvix::sdk_frame
