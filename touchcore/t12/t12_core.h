#pragma once
// CTouchCoreT12: the touch-core variant of core types 1 and 2, on the scan-level core base
// (ScanLevelBase) with the scan-level and zone state of these two core types.
#include <cstdint>

#include "touchcore/scan_frame.h"
#include "touchcore/shared/scan_level/scan_level_base.h"

namespace nuvix::t12 {

using scan_level::ScanLevelBase;
using scan_level::ScanLine;
using scan_level::Track;
using scan_level::ZoneCell;

// The behaviour switches of core types 1 and 2.
extern const scan_level::ScanLevelProfile kT12Profile;

class CTouchCoreT12 : public ScanLevelBase {
 public:
  CTouchCoreT12();

  // Entry points (results: CoreResult in the low byte).
  static uint32_t Create(CoreHandle* handle, uint8_t* arenaBlock, uint32_t arenaSize);
  static uint32_t Configure(CoreHandle* handle);
  static uint32_t FrameStep(CoreHandle* handle);
  uint32_t Reset();
  static void InitInputFrames(CoreHandle* handle);
  uint32_t Rebaseline();

  // Creation parsers.
  [[nodiscard]] CoreResult ParseBoardTables(CoreHandle* handle, const uint8_t* section, int32_t length);
  [[nodiscard]] CoreResult ParseGeometryHeader(const uint8_t* header, int32_t length);
  [[nodiscard]] CoreResult ParseScanLines(const uint8_t* table, int32_t length);

  // Frame stages of this variant beside the shared ones.
  void UpdateBeamStatus();
  void MarkZones();
  void ScanModeRequest();
  void RequestLevelAndZones();

  // Scan level and zone state.
  uint16_t levelHold = 1500;
  uint16_t zoneHold = 1500;
  uint32_t highestLevel = 0;
  uint32_t requestedLevel = kScanLevelMask;
  uint32_t zoneRequest = kFullScanWord;
  uint32_t scanModeWord = kFullScanWord;
  // Milliseconds until a request lights every zone again while requests name some zones only.
  uint16_t wholeFrameWait = 0;
  uint8_t* zoneMarks = nullptr;
  uint8_t* zoneMarksEnd = nullptr;
  ZoneCell* zoneGrid = nullptr;
  ZoneCell* zoneGridEnd = nullptr;
};

// The scan level of the next frame, from the point list (end of point resolution).
void ChooseScanLevel(CTouchCoreT12& c);
// The zone bits of the next scan request, from the Tracks inside each zone cell.
uint32_t BuildZoneRequest(CTouchCoreT12& core);

}  // namespace nuvix::t12

namespace nuvix {
using t12::CTouchCoreT12;
}  // namespace nuvix
