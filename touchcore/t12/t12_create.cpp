// Creation of core types 1 and 2: the object, its fixed records, the three section parsers,
// the input frames and the re-baseline.
#include <algorithm>
#include <new>
#include <span>

#include "common/le_bytes.h"
#include "touchcore/hardware_data.h"
#include "touchcore/scan_frame.h"
#include "touchcore/shared/create_variant.h"
#include "touchcore/shared/entry_ops.h"
#include "touchcore/shared/kept_array.h"
#include "touchcore/shared/scan_level/point_pairs.h"
#include "touchcore/t12/t12_core.h"

namespace nuvix::t12 {

using scan_level::kTrackRecordSize;

// Brings a core object of these two types to the point where frames can arrive. A constant table
// fixes the behaviour switches, and Create hands a list of steps to the shared creation code,
// which reaches the section parsers and InitInputFrames through it. The geometry parser lays out
// the scan zones and their marks in the arena, and MarkZones later fills those marks. Rebaseline
// puts levels, zones and hold times back to a full scan and is also the last act of
// InitInputFrames.
const scan_level::ScanLevelProfile kT12Profile{
    .refuseLongLines = true,
    .calRectNeedsAxes = true,
    .readButtonPages = true,
    .countNormalPieces = false,
    .weakBeamLimit = 55,
    .ownUnpairedTest = false,
    .undoubledPartnerLimit = false,
    .partnerForStrongRegions = false,
    .lonePointsAnywhere = false,
    .dropPiecesOfTrackedPairs = true,
    .keepOnlyPairsOfBothRegions = true,
    .gateAroundPrediction = false,
    .widerGateBesideLift = false,
    .holderYieldsByThird = false,
    .reclaimWithinTwiceNearest = false,
    .stealFromAnyUnconfirmed = false,
    .adoptWithinFullGate = false,
    .adoptWithinTwiceReach = true,
    .coastQuarterWay = false,
    .endAfterThirdMiss = false,
    .confirmWithoutPairRule = false,
    .shortFilterHold = false,
    .trailStartsAsPair = false,
};

namespace {

using enum CoreResult;

}  // namespace

CTouchCoreT12::CTouchCoreT12() {
  profile = &kT12Profile;
  // A lambda without captures lets the shared base reach this variant's chooser through a plain
  // hook. The cast holds because the constructor sets the hook on its own object.
  chooseScanLevel = [](ScanLevelBase& core) { ChooseScanLevel(static_cast<CTouchCoreT12&>(core)); };
}

uint32_t CTouchCoreT12::Create(CoreHandle* handle, uint8_t* arenaBlock, uint32_t arenaSize) {
  static constexpr CreateSteps<CTouchCoreT12> kSteps{
      .trackRecordSize = uint32_t(kTrackRecordSize),
      .stripContext = &CTouchCoreT12::geometry,
      .boards = ParseSection2Bytes<CTouchCoreT12, &CTouchCoreT12::ParseBoardTables>,
      // The header's own checks (size, zone cells, their carve) come before the body's.
      .header = ParseBytes<CTouchCoreT12, &CTouchCoreT12::ParseGeometryHeader>,
      .body =
          [](CTouchCoreT12& c, const GeometrySection& geo) {
            c.cosineTable = geo.cosineTable;
            c.angleTable = geo.angleTable;
            return kOk;
          },
      .lines = ParseBytes<CTouchCoreT12, &CTouchCoreT12::ParseScanLines>,
      .inputCapacity = &CTouchCoreT12::inputCapacity,
      .configure = &CTouchCoreT12::Configure,
      .afterFailedConfigure = AfterFailedConfigureEntry<CTouchCoreT12>,
      .ready = &CTouchCoreT12::InitInputFrames,
  };
  return CreateVariant(handle, arenaBlock, arenaSize, kSteps);
}

CoreResult CTouchCoreT12::ParseBoardTables(CoreHandle* h, const uint8_t* s, int32_t length) {
  return ParseScanBoardTable(h, arena, s, length, &beamCount);
}

// Fills the header, then cuts the frame into zone cells. The grid and mark pointers stay null
// until both arrays are complete, so a failed carve leaves no half-built grid behind.
CoreResult CTouchCoreT12::ParseGeometryHeader(const uint8_t* h, int32_t length) {
  // A negative length fails here too, before the cast to size_t would make it huge.
  if (!h || length < int32_t(kGeometryHeaderMinBytes)) return kBadLayout;
  CopyGeometryHeader(*this, nuvix::ParseGeometryHeader(std::span<const uint8_t>(h, size_t(length))));
  const int columns = header.zoneColumns, rows = header.zoneRows;
  if (columns * rows > kMaxZoneCellsT127) return kBadLayout;
  zoneGrid = zoneGridEnd = nullptr;
  zoneMarks = zoneMarksEnd = nullptr;
  // A layout without zones is valid: the null grid makes MarkZones return at once. Leaving here
  // also keeps the divisions below from dividing by zero.
  if (columns == 0 || rows == 0) return kOk;

  ZoneCell* cells = CarveKeptArray<ZoneCell>(arena, size_t(columns * rows));
  if (!cells) return kArenaFull;
  // One byte for each row, then one for each column, rounded up to a multiple of 4: 4 columns and
  // 5 rows need 9 bytes and get 12.
  const size_t markBytes = (size_t(columns + rows) + 3) & ~size_t(3);
  auto* marks = static_cast<uint8_t*>(arena->CarveKept(markBytes));
  if (!marks) return kArenaFull;
  std::fill(marks, marks + markBytes, 0);
  const int cellW = header.width / columns, cellH = header.height / rows;
  const int widen = 10 * header.beamPitch;
  // Bit 0 is left out; the cells take bits 1, 2, 3 and so on, row by row.
  uint32_t bit = 2;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      ZoneCell& z = cells[r * columns + c];
      const int left = header.originX + c * cellW;
      // The last column takes what the integer division left over: a width of 1000 in 3 columns
      // gives 333, 333 and 334.
      const int right = c == columns - 1 ? header.originX + header.width : left + cellW;
      const int top = header.originY + r * cellH;
      const int bottom = r == rows - 1 ? header.originY + header.height : top + cellH;
      z.zoneBit = bit;
      bit <<= 1;
      z.rowMark = marks + r;
      z.columnMark = marks + rows + c;
      z.countdown = 0;
      // Widened neighbours overlap, so a Shadow or Track near a border belongs to both cells.
      z.left = int16_t(left - widen);
      z.top = int16_t(top - widen);
      z.right = int16_t(right + widen);
      z.bottom = int16_t(bottom + widen);
    }
  }
  zoneGrid = cells;
  zoneGridEnd = cells + columns * rows;
  zoneMarks = marks;
  zoneMarksEnd = marks + markBytes;
  return kOk;
}

CoreResult CTouchCoreT12::ParseScanLines(const uint8_t* table, int32_t length) {
  return ParseScanLineTable(*this, table, length, &highestLevel);
}

void CTouchCoreT12::InitInputFrames(CoreHandle* h) {
  auto* core = CoreOf<CTouchCoreT12>(h);
  if (!core) return;
  // The request word that goes out with the first frames is the full-scan word of a
  // re-baseline, never whatever the object held.
  core->scanModeWord = kFullScanWord;
  StartInputFrames(*core, h);
  core->Rebaseline();
}

uint32_t CTouchCoreT12::Rebaseline() {
  RebaselineBeamsAndTracks(*this);
  requestedLevel = scannedLevel = kScanLevelMask;
  zoneRequest = scannedZones = scanModeWord = kFullScanWord;
  // With level switching on and a frame interval of 5, ChooseScanLevel leaves the level alone for
  // 300 frames.
  levelHold = zoneHold = 1500;
  for (ZoneCell* z = zoneGrid; z && z != zoneGridEnd; ++z) z->countdown = 0;
  return 0;
}

}  // namespace nuvix::t12
