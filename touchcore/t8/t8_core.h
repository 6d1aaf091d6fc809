#pragma once
// CTouchCoreT8: the touch-core variant of core type 8, a near-copy of core types 1 and 2.
//
// It derives from the shared base of core types 1 and 2 (ScanLevelBase) and runs the shared stages
// with the core type 8 profile: the creation parsers of sections 2 and 3, the beam stage, the
// re-baseline and the frame step are its own; the configuration, track ageing, shadow
// extraction, candidate regions, point resolution and tracking are the shared ones, driven by
// the profile's switches and the thresholds this variant's Reset sets (the 5P match distance
// and the 20P gate among them). There are no scan levels, zone marks or ButtonZones, and the
// request that goes back with every frame stays a full scan.
#include <cstdint>

#include "touchcore/scan_frame.h"
#include "touchcore/shared/scan_level/scan_level_base.h"

namespace nuvix::t8 {

using scan_level::BeamStatus;
using scan_level::ScanLine;
using scan_level::Track;

extern const scan_level::ScanLevelProfile kT8Profile;

inline constexpr int kBoardEntryBytes = 6;
inline constexpr int kBeamRecordBytes = 22;
inline constexpr int kZoneRecordBytes = 32;
inline constexpr int kMaxZoneMaskCells = 128;
inline constexpr int kGeometryBodyMinBytes = 346;
inline constexpr uint32_t kRebaselineHoldAfter = 3000;

struct ZoneMaskCell {
  uint16_t countdown;
  uint8_t* columnMark;
  uint8_t* rowMark;
  const uint8_t* zoneRecord;  // 32 bytes inside the geometry body
};

class CTouchCoreT8 : public scan_level::ScanLevelBase {
 public:
  static uint32_t Create(CoreHandle* handle, uint8_t* arenaBlock, uint32_t arenaSize);
  static uint32_t Configure(CoreHandle* handle);
  static uint32_t FrameStep(CoreHandle* handle);
  uint32_t Reset();
  static void InitInputFrames(CoreHandle* handle);
  void Rebaseline();

  [[nodiscard]] CoreResult ParseBoardTables(CoreHandle* handle, const uint8_t* section, int32_t length);
  [[nodiscard]] CoreResult ParseGeometryHeader(const uint8_t* header, int32_t length);
  [[nodiscard]] CoreResult ParseGeometryBody(const uint8_t* body, int32_t length);
  [[nodiscard]] CoreResult ParseScanLines(const uint8_t* table, int32_t length);
  // The handle blocks, carved behind the input frames.
  [[nodiscard]] CoreResult CarveHandleBlocks();

  // Beam stage: 106, or 107 when most of the frame's beams were dark.
  uint32_t UpdateBeamStatus();

  // Board entries and beam records of section 2, checked and kept in place.
  const uint8_t* boardEntries = nullptr;
  uint8_t boardCount = 0;
  const uint8_t* beamRecords = nullptr;

  // Request handed back with every frame and what the frame reports it scanned.
  uint8_t requestByte = 255;
  uint32_t requestWords[4] = {kFullScanWord, kFullScanWord, kFullScanWord, kFullScanWord};
  uint8_t scannedByte = 255;
  uint32_t scannedWords[4] = {kFullScanWord, kFullScanWord, kFullScanWord, kFullScanWord};
  uint16_t holds[2] = {5000, 5000};
  uint8_t outgoingMode = 255;  // set by point resolution

  // Distances of Reset beyond the shared ones.
  uint32_t minAreaMargin = 0;
  uint32_t maxAreaMargin = 0xFFFFFFFFu;
  int16_t fifteenP = 0;
  int16_t settlingDistance = 0;  // P/2
  int16_t filterNear = 0;        // 3P/2
  int32_t fifteenPerU = 0;       // 15P/U

  ZoneMaskCell* zoneMaskCells = nullptr;
  uint16_t zoneMaskCount = 0;
  uint8_t* zoneMaskMarks = nullptr;

  uint8_t* scratchRecord = nullptr;  // 64 bytes
  uint8_t* handleBlocks = nullptr;   // blockCount x 64 bytes
  uint16_t handleBlockCount = 0;
};

}  // namespace nuvix::t8

namespace nuvix {
using t8::CTouchCoreT8;
}  // namespace nuvix
