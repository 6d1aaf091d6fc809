#pragma once
// TouchZones: the mapping areas a variant builds from the valid CalRect entries of its
// DeviceConfigBlock (and from ButtonRect pages), and the mapping of a device point into one.
#include <cstdint>

#include "common/config_fields.h"
#include "touchcore/hardware_data.h"
#include "touchcore/shared/config_records.h"

namespace nuvix {

// Offsets inside a 60-byte CalRect entry, from its field table.
namespace calrect {
inline constexpr int kBytes = int(kCalRectSize);
inline constexpr int kRotate = int(CalRectOffset("MonitorRotate"));
// MonitorVirtualX, Y, Width, Height (i32).
inline constexpr int kMonitorX = int(CalRectOffset("MonitorVirtualX"));
inline constexpr int kMonitorY = int(CalRectOffset("MonitorVirtualY"));
inline constexpr int kMonitorWidth = int(CalRectOffset("MonitorVirtualWidth"));
inline constexpr int kMonitorHeight = int(CalRectOffset("MonitorVirtualHeight"));
// VirtualCoordinateX, Y, Width, Height (i32).
inline constexpr int kVirtualX = int(CalRectOffset("VirtualCoordrdinateX"));
inline constexpr int kVirtualY = int(CalRectOffset("VirtualCoordrdinateY"));
inline constexpr int kVirtualWidth = int(CalRectOffset("VirtualCoordinateWidth"));
inline constexpr int kVirtualHeight = int(CalRectOffset("VirtualCoordinateHeight"));
// Left, right, top, bottom stretch (i8).
inline constexpr int kStretchLeft = int(CalRectOffset("StretchLeft"));
inline constexpr int kStretchRight = int(CalRectOffset("StretchRight"));
inline constexpr int kStretchTop = int(CalRectOffset("StretchTop"));
inline constexpr int kStretchBottom = int(CalRectOffset("StretchBottom"));
// The six axis words, which ReadAxes takes in table order.
inline constexpr int kTouchX = int(CalRectOffset("TouchCoordinateX"));
static_assert(CalRectOffset("TouchVerCoordinateDy") == size_t(kTouchX) + 10);
}  // namespace calrect

// Offsets inside a ButtonRect page's 24-byte header, from its field table.
namespace buttonrect {
inline constexpr int kButtonWidth = int(ButtonRectOffset("ButtonWidth"));
inline constexpr int kButtonHeight = int(ButtonRectOffset("ButtonHeight"));
inline constexpr int kRectWidth = int(ButtonRectOffset("RectWidth"));
inline constexpr int kRectHeight = int(ButtonRectOffset("RectHeight"));
// The six axis words, in the order ReadAxes takes them.
inline constexpr int kTouchX = int(ButtonRectOffset("TouchCoordinateX"));
static_assert(ButtonRectOffset("TouchVerCoordinateDy") == size_t(kTouchX) + 10);
}  // namespace buttonrect

// The six axis words of a CalRect entry or a ButtonRect page: origin, horizontal vector,
// vertical vector (frame units 0..0x7FFF).
struct AxisInput {
  int16_t x, y, hdx, hdy, vdx, vdy;
};
AxisInput ReadAxes(const uint8_t* six);

// What a variant's zones are scaled by: its touch area, the distance taken off both axis
// lengths for the zone margins, its pitch, and the coefficient minimum of its entries.
struct ZoneFrame {
  int16_t originX = 0, originY = 0, width = 0, height = 0;
  int16_t marginDistance = 0;
  uint8_t beamPitch = 0;
  uint8_t pitchTenthsMm = 0;
  uint16_t coefficientMin = 0xFFFF;
};

// The zone frame of a core's geometry header: its touch area and pitches, with the core's margin
// distance and coefficient minimum.
inline ZoneFrame ZoneFrameFrom(const GeometryHeader& g, int16_t marginDistance,
                               uint16_t coefficientMin = 0xFFFF) {
  ZoneFrame f;
  f.originX = g.originX;
  f.originY = g.originY;
  f.width = g.width;
  f.height = g.height;
  f.marginDistance = marginDistance;
  f.beamPitch = g.beamPitch;
  f.pitchTenthsMm = g.pitchTenthsMm;
  f.coefficientMin = coefficientMin;
  return f;
}

// Scales the axes into device units: the zone's start points, vectors, signed lengths,
// halves and margins.
void ScaleZoneAxes(TouchZone& zone, const ZoneFrame& frame, AxisInput axes);
// False when either axis scales to a length whose half is 0 on this touch area.
bool AxesUsable(const ZoneFrame& frame, AxisInput axes);

// A CalRect entry's own checks: rotation 0..3 and monitor and virtual width and height of at
// least 50.
bool CalRectSizesValid(const uint8_t* calRect);
// A ButtonRect page header's own checks: a button width and height above 49 and a rectangle at
// least as wide and high as the button.
bool ButtonPageSizesValid(const uint8_t* page);
// An entry a zone can be built from on `frame`: its own checks, neither axis zero, and both
// axes usable (an axis whose half scales to 0 would be divided by in the mapping).
bool CalRectUsable(const uint8_t* calRect, const ZoneFrame& frame);

// 8191 over the largest magnitude among the entry's monitor and virtual words and their
// pairwise sums; at least 1.
uint16_t CoefficientScale(const uint8_t* calRect);

// TouchZone of a valid CalRect entry (frame.coefficientMin already known).
void BuildTouchZone(TouchZone& zone, const uint8_t* calRect, const ZoneFrame& frame);

// Maps a device point into a zone's axes: writes the zone's mapped u, v and its distance
// beyond the margins. A zone whose axes have no length is never near (distance INT32_MAX).
void MapPointToZone(int32_t x, int32_t y, TouchZone& zone);

}  // namespace nuvix
