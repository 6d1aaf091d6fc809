#pragma once
// The touch-frame event of one FramePointBuffer in SDK space: every point of its list (at
// most 255), then a trail block for each point with trail entries, in list order.
#include <cstddef>
#include <cstdint>
#include <span>

#include "touchcore/touch_point.h"

namespace nuvix {

// Bytes of the event: 7 + 40 per point + 5 + 12 m per point with m >= 1 trail entries.
size_t SdkTouchFrameSize(const FramePointBuffer& buffer);
// Writes the event into out (at least SdkTouchFrameSize bytes); the bytes written, or 0.
size_t WriteSdkTouchFrame(const FramePointBuffer& buffer, uint32_t deviceId, std::span<uint8_t> out);

}  // namespace nuvix
