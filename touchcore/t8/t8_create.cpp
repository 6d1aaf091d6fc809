// Creation, configuration and re-baseline of core type 8.
#include <algorithm>
#include <new>
#include <span>

#include "common/le_bytes.h"
#include "touchcore/hardware_data.h"
#include "touchcore/shared/create_variant.h"
#include "touchcore/shared/entry_ops.h"
#include "touchcore/shared/input_frames.h"
#include "touchcore/shared/scan_level/config.h"
#include "touchcore/t8/t8_core.h"

namespace nuvix::t8 {

// Turns the layout sections handed over at creation into the tables, carved buffers and distances
// that core type 8 runs on. Create passes a table of steps to the shared creation code: the board
// section gives the beam count, the geometry header gives the zone grid, and the geometry body is
// then read against that grid. The parsers check their input and mostly keep pointers into it
// instead of copies, so the sections must outlive the core. Reset derives the distances from the
// beam pitch, and Rebaseline puts requests, holds and countdowns back to their starting values,
// both at the start and when the beam stage calls for it.
const scan_level::ScanLevelProfile kT8Profile{
    .refuseLongLines = false,
    .calRectNeedsAxes = false,
    .readButtonPages = false,
    .countNormalPieces = true,
    .weakBeamLimit = 83,
    .ownUnpairedTest = true,
    .undoubledPartnerLimit = true,
    .partnerForStrongRegions = true,
    .lonePointsAnywhere = true,
    .dropPiecesOfTrackedPairs = false,
    .keepOnlyPairsOfBothRegions = false,
    .gateAroundPrediction = true,
    .widerGateBesideLift = true,
    .holderYieldsByThird = true,
    .reclaimWithinTwiceNearest = true,
    .stealFromAnyUnconfirmed = true,
    .adoptWithinFullGate = true,
    .adoptWithinTwiceReach = false,
    .coastQuarterWay = true,
    .endAfterThirdMiss = true,
    .confirmWithoutPairRule = true,
    .shortFilterHold = true,
    .trailStartsAsPair = true,
};

using enum CoreResult;

uint32_t CTouchCoreT8::Create(CoreHandle* handle, uint8_t* arenaBlock, uint32_t arenaSize) {
  static constexpr CreateSteps<CTouchCoreT8> kSteps{
      .trackRecordSize = uint32_t(scan_level::kTrackRecordSize),
      .leadRecords =
          [](CTouchCoreT8& c) {
            c.profile = &kT8Profile;
            c.scratchRecord = static_cast<uint8_t*>(c.arena->CarveKept(64));
            return c.scratchRecord ? kOk : kArenaFull;
          },
      .stripContext = &CTouchCoreT8::geometry,
      .boards = ParseSection2Bytes<CTouchCoreT8, &CTouchCoreT8::ParseBoardTables>,
      // The header's own checks come before the body's.
      .header = ParseBytes<CTouchCoreT8, &CTouchCoreT8::ParseGeometryHeader>,
      .body = ParseBodyBytes<CTouchCoreT8, &CTouchCoreT8::ParseGeometryBody>,
      .lines = ParseBytes<CTouchCoreT8, &CTouchCoreT8::ParseScanLines>,
      .inputCapacity = &CTouchCoreT8::inputCapacity,
      .afterInputs = [](CTouchCoreT8& c) { return c.CarveHandleBlocks(); },
      .configure = &CTouchCoreT8::Configure,
      .afterFailedConfigure = AfterFailedConfigureEntry<CTouchCoreT8>,
      // Also after an arena that ran out in Configure: the input frames and the request words
      // that go back to the frame are never left as the arena held them.
      .ready = &CTouchCoreT8::InitInputFrames,
  };
  return CreateVariant(handle, arenaBlock, arenaSize, kSteps);
}

// The beam count goes to zero first and is set again only after the last check, so a rejected
// section leaves a core with no beams. The three header bytes reach the handle before the tables
// are checked and stay there on failure.
CoreResult CTouchCoreT8::ParseBoardTables(CoreHandle* h, const uint8_t* s, int32_t length) {
  beamCount = 0;
  if (!s || length < 4) return kBadLayout;
  for (int i = 1; i < 4; ++i) h->boardHeader[i] = s[i];
  const int boards = s[3];
  // Four header bytes, then 6 bytes a board: with 2 boards the beam records start at 16, and 100
  // beams need 16 + 2200 + 22 = 2238 bytes with the closing record.
  const int64_t recordsFrom = int64_t(kBoardEntryBytes) * boards + 4;
  if (length < recordsFrom) return kBadLayout;
  uint32_t total = 0;
  for (int i = 0; i < boards; ++i) {
    const uint8_t* e = s + 4 + kBoardEntryBytes * i;
    if (e[0] > 8 || e[2] > 32 || e[3] > 32) return kBadLayout;
    total += LoadU16(e + 4);
  }
  // Beam indexes of the scan-line table are 14 bits wide.
  if (total > scan_level::kEntryIndexMask + 1u) return kBadLayout;
  // N records, then the closing record.
  if (int64_t(length) < int64_t(kBeamRecordBytes) * total + recordsFrom + kBeamRecordBytes) return kBadLayout;
  const uint8_t* records = s + recordsFrom;
  for (uint32_t k = 0; k < total; ++k) {
    const uint8_t* r = records + int64_t(kBeamRecordBytes) * k;
    // Byte 5 of a record is an index into the board entries, so it must stay below their count.
    if (r[5] >= boards) return kBadLayout;
    // Two leading 0xFFFF words are reserved for the closing record; finding them earlier means the
    // boards' beam counts do not fit the table.
    if (LoadU16(r) == 0xFFFF && LoadU16(r + 2) == 0xFFFF) return kBadLayout;
  }
  const uint8_t* closing = records + int64_t(kBeamRecordBytes) * total;
  if (LoadU16(closing) != 0xFFFF || LoadU16(closing + 2) != 0xFFFF) return kBadLayout;
  boardEntries = s + 4;
  boardCount = uint8_t(boards);
  beamRecords = records;
  h->boards = const_cast<uint8_t*>(boardEntries);
  beamCount = uint16_t(total);
  return kOk;
}

CoreResult CTouchCoreT8::ParseGeometryHeader(const uint8_t* h, int32_t length) {
  if (!h || length < int32_t(kGeometryHeaderMinBytes)) return kBadLayout;
  scan_level::CopyGeometryHeader(*this,
                                 nuvix::ParseGeometryHeader(std::span<const uint8_t>(h, size_t(length))));
  return kOk;
}

// Needs the zone grid from the geometry header, so that has to be parsed first. A grid with no
// columns or no rows is valid and leaves the core without mask cells.
CoreResult CTouchCoreT8::ParseGeometryBody(const uint8_t* body, int32_t n) {
  if (!body || n < kGeometryBodyMinBytes) return kBadLayout;
  if (LoadU16(body) != 0xB0B0) return kBadMarker;
  cosineTable = body + 2;
  angleTable = body + 94;
  zoneMaskCells = nullptr;
  zoneMaskCount = 0;
  zoneMaskMarks = nullptr;
  const int columns = header.zoneColumns, rows = header.zoneRows;
  const int k = columns * rows;
  if (k == 0) return kOk;
  if (k > kMaxZoneMaskCells || n < kGeometryBodyMinBytes + kZoneRecordBytes * k) return kBadLayout;
  void* mem = arena->CarveKept(sizeof(ZoneMaskCell) * size_t(k));
  if (!mem) return kArenaFull;
  auto* cells = static_cast<ZoneMaskCell*>(mem);
  // One mark byte for each row and each column, rounded up to a multiple of 4: 4 columns and 3
  // rows take 8 bytes.
  const size_t markBytes = (size_t(columns + rows) + 3) & ~size_t(3);
  auto* marks = static_cast<uint8_t*>(arena->CarveKept(markBytes));
  if (!marks) return kArenaFull;
  std::fill(marks, marks + markBytes, 0);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const int i = r * columns + c;
      // Row marks come first, column marks behind them, and cells of one row or column share its
      // mark. With 4 columns and 3 rows, row 1 column 2 is cell 6, with row mark 1, column mark 5
      // and its record at 346 + 192 = 538.
      new (&cells[i])
          ZoneMaskCell{0, marks + rows + c, marks + r, body + kGeometryBodyMinBytes + kZoneRecordBytes * i};
    }
  }
  // Set only once both carves have succeeded, so the count never covers cells that have no marks.
  zoneMaskCells = cells;
  zoneMaskCount = uint16_t(k);
  zoneMaskMarks = marks;
  return kOk;
}

