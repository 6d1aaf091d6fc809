#pragma once
// The output coordinate mapper of one device: decides per touch which calibration area or
// shortcut strip it belongs to (writing MonitorId and TouchRectId into the point) and maps
// the raw device-unit positions into the space of each output:
//   shortcut space  integers; without an area 1366 x 768, x mirrored
//   SDK space       integers; without an area 1366 x 768
//   HID space       integers 1..32766 of the monitor, rotated
//   unit space      floats 0..1 of the monitor (bits of a float in the int32 fields)
// Virtual units are the coordinates of the virtual desktop the calibration areas are laid
// out in. Set-up maths is integer; only projection results are float. Nothing is allocated
// per frame: the 256 slots are indexed by touch identifier and the transforms are built once.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/hardware_dev_config.h"
#include "touchcore/touch_point.h"

namespace nuvix {

// What the mapper needs of the frame besides the configuration, from the touch system's
// geometry record.
struct MapperFrameRecord {
  int32_t physicalWidth = 0;
  int32_t physicalHeight = 0;
  int32_t frameWidth = 0;   // touch-area width, sign-extended
  int32_t frameHeight = 0;  // touch-area height, sign-extended
  uint8_t hardwareLetter = 0;
};

// The frame sizes the mapper works with: physical (the unit of the stretch values) and in
// device units.
struct OutputGeometry {
  int32_t PhysW = 0;
  int32_t PhysH = 0;
  int32_t W = 0;
  int32_t H = 0;
};
OutputGeometry GeometryOf(const MapperFrameRecord& record);

// One axis of an area in device units.
struct AreaAxis {
  int32_t startX = 0, startY = 0;
  int32_t vectorX = 0, vectorY = 0;
};

// A calibration area or shortcut strip, ready to project device positions into virtual
// units.
struct AreaTransform {
  // Result of the last projection: how far the point lies outside the inner boundary (0
  // inside; -1 from FindArea: outside every area) and its virtual position.
  int32_t distance = 0;
  float x = 0, y = 0;
  uint8_t MonitorId = 0;
  uint8_t MonitorRotate = 0;
  uint8_t TouchRectId = 0;
  int32_t centreX = 0, centreY = 0;
  int32_t left = 0, right = 0, bottom = 0, top = 0;  // half-extents in virtual units
  // The monitor rectangle, once for the HID mapping and once for the unit mapping.
  int32_t hidMonitorX = 0, hidMonitorY = 0, hidMonitorWidth = 0, hidMonitorHeight = 0;
  int32_t unitMonitorX = 0, unitMonitorY = 0, unitMonitorWidth = 0, unitMonitorHeight = 0;
  AreaAxis horizontal, vertical;
  int32_t Lh = 0, Lv = 0;              // signed axis lengths
  int32_t hLh = 0, hLv = 0;            // half lengths, never 0
  int32_t innerHLh = 0, innerHLv = 0;  // half lengths less half the margin
};

// Per touch identifier.
struct TouchSlot {
  float x = 0, y = 0;  // virtual position as last assigned
  uint8_t flags = 0;
  AreaTransform* transform = nullptr;
  TouchSlot* next = nullptr;  // active list
};

namespace SlotFlag {
inline constexpr uint8_t Seen = 0x01;
inline constexpr uint8_t Down = 0x02;
inline constexpr uint8_t InUse = 0x04;
inline constexpr uint8_t Decided = 0x10;
inline constexpr uint8_t Strip = 0x20;  // sticky while the touch lives
}  // namespace SlotFlag

inline constexpr int kMapperSlotCount = 256;
inline constexpr int32_t kSdkSpaceWidth = 1366;
inline constexpr int32_t kSdkSpaceHeight = 768;
inline constexpr int32_t kMinAreaSize = 50;

// Builds the transform of a calibration-area-shaped entry with margin m0; false (out
// untouched) when an axis is too short to divide by (a half length of 0).
bool BuildTransform(const CalRect& entry, const OutputGeometry& geometry, int32_t m0, AreaTransform& out);
// Writes the transform's distance, x and y for a device position.
void ProjectPoint(int32_t px, int32_t py, AreaTransform& t);

// Per-device coordinate mapper, owned by the output thread for the life of its loop.
struct COutputMapper {
  int32_t edgeMargin = 15;
  int32_t areaMargin = 0;
  int32_t W = 0, H = 0;
  int32_t halfW = 0, halfH = 0;
  uint8_t outsideToNearest = 0;
  TouchSlot* active = nullptr;
  std::unique_ptr<std::array<TouchSlot, kMapperSlotCount>> slots;
  std::vector<AreaTransform> shortcutList;     // reverse configuration order
  std::vector<AreaTransform> calibrationList;  // reverse configuration order
  bool ready = false;                          // Init succeeded

  // Sets the mapper up; config may be null (no areas). False when a size is not positive or
  // the frame is narrower or lower than 2 device units; the slots are then not made.
  bool Init(const HardwareDevConfig* config, const MapperFrameRecord& record);
  bool Init(const HardwareDevConfig& config, const MapperFrameRecord& record) {
    return Init(&config, record);
  }
  void Clear();

  void AssignAreas(FramePointBuffer& buffer);
  void MapToShortcutSpace(FramePointBuffer& buffer);
  void MapToSdkSpace(FramePointBuffer& buffer);
  void MapToHidSpace(FramePointBuffer& buffer);
  void MapToUnitSpace(FramePointBuffer& buffer);

  // The calibration area of a device position (blended within the area margin), or null
  // when there is none.
  AreaTransform* FindArea(int32_t px, int32_t py);

 private:
  AreaTransform* SlotTransform(const TouchPoint& p) const;
  void EdgeStretchHid(TouchPoint& p) const;
  void EdgeStretchUnit(TouchPoint& p) const;
};

}  // namespace nuvix
