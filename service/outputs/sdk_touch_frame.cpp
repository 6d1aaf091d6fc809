/*
 * Serialises a frame's points into one event: header, fixed-size point records, then
 * variable-length trail blocks. The size function and the writer walk the list with the same limit
 * and the same trail rule, so the one size check at the start covers every later write. The two
 * counts go into the header after their loops, once they are known.
 */
#include "service/outputs/sdk_touch_frame.h"

#include "common/le_bytes.h"
#include "common/sdk_events.h"

namespace nuvix {

namespace {

// The event holds the point count in one byte, so points past the 255th are left out.
constexpr int kMaxWirePoints = 255;

size_t TrailLength(const TouchPoint& p) {
  size_t m = 0;
  for (const TouchTrailPoint* t = p.trail; t != nullptr; t = t->next) ++m;
  return m;
}

}  // namespace

// Two points, one of them with 3 trail entries, give 7 + 2 * 40 + 5 + 3 * 12 = 128 bytes.
size_t SdkTouchFrameSize(const FramePointBuffer& buffer) {
  size_t size = kTouchFrameHeaderSize;
  int count = 0;
  for (const TouchPoint* p = buffer.points; p != nullptr && count < kMaxWirePoints; p = p->next, ++count) {
    size += kWirePointSize;
    if (const size_t m = TrailLength(*p); m > 0) size += TouchFrameBlockSize(m);
  }
  return size;
}

size_t WriteSdkTouchFrame(const FramePointBuffer& buffer, uint32_t deviceId, std::span<uint8_t> out) {
  const size_t size = SdkTouchFrameSize(buffer);
  if (out.size() < size) return 0;
  out[0] = SDK_EVT_TOUCH_FRAME;
  StoreU32(&out[1], deviceId);
  size_t at = kTouchFrameHeaderSize;
  int count = 0;
  for (const TouchPoint* p = buffer.points; p != nullptr && count < kMaxWirePoints; p = p->next, ++count) {
    SdkWirePoint w;
    w.touchId = p->touchId;
    w.state = p->state;
    w.monitorId = p->monitorId;
    w.touchRectId = p->touchRectId;
    w.frameWidth = uint16_t(buffer.frameWidth);
    w.frameHeight = uint16_t(buffer.frameHeight);
    w.rawX = p->rawX;
    w.rawY = p->rawY;
    w.rawWidth = p->rawWidth;
    w.rawHeight = p->rawHeight;
    w.rawArea = p->rawArea;
    w.x = p->x;
    w.y = p->y;
    w.width = p->width;
    w.height = p->height;
    w.area = p->area;
    EncodeSdkWirePoint(w, out.subspan(at).first<kWirePointSize>());
    at += kWirePointSize;
  }
  out[5] = uint8_t(count);
  uint8_t blocks = 0;
  // The second pass also counts points without a trail, so it stops at the same point as the
  // first.
  count = 0;
  for (const TouchPoint* p = buffer.points; p != nullptr && count < kMaxWirePoints; p = p->next, ++count) {
    const size_t m = TrailLength(*p);
    if (m == 0) continue;
    out[at] = p->touchId;
    StoreU32(&out[at + 1], uint32_t(m));
    at += kTrailBlockHeaderSize;
    for (const TouchTrailPoint* t = p->trail; t != nullptr; t = t->next) {
      EncodeSdkTrailEntry(SdkTrailEntry{t->rawX, t->rawY, t->x, t->y},
                          out.subspan(at).first<kTrailEntrySize>());
      at += kTrailEntrySize;
    }
    ++blocks;
  }
  out[6] = blocks;
  return at;
}

}  // namespace nuvix