CoreResult CTouchCoreT8::ParseScanLines(const uint8_t* table, int32_t length) {
  return scan_level::ParseScanLineTable(*this, table, length, nullptr);
}

CoreResult CTouchCoreT8::CarveHandleBlocks() {
  // One block for every 60 beams or part of them, plus one: 60 beams give 2 blocks, 61 give 3. The
  // beam count must be final by now.
  handleBlockCount = uint16_t((beamCount + 59) / 60 + 1);
  handleBlocks = static_cast<uint8_t*>(arena->CarveKept(64 * size_t(handleBlockCount)));
  if (!handleBlocks) return kArenaFull;
  std::fill(handleBlocks, handleBlocks + 64 * size_t(handleBlockCount), uint8_t(0));
  return kOk;
}

uint32_t CTouchCoreT8::Reset() {
  // Has to run first, because the assignments below replace some of the shared thresholds with
  // this variant's own.
  scan_level::ResetThresholds(*this);
  const int P = header.beamPitch, U = header.pitchTenthsMm ? header.pitchTenthsMm : 1;
  minAreaMargin = 0;
  maxAreaMargin = 0xFFFFFFFFu;
  matchDistance = int16_t(5 * P);
  gateDistance = int16_t(20 * P);
  fifteenP = int16_t(15 * P);
  // Whole-number division drops the half: a pitch of 5 gives 2 here and 7 for the 3P/2 distance.
  settlingDistance = int16_t(P / 2);
  filterNear = int16_t(3 * P / 2);
  fifteenPerU = 15 * P / U;
  // No scan levels: the scanned level stays at the full scan.
  levelSwitching = 0;
  scannedLevel = kScanLevelMask;
  return 0xFFFF;
}

uint32_t CTouchCoreT8::Configure(CoreHandle* h) {
  const auto open = BeginConfigure<CTouchCoreT8>(h);
  if (open.Failed()) return ResultWord(open.result);
  return ResultWord(scan_level::ConfigureFromBlock(*open.core, open.view, open.units, nullptr));
}

void CTouchCoreT8::InitInputFrames(CoreHandle* h) {
  auto* core = CoreOf<CTouchCoreT8>(h);
  if (!core) return;
  scan_level::StartInputFrames(*core, h);
  core->Rebaseline();
}

void CTouchCoreT8::Rebaseline() {
  scan_level::RebaselineBeamsAndTracks(*this);
  requestByte = scannedByte = 255;
  for (int i = 0; i < 4; ++i) requestWords[i] = scannedWords[i] = kFullScanWord;
  holds[0] = holds[1] = 5000;
  // With no mask cells the count is zero and the null cell pointer is not touched.
  for (uint16_t i = 0; i < zoneMaskCount; ++i) zoneMaskCells[i].countdown = 0;
}

}  // namespace nuvix::t8
