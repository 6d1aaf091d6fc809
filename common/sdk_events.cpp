/*
 * Packs and unpacks the messages that carry events to SDK clients. Each message starts with its
 * event code, which the decoders check before they accept the rest. Touch frames vary in length
 * with their points and trails, and the added and removed events put a code byte in front of a
 * DeviceInfoWire record. The other two have one fixed size, which their decoders require exactly.
 * Decoders fill a local value first and assign it to the caller's object near the end.
 */
#include "common/sdk_events.h"

#include <algorithm>

#include "common/le_bytes.h"

namespace nuvix {

void EncodeSdkWirePoint(const SdkWirePoint& p, std::span<uint8_t, kWirePointSize> out) {
  ByteWriter w(out);
  w.U8(p.touchId);
  w.U8(p.state);
  w.U8(p.monitorId);
  w.U8(p.touchRectId);
  w.U16(p.frameWidth);
  w.U16(p.frameHeight);
  w.I16(p.rawX);
  w.I16(p.rawY);
  w.I16(p.rawWidth);
  w.I16(p.rawHeight);
  w.U32(p.rawArea);
  w.I32(p.x);
  w.I32(p.y);
  w.I32(p.width);
  w.I32(p.height);
  w.I32(p.area);
}

void EncodeSdkTrailEntry(const SdkTrailEntry& e, std::span<uint8_t, kTrailEntrySize> out) {
  ByteWriter w(out);
  w.I16(e.rawX);
  w.I16(e.rawY);
  w.I32(e.x);
  w.I32(e.y);
}

// Two points and one trail of three entries take 7 + 2 * 40 + (5 + 3 * 12) = 128 bytes.
size_t TouchFrameEventSize(const SdkTouchFrameEvent& e) {
  size_t size = kTouchFrameHeaderSize + kWirePointSize * e.points.size();
  for (const SdkTrailBlock& b : e.trails) size += TouchFrameBlockSize(b.entries.size());
  return size;
}

size_t EncodeTouchFrameEvent(const SdkTouchFrameEvent& e, std::span<uint8_t> out) {
  const size_t size = TouchFrameEventSize(e);
  // Both counts travel in one byte each, so 256 would be stored as 0. Testing size and counts
  // before the first write leaves out untouched on failure and lets the subspan calls below rely
  // on enough room.
  if (out.size() < size || e.points.size() > 255 || e.trails.size() > 255) return 0;
  out[0] = SDK_EVT_TOUCH_FRAME;
  StoreU32(&out[1], e.deviceId);
  out[5] = uint8_t(e.points.size());
  out[6] = uint8_t(e.trails.size());
  size_t at = kTouchFrameHeaderSize;
  for (const SdkWirePoint& p : e.points) {
    EncodeSdkWirePoint(p, out.subspan(at).first<kWirePointSize>());
    at += kWirePointSize;
  }
  // A block needs at least one entry: an empty one would be written with a count of 0, for which
  // DecodeTouchFrameEvent refuses the whole message.
  for (const SdkTrailBlock& b : e.trails) {
    out[at] = b.touchId;
    StoreU32(&out[at + 1], uint32_t(b.entries.size()));
    at += kTrailBlockHeaderSize;
    for (const SdkTrailEntry& t : b.entries) {
      EncodeSdkTrailEntry(t, out.subspan(at).first<kTrailEntrySize>());
      at += kTrailEntrySize;
    }
  }
  return size;
}

bool DecodeTouchFrameEvent(std::span<const uint8_t> message, SdkTouchFrameEvent& e) {
  ByteReader r(message);
  if (r.U8() != SDK_EVT_TOUCH_FRAME) return false;
  SdkTouchFrameEvent f;
  f.deviceId = r.U32();
  const uint8_t points = r.U8();
  const uint8_t blocks = r.U8();
  // Checked before the points are allocated and read, so a count larger than the message can hold
  // is refused here.
  if (!r.Has(kWirePointSize * size_t(points))) return false;
  f.points.resize(points);
  for (SdkWirePoint& p : f.points) {
    p.touchId = r.U8();
    p.state = r.U8();
    p.monitorId = r.U8();
    p.touchRectId = r.U8();
    p.frameWidth = r.U16();
    p.frameHeight = r.U16();
    p.rawX = r.I16();
    p.rawY = r.I16();
    p.rawWidth = r.I16();
    p.rawHeight = r.I16();
    p.rawArea = r.U32();
    p.x = r.I32();
    p.y = r.I32();
    p.width = r.I32();
    p.height = r.I32();
    p.area = r.I32();
  }
  f.trails.resize(blocks);
  for (SdkTrailBlock& b : f.trails) {
    b.touchId = r.U8();
    const uint32_t m = r.U32();
    // Dividing bounds m by the bytes present before the resize, without a product that could wrap
    // where size_t has 32 bits. With 30 bytes left, m may be 1 or 2.
    if (!r.ok() || m == 0 || m > r.remaining() / kTrailEntrySize) return false;
    b.entries.resize(m);
    for (SdkTrailEntry& t : b.entries) {
      t.rawX = r.I16();
      t.rawY = r.I16();
      t.x = r.I32();
      t.y = r.I32();
    }
  }
  // Leftover bytes mean that the counts and the message length disagree. e is assigned only after
  // this last test, so a refused frame leaves it unchanged.
  if (!r.ok() || r.remaining() != 0) return false;
  e = std::move(f);
  return true;
}

bool DecodeDeviceStateEvent(std::span<const uint8_t> message, DeviceStateEvent& e) {
  if (message.size() != size_t(kDeviceStateEventLength) || message[0] != SDK_EVT_DEVICE_STATE) return false;
  // Starts at byte 0, unlike the function action decoder, because the event code is itself stored
  // in d.code.
  ByteReader r(message);
  DeviceStateEvent d;
  d.code = r.U8();
  d.id = r.U32();
  d.frameRate = r.U16();
  d.runState = r.U8();
  d.deviceState = r.U8();
  d.status = r.U32();
  e = d;
  return r.ok();
}

size_t DeviceEventSize(const DeviceInfoWire& info) { return 1 + DeviceInfoWireSize(info); }

size_t EncodeDeviceEvent(uint8_t code, const DeviceInfoWire& info, std::span<uint8_t> out) {
  // Tested before the code byte is written, so a short buffer stays untouched. With an empty path
  // the event takes 1 + 87 = 88 bytes.
  if (out.size() < DeviceEventSize(info)) return 0;
  out[0] = code;
  const size_t n = EncodeDeviceInfoWire(info, out.subspan(1));
  return n == 0 ? 0 : n + 1;
}

bool DecodeDeviceEvent(std::span<const uint8_t> message, uint8_t& code, DeviceInfoWire& info) {
  if (message.empty() || (message[0] != SDK_EVT_DEVICE_ADDED && message[0] != SDK_EVT_DEVICE_REMOVED))
    return false;
  DeviceInfoWire d;
  const size_t n = DecodeDeviceInfoWire(message.subspan(1), d);
  // DecodeDeviceInfoWire accepts bytes after its record, so this comparison is what refuses a
  // message with a surplus tail.
  if (n == 0 || n + 1 != message.size()) return false;
  code = message[0];
  info = std::move(d);
  return true;
}

// The fields add up to the fixed size: 2 + 64 of text + 12 + 12 of modifiers + 20 of keys + 1
// closing zero = 111 bytes.
void EncodeFunctionActionEvent(const SdkFunctionActionEvent& a,
                               std::span<uint8_t, kFunctionActionEventSize> out) {
  ByteWriter w(out);
  w.U8(SDK_EVT_FUNCTION_ACTION);
  w.U8(a.kind);
  for (char16_t u : a.text) w.U16(uint16_t(u));
  w.U32(a.message);
  w.U32(a.wParam);
  w.U32(a.lParam);
  for (uint32_t m : a.modifiers) w.U32(m);
  for (uint32_t k : a.keys) w.U32(k);
  w.U8(0);
}

bool DecodeFunctionActionEvent(std::span<const uint8_t> message, SdkFunctionActionEvent& a) {
  if (message.size() != kFunctionActionEventSize || message[0] != SDK_EVT_FUNCTION_ACTION) return false;
  // Reads 109 of the 110 bytes after the code; the closing byte is neither stored nor checked.
  ByteReader r(message.subspan(1));
  SdkFunctionActionEvent d;
  d.kind = r.U8();
  for (char16_t& u : d.text) u = char16_t(r.U16());
  d.message = r.U32();
  d.wParam = r.U32();
  d.lParam = r.U32();
  for (uint32_t& m : d.modifiers) m = r.U32();
  for (uint32_t& k : d.keys) k = r.U32();
  a = d;
  return r.ok();
}

}  // namespace nuvix
