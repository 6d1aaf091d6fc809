#ifndef NUVIX_SDK_CALIBRATION_ENTRY_H
#define NUVIX_SDK_CALIBRATION_ENTRY_H
/* One calibration entry of the client library: how one display tile maps onto the touch
 * frame. The wire form is 51 packed bytes; in memory the record has natural alignment
 * (52 bytes, one pad byte after monitorRotate). */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CalibrationEntry {
  uint8_t touchRectId;
  uint8_t monitorId;
  uint8_t monitorRotate;   /* 0 to 3 */
  int32_t monitorVirtualX; /* the display's rectangle on the virtual desktop */
  int32_t monitorVirtualY;
  int32_t monitorVirtualWidth;
  int32_t monitorVirtualHeight;
  int32_t virtualCoordinateX; /* the tile's rectangle on the virtual desktop */
  int32_t virtualCoordinateY;
  int32_t virtualCoordinateWidth;
  int32_t virtualCoordinateHeight;
  int8_t stretchLeft;
  int8_t stretchRight;
  int8_t stretchTop;
  int8_t stretchBottom;
  int16_t touchCoordinateX; /* tile centre on the 0..0x7FFF frame scale */
  int16_t touchCoordinateY;
  int16_t touchHorCoordinateDx; /* half of the horizontal axis */
  int16_t touchHorCoordinateDy;
  int16_t touchVerCoordinateDx; /* half of the vertical axis */
  int16_t touchVerCoordinateDy;
} CalibrationEntry;

#ifdef __cplusplus
}  // extern "C"
static_assert(sizeof(CalibrationEntry) == 52, "natural alignment of the 51 wire bytes");
#endif

#endif
