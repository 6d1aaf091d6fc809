#include "service/outputs/output_mapper.h"

namespace nuvix {

bool COutputMapper::Init(const HardwareDevConfig& config, const MapperFrameRecord& record) {
  (void)config;
  frame = record;
  ready = record.physicalWidth > 0 && record.physicalHeight > 0 && record.frameWidth > 0 &&
          record.frameHeight > 0;
  return ready;
}

// The mappings rewrite the points' mapped fields once the mapper's own code is in.
void COutputMapper::AssignAreas(FramePointBuffer&) {}
void COutputMapper::MapToShortcutSpace(FramePointBuffer&) {}
void COutputMapper::MapToSdkSpace(FramePointBuffer&) {}
void COutputMapper::MapToHidSpace(FramePointBuffer&) {}
void COutputMapper::MapToUnitSpace(FramePointBuffer&) {}
void COutputMapper::Clear() {
  frame = MapperFrameRecord{};
  ready = false;
}

}  // namespace nuvix
