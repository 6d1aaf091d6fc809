#pragma once
// The touch records the core wrapper writes (CTouchSystem::CollectPoints) and the output
// coordinate mapper rewrites in place before each output.
#include <cstddef>
#include <cstdint>

namespace nuvix {

struct TouchTrailPoint {
  int16_t rawX = 0, rawY = 0;  // same frame as the point's raw position
  int32_t x = 0, y = 0;        // mapped values, written by the outputs
  TouchTrailPoint* next = nullptr;
};

struct TouchPoint {
  // Mapped values written by the outputs (integers or float bits by the last mapping);
  // CollectPoints leaves them untouched.
  int32_t x = 0, y = 0, area = 0, width = 0, height = 0;
  int16_t rawX = 0, rawY = 0;  // device units relative to the touch-area origin
  uint32_t rawArea = 0;
  int16_t rawWidth = 0, rawHeight = 0;
  uint8_t touchId = 0;
  uint8_t state = 0;  // TouchState
  uint8_t monitorId = 0;
  uint8_t touchRectId = 0;
  TouchTrailPoint* trail = nullptr;
  TouchPoint* next = nullptr;
};

enum TouchState : uint8_t { kTouchDown = 0, kTouchMove = 1, kTouchUp = 2 };

// The device's frame of points holds 46 records of 44 bytes in 2,048 bytes of storage; our
// records hold native pointers, so the storage is scaled to keep the same number of records.
inline constexpr size_t kDevicePointBytes = 44;
inline constexpr size_t kDeviceTrailBytes = 16;
inline constexpr size_t kDevicePointStorage = 2048;
inline constexpr size_t kPointStorageBytes =
    ((kDevicePointStorage * sizeof(TouchPoint) + kDevicePointBytes - 1) / kDevicePointBytes + 7) & ~size_t(7);

// A frame of touch points: filled by CTouchSystem::CollectPoints, passed from the frame thread
// to the output thread, rewritten by the coordinate mapper.
struct FramePointBuffer {
  int32_t physicalWidth = 0, physicalHeight = 0;  // from the geometry record
  int32_t frameWidth = 0, frameHeight = 0;        // touch-area width and height
  uint8_t pointCount = 0;
  TouchPoint* points = nullptr;  // list, newest point first
  uint16_t storageCapacity = 0;  // bytes of storage
  uint8_t* storage = nullptr;    // room for the points and their trails
  FramePointBuffer* next = nullptr;
};

}  // namespace nuvix
