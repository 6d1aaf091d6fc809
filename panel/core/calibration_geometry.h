#pragma once
// Calibration geometry: from touches measured in device units to the linear mappings the
// service applies (a centre and two half-axis vectors on the 0..0x7FFF scale). Screen y
// grows downward; angles are degrees counter-clockwise with y flipped.
#include <array>
#include <cstdint>

#include "common/hardware_dev_config.h"
#include "sdk/include/calibration_entry.h"

namespace nuvix {

// What the calibration window measured on one tile: the area's identity and rectangles as
// in its CalRect (the endpoints, Protocol and the touch values are not used), the ranges of
// the measuring touch and the four targets.
struct CalMeasurement : CalRect {
  int16_t xRange = 0;  // of the measuring touch
  int16_t yRange = 0;
  // Targets 0..3 at the tile's top-left, top-right, bottom-left, bottom-right quarter points.
  std::array<int16_t, 4> rawX{};
  std::array<int16_t, 4> rawY{};
};

// Two touched icons of a shortcut strip.
struct StripMeasurement {
  uint8_t AreaId = 0;
  uint8_t ButtonPos = 0;
  uint8_t ButtonRow = 0;
  uint8_t ButtonCol = 0;
  uint16_t width = 0;   // RectWidth, strip units
  uint16_t height = 0;  // RectHeight
  int16_t xRange = 0;
  int16_t yRange = 0;
  int16_t touchAx = 0, touchBx = 0, touchAy = 0, touchBy = 0;  // device units
  int16_t iconAx = 0, iconBx = 0, iconAy = 0, iconBy = 0;      // icon centres, strip units
};

struct DevicePoint {
  int32_t x = 0;
  int32_t y = 0;
};

// The six touch values in their field order.
struct TouchMapping {
  int16_t TouchCoordinateX = 0;
  int16_t TouchCoordinateY = 0;
  int16_t TouchHorCoordinateDx = 0;
  int16_t TouchHorCoordinateDy = 0;
  int16_t TouchVerCoordinateDx = 0;
  int16_t TouchVerCoordinateDy = 0;
  bool operator==(const TouchMapping&) const = default;
};

// The quadrilateral with corners top-left, top-right, bottom-right, bottom-left (device
// units; corners may lie outside the i16 range) as centre and half axes on the 0..0x7FFF
// scale. The ranges must not be 0.
TouchMapping QuadToMapping(int32_t xRange, int32_t yRange, DevicePoint p0, DevicePoint p1, DevicePoint p2,
                           DevicePoint p3);

// The tile's entry: identity and rectangles copied; the touch values from the corners that
// lie half a diagonal beyond the outer targets (0 unless both ranges are above 0).
CalibrationEntry MakeCalEntry(const CalMeasurement& m);

// Direction of (dx, -dy) in degrees, [0, 360).
double VectorAngle(int32_t dx, int32_t dy);
// The vector of that length at that angle (same convention), truncated toward zero.
DevicePoint RotateVector(int32_t length, double angle);

// The strip's mapping into its ButtonRect header from two touched icons; the six touch
// values stay 0 when the measurement is refused (see the conditions in the source).
// ButtonWidth, ButtonHeight and the cells are left as they are.
void ButtonStripMapping(const StripMeasurement& m, ButtonRect& header);

}  // namespace nuvix
