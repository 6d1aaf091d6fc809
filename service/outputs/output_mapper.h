#pragma once
// The coordinate mapper: assigns points to the touch areas and rewrites their mapped fields
// in place into the space of each output, before that output sees the buffer.
#include <cstdint>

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

// Per-device coordinate mapper, owned by the output thread for the life of its loop.
struct COutputMapper {
  MapperFrameRecord frame;
  bool ready = false;

  // False on a size that is not positive.
  bool Init(const HardwareDevConfig& config, const MapperFrameRecord& record);
  void AssignAreas(FramePointBuffer& buffer);
  void MapToShortcutSpace(FramePointBuffer& buffer);
  void MapToSdkSpace(FramePointBuffer& buffer);
  void MapToHidSpace(FramePointBuffer& buffer);
  void MapToUnitSpace(FramePointBuffer& buffer);
  void Clear();
};

}  // namespace nuvix
