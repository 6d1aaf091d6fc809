#pragma once
// Configuration records that every core variant builds the same way from its
// DeviceConfigBlock: the TouchZone of a calibration entry and the TouchRectArea of a touch
// rectangle.
#include <cstdint>

namespace nuvix {

struct TouchZone {
  int32_t mappedU, mappedV, beyond;  // written by MapPointToZone
  int32_t centreU, centreV;
  int32_t leftReach, rightReach, bottomReach, topReach;
  int32_t monitorX, monitorY, monitorWidth, monitorHeight;
  uint8_t rotate;
  int16_t hStartX, hStartY, hVecX, hVecY;
  int16_t vStartX, vStartY, vVecX, vVecY;
  int16_t hLength, vLength;
  int16_t hHalf, vHalf;
  int16_t hMargin, vMargin;
  TouchZone* next;
};

struct TouchRectArea {
  int16_t left, right, top, bottom;
  uint8_t index;
  uint8_t maxContacts;
  uint8_t liveCount;
  uint32_t zero;
  TouchRectArea* next;
};

}  // namespace nuvix
