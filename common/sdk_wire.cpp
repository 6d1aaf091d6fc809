#include "common/sdk_wire.h"

#include "common/le_bytes.h"

namespace nuvix {

bool WriteDeviceStateEvent(std::span<uint8_t> out, const DeviceStateEvent& event) {
  if (out.size() < size_t(kDeviceStateEventLength)) return false;
  ByteWriter w(out);
  w.U8(event.code);
  w.U32(event.id);
  w.U16(event.frameRate);
  w.U8(event.runState);
  w.U8(event.deviceState);
  w.U32(event.status);
  return w.ok();
}

}  // namespace nuvix
