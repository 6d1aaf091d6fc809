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
#include "touchcore/shared/input_frames.h"
#include "touchcore/shared/kept_array.h"
#include "touchcore/shared/line_words.h"
#include "touchcore/shared/point_pairs.h"
#include "touchcore/shared/strip_words.h"
#include "touchcore/t12/t12_core.h"

namespace nuvix::t12 {

const T12Profile kT12Profile{
    .refuseLongLines = true,
    .calRectNeedsAxes = true,
    .readButtonPages = true,
    .countNormalPieces = false,
    .weakBeamLimit = 55,
    .ownUnpairedTest = false,
    .undoubledPartnerLimit = false,
    .partnerForStrongRegions = false,
    .lonePointsAnywhere = false,
    .gateAroundPrediction = false,
    .widerGateBesideLift = false,
    .holderYieldsByThird = false,
    .reclaimWithinTwiceNearest = false,
    .stealFromAnyUnconfirmed = false,
    .adoptWithinFullGate = false,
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
  chooseScanLevel = [](T12Base& core) { ChooseScanLevel(static_cast<CTouchCoreT12&>(core)); };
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

void CopyGeometryHeader(T12Base& c, const uint8_t* h) {
  c.pitchTenthsMm = h[0];
  c.beamPitch = h[1];
  c.beamWidth = h[2];
  static constexpr int kGeoOffsets[8] = {8, 10, 4, 6, 16, 18, 12, 14};
  for (int i = 0; i < 8; ++i) c.geo[i] = LoadI16(h + kGeoOffsets[i]);
  c.originX = LoadI16(h + 20);
  c.originY = LoadI16(h + 22);
  c.width = LoadI16(h + 24);
  c.height = LoadI16(h + 26);
  c.areaTop = c.originY;
  c.areaBottom = int16_t(c.originY + c.height);
  c.areaLeft = c.originX;
  c.areaRight = int16_t(c.originX + c.width);
  c.zoneColumns = h[28];
  c.zoneRows = h[29];
  const int p10 = 10 * c.beamPitch;
  c.narrowTop = int16_t(c.geo[4] + p10);
  c.narrowBottom = int16_t(c.geo[5] - p10);
  c.narrowLeft = int16_t(c.geo[6] + p10);
  c.narrowRight = int16_t(c.geo[7] - p10);
}

CoreResult CTouchCoreT12::ParseGeometryHeader(const uint8_t* h, int32_t length) {
  if (!h || length < int32_t(kGeometryHeaderMinBytes)) return kBadLayout;
  CopyGeometryHeader(*this, h);
  const int columns = zoneColumns, rows = zoneRows;
  if (columns * rows > kMaxZoneCellsT127) return kBadLayout;
  zoneGrid = zoneGridEnd = nullptr;
  zoneMarks = zoneMarksEnd = nullptr;
  if (columns == 0 || rows == 0) return kOk;

  ZoneCell* cells = CarveKeptArray<ZoneCell>(arena, size_t(columns * rows));
  if (!cells) return kArenaFull;
  const size_t markBytes = (size_t(columns + rows) + 3) & ~size_t(3);
  auto* marks = static_cast<uint8_t*>(arena->CarveKept(markBytes));
  if (!marks) return kArenaFull;
  std::fill(marks, marks + markBytes, 0);
  const int cellW = width / columns, cellH = height / rows;
  const int widen = 10 * beamPitch;
  uint32_t bit = 2;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      ZoneCell& z = cells[r * columns + c];
      const int left = originX + c * cellW;
      const int right = c == columns - 1 ? originX + width : left + cellW;
      const int top = originY + r * cellH;
      const int bottom = r == rows - 1 ? originY + height : top + cellH;
      z.zoneBit = bit;
      bit <<= 1;
      z.rowMark = marks + r;
      z.columnMark = marks + rows + c;
      z.countdown = 0;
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

CoreResult ParseScanLineTable(T12Base& core, const uint8_t* t, int32_t length, uint32_t* highestLevel) {
  if (!t || length < 4 || LoadU16(t) != core.beamCount) return kBadLayout;
  BeamStatus* status = CarveKeptArray<BeamStatus>(core.arena, core.beamCount);
  if (!status) return kArenaFull;
  std::fill(status, status + core.beamCount, beam::kNoLine);
  core.beamStatus = status;
  core.dipMarks = CarveKeptArray<uint8_t>(core.arena, core.beamCount);
  if (!core.dipMarks) return kArenaFull;
  core.beamStatusLast = core.beamCount ? status + core.beamCount - 1 : status;
  core.scanLines[0] = core.scanLines[1] = nullptr;

  const int counts[2] = {t[2], t[3]};
  int32_t off = 4;
  uint16_t longest = 0;
  bool anySplit = false;
  if (highestLevel) *highestLevel = 0;
  for (int group = 0; group < 2; ++group) {
    ScanLine** tail = &core.scanLines[group];
    for (int n = 0; n < counts[group]; ++n) {
      if (length - off < 12) return kBadLayout;
      const uint8_t* head = t + off;
      const uint8_t kind = head[0];
      if ((kind & 0x80) && core.profile->refuseLongLines) return kBadLayout;
      if (LoadU16(head + 8) != kLineOpen) return kBadLayout;
      const uint8_t* entries = head + 10;
      if (LoadU16(entries) == kLineEnd) return kBadLayout;

      void* mem = core.arena->CarveKept(sizeof(ScanLine));
      if (!mem) return kArenaFull;
      auto* l = new (mem) ScanLine{};
      l->kind = kind;
      l->angleClass = head[1];
      l->levelMask = ScanLevelBits(head[2]);
      if (highestLevel && l->levelMask > *highestLevel) *highestLevel = l->levelMask;
      l->start1 = LoadI16(head + 4);
      l->start2 = LoadI16(head + 6);
      const bool split = (kind & 0x06) != 0;
      const LineSteps steps = LineStepsFor(core.beamPitch, core.beamWidth, kind);
      l->step = steps.step;
      l->halfWidth = steps.widthPart;
      l->quarterWidth = steps.offset;
      l->strip = &l->stripRecord;
      SetFixedStripWords(l->stripRecord, l->angleClass, core.geo);

      // Walk the entries: validate indexes and groups, follow the two edge coordinates.
      LineWordsRule rule;
      rule.beamCount = core.beamCount;
      rule.advance = l->step + l->halfWidth;
      rule.offset = l->quarterWidth;
      rule.extraBeams = (kind & 0x04) ? 2 : (kind & 0x02) ? 1 : 0;
      rule.secondBackward = l->angleClass == 9;
      LineWordsResult walk;
      if (CoreFailed(
              WalkLineWords(t, length, off + 10, l->start1, l->start2, rule, status, beam::kNoLine, &walk)))
        return kBadLayout;
      l->beams = walk.first;
      l->lastBeam = walk.last;
      l->beamCount = walk.positions;
      l->entryCount = walk.words;
      longest = std::max(longest, walk.positions);
      anySplit = anySplit || split;
      const LineEdgeFlags flags =
          EdgeFlagsForLine(l->angleClass, n == 0, l->start1, l->start2, walk.end1, walk.end2, core.geo + 4);
      l->edgeAFlags = flags.start;
      l->edgeBFlags = flags.end;
      *tail = l;
      tail = &l->next;
      off = walk.next;
    }
  }
  core.longestLine = longest;
  core.splitSlots = nullptr;
  core.splitSlotCapacity = 0;
  if (anySplit) {
    core.splitSlots = CarveKeptArray<SplitSlot>(core.arena, size_t(longest) + 2);
    if (!core.splitSlots) return kArenaFull;
    core.splitSlotCapacity = uint16_t(longest + 2);
  }
  return kOk;
}

void StartInputFrames(T12Base& core, CoreHandle* h) {
  ResetInputFrames(h, core.inputCapacity);
  core.beamData = h->currentInput ? h->currentInput->data : nullptr;
  core.frameTick = 0;
  core.frameInterval = 10;
  core.lastIdentifier = 0;
  core.candidates[0] = core.candidates[1] = nullptr;
  core.pointList = nullptr;
  core.tracks = nullptr;
  core.liftMemory = nullptr;
}

void RebaselineBeamsAndTracks(T12Base& core) {
  core.requestRepeat = 0;
  for (uint16_t i = 0; i < core.beamCount; ++i)
    core.beamStatus[i] = (core.beamStatus[i] & beam::kNoLine) | beam::kLearning;
  for (Track* t = core.tracks; t; t = t->next) {
    uint8_t& s = t->State();
    if (s == kTrackNew || s == kTrackConfirmed)
      s = kTrackFree;
    else if (s == kTrackValid)
      s = kTrackEnding;
  }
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
  levelHold = zoneHold = 1500;
  for (ZoneCell* z = zoneGrid; z && z != zoneGridEnd; ++z) z->countdown = 0;
  return 0;
}

}  // namespace nuvix::t12
