// Creation of core type 4: the object, the board table, the geometry with its scan-zone grid,
// the long-form scan lines, the input frames, the restart and the input swap.
#include <algorithm>
#include <new>
#include <span>

#include "common/le_bytes.h"
#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/hardware_data.h"
#include "touchcore/shared/create_variant.h"
#include "touchcore/shared/input_frames.h"
#include "touchcore/shared/kept_array.h"
#include "touchcore/shared/strip_words.h"
#include "touchcore/t4/t4_core.h"

namespace nuvix::t4 {

using enum CoreResult;

namespace {

// The angle classes a long-form line of this type may have.
bool KnownAngleClass(int cls) { return cls <= 7 || cls == 10; }

// Handed to WalkLongLine with the status array as context. It clears only kNoLine, so after all
// lines are walked the bit remains on the beams that no line named.
void ClearBeamLine(void* context, uint16_t index) {
  static_cast<BeamStatus*>(context)[index] &= ~beam4::kNoLine;
}

}  // namespace

uint32_t CTouchCoreT4::Create(CoreHandle* h, uint8_t* arenaBlock, uint32_t arenaSize) {
  static constexpr CreateSteps<CTouchCoreT4> kSteps{
      .trackRecordSize = uint32_t(sizeof(Track)),
      .stripContext = &CTouchCoreT4::strip,
      .boards = ParseSection2Bytes<CTouchCoreT4, &CTouchCoreT4::ParseBoards>,
      .header = ParseBytes<CTouchCoreT4, &CTouchCoreT4::ParseGeometryHeader>,
      .body = ParseBodyBytes<CTouchCoreT4, &CTouchCoreT4::ParseGeometryBody>,
      .lines = ParseBytes<CTouchCoreT4, &CTouchCoreT4::ParseScanLines>,
      .inputCapacity = &CTouchCoreT4::inputLength,
      .configure = &CTouchCoreT4::Configure,
      .afterFailedConfigure = &CTouchCoreT4::RestoreIdRing,
      // Also after a full arena: the first request the frame gets is the restart's full scan,
      // never whatever the arena held.
      .ready = &CTouchCoreT4::RestartCore,
  };
  return CreateVariant(h, arenaBlock, arenaSize, kSteps);
}

void CTouchCoreT4::RestoreIdRing(CoreHandle* h) {
  auto* c = h ? static_cast<CTouchCoreT4*>(h->variant) : nullptr;
  if (!c) return;
  c->maxTouches = h->maxTouches;
  // A ring is carved only when none exists yet. If idRing is still null after this, ResetIdRing
  // leaves the count at 0 instead of writing identifiers.
  if (c->maxTouches && !c->idRing) c->idRing = static_cast<uint8_t*>(c->arena->CarveConfig(c->maxTouches));
  c->ResetIdRing();
}

CoreResult CTouchCoreT4::ParseBoards(CoreHandle* h, const uint8_t* s, int64_t length) {
  beamCount = 0;
  if (!s) return kBadLayout;
  return ParseBoardTable(h, arena, std::span<const uint8_t>(s, size_t(length)), &boards, &beamCount);
}

CoreResult CTouchCoreT4::ParseGeometryHeader(const uint8_t* h, int64_t length) {
  if (!h || length < int64_t(kGeometryHeaderMinBytes)) return kBadLayout;
  header = nuvix::ParseGeometryHeader(std::span<const uint8_t>(h, size_t(length)));
  const GeometryHeader& g = header;
  // Opposite bars that coincide leave the near-box search nothing to divide by.
  if (g.outerYMin == g.outerYMax || g.outerXMin == g.outerXMax) return kBadLayout;
  // ParseGeometryBody returns early for an empty grid, and ParseScanLines writes no list head for
  // a group without lines, so both rely on these nulls to make later walks end at once.
  scanLines1 = scanLines2 = shadowLines1 = shadowLines2 = nullptr;
  zoneMarks = zoneMarksEnd = nullptr;
  zoneCells = zoneCellsEnd = nullptr;
  const int a = g.beamPitch;
  // The inner box lies 15 pitches inside the row bounds: with pitch 10 and rows from 0 to 2000 it
  // runs from 150 to 1850. The ghost tests demand twice the gap for a crossing that reaches
  // outside it.
  innerMinY = int16_t(g.rowYMin + 15 * a);
  innerMaxY = int16_t(g.rowYMax - 15 * a);
  innerMinX = int16_t(g.rowXMin + 15 * a);
  innerMaxX = int16_t(g.rowXMax - 15 * a);
  // The margin scales with the pitch and truncates: pitch 100 with pitchTenthsMm 50 gives 400. A
  // zero pitchTenthsMm gives margin 0, which avoids the division and leaves the margins on the row
  // bounds.
  const int m = g.pitchTenthsMm ? 200 * a / g.pitchTenthsMm : 0;
  marginMinY = int16_t(g.rowYMin + m);
  marginMaxY = int16_t(g.rowYMax - m);
  return kOk;
}

CoreResult CTouchCoreT4::ParseGeometryBody(const uint8_t* body, int64_t length) {
  if (!body || length <= int64_t(kGeometryBodyMinBytes) - 1) return kBadLayout;
  if (LoadU16(body) != kGeometryBodyMark) return kBadMarker;
  // Both tables, and later each cell's block, are pointers into the body rather than copies, so
  // the body must stay in place as long as the core reads them.
  cosineTable = body + kCosineTableOffset;
  angleTable = body + kAngleTableOffset;
  // The true product: a grid of more than 128 cells cannot be named by the 128-bit mask and
  // reads as no grid, every scan full.
  const int zones = int(header.zoneColumns) * int(header.zoneRows);
  if (zones > kMaxZones) header.zoneColumns = header.zoneRows = 0;
  zoneCount = uint8_t(zones > kMaxZones ? 0 : zones);
  if (zoneCount == 0) return kOk;
  // Checked before any block is read: 12 zones need 346 + 32 * 12 = 730 bytes.
  if (length < int64_t(kZoneBlocksAt) + int64_t(kZoneBlockBytes) * zoneCount) return kBadLayout;
  ZoneCell* cells = CarveKeptArray<ZoneCell>(arena, zoneCount);
  if (!cells) return kArenaFull;
  // One byte per row and per column, rounded up to a multiple of four: 5 rows and 8 columns make
  // 13, which becomes 16. zoneMarksEnd therefore includes the padding.
  const size_t markBytes = size_t(header.zoneRows + header.zoneColumns + 3) & ~size_t(3);
  auto* marks = static_cast<uint8_t*>(arena->CarveKept(markBytes));
  if (!marks) return kArenaFull;
  std::fill(marks, marks + markBytes, uint8_t(0));
  for (int r = 0; r < header.zoneRows; ++r) {
    for (int col = 0; col < header.zoneColumns; ++col) {
      ZoneCell& z = cells[r * header.zoneColumns + col];
      // All cells of a row share its mark byte, and the column bytes follow the row bytes. With 5
      // rows and 8 columns, row 1 column 2 is cell 10, with its row mark at byte 1, its column
      // mark at byte 7 and its block at body offset 666.
      z.rowMark = marks + r;
      z.columnMark = marks + header.zoneRows + col;
      z.block = body + kZoneBlocksAt + kZoneBlockBytes * (r * header.zoneColumns + col);
      z.minX = LoadI16(z.block + 24);
      z.minY = LoadI16(z.block + 26);
      z.maxX = LoadI16(z.block + 28);
      z.maxY = LoadI16(z.block + 30);
    }
  }
  // Set only once both carves have succeeded, so a full arena leaves the null pointers from
  // ParseGeometryHeader and not a half-built grid.
  zoneCells = cells;
  zoneCellsEnd = cells + zoneCount;
  zoneMarks = marks;
  zoneMarksEnd = marks + markBytes;
  return kOk;
}

CoreResult CTouchCoreT4::ParseScanLines(const uint8_t* t, int64_t length) {
  // The table opens with a beam count that must equal the one ParseBoards stored, so the boards
  // have to be parsed first. Bytes 2 and 3 hold the line counts of the two groups, and the entries
  // start at offset 4.
  if (!t || length <= 3 || LoadU16(t) != beamCount) return kBadLayout;
  BeamStatus* status = CarveKeptArray<BeamStatus>(arena, beamCount);
  if (!status) return kArenaFull;
  std::fill(status, status + beamCount, beam4::kNoLine);
  beamStatusFirst = status;
  // This pointer is inclusive. With no beams it equals the first pointer, which is why
  // RebaselineBeams also tests beamCount in its loop.
  beamStatusLast = beamCount ? status + beamCount - 1 : status;
  const std::span<const uint8_t> table(t, size_t(length));
  const int counts[2] = {t[2], t[3]};
  // The bars every line runs between, in the order the strip words take them.
  const auto bars = header.OuterBars();
  int64_t off = 4;
  for (int group = 0; group < 2; ++group) {
    ScanLine** tail = group == 0 ? &scanLines1 : &scanLines2;
    for (int n = 0; n < counts[group]; ++n) {
      if (off + 4 > length) return kBadLayout;
      void* mem = arena->CarveKept(sizeof(ScanLine));
      if (!mem) return kArenaFull;
      auto* l = new (mem) ScanLine{};
      l->kind = t[off];
      l->angleClass = t[off + 1];
      if (!(l->kind & 0x80)) return kBadLayout;
      // The pointer refers to the record inside the same object, so a copied ScanLine would still
      // fill and read the strip of its source.
      l->strip = &l->stripRecord;
      if (!KnownAngleClass(l->angleClass)) return kBadLayout;
      SetFixedStripWords(l->stripRecord, l->angleClass, bars.data());
      LongLineWalk walk;
      if (!WalkLongLine(table, off, beamCount, &walk, ClearBeamLine, status)) return kBadLayout;
      l->beams = walk.firstBeam;
      l->lastBeam = walk.lastBeam;
      l->beamTotal = walk.beams;
      const int cls = l->angleClass;
      // The first line of a group and classes 1 and 4 keep both flags at 0. For the others, one
      // end short of the row bound is enough: with lo 0, a first beam starting at 0 and 300 sets
      // 0x40. An end exactly on the bound sets nothing.
      if (n > 0 && cls != 1 && cls != 4) {
        const bool alongX = cls == 0 || cls == 2 || cls == 3;
        const int lo = alongX ? header.rowXMin : header.rowYMin,
                  hi = alongX ? header.rowXMax : header.rowYMax;
        const ScanBeamView first{l->beams}, last{l->lastBeam};
        if (first.StartA() > lo || first.StartB() > lo) l->startFlags = 0x40;
        if (last.EndA() < hi || last.EndB() < hi) l->endFlags = 0x80;
      }
      *tail = l;
      tail = &l->next;
      off = walk.next;
    }
  }
  return kOk;
}

// The input frames are reset before beamLevels is taken from them. The Track list is dropped
// before RebaselineBeams, so the state changes at its end find no Tracks on this path.
void CTouchCoreT4::RestartCore(CoreHandle* h) {
  auto* c = h ? static_cast<CTouchCoreT4*>(h->variant) : nullptr;
  if (!c) return;
  ResetInputFrames(h, c->inputLength);
  c->beamLevels = h->currentInput ? h->currentInput->data : nullptr;
  c->frameInterval = 10;
  c->candidateList = nullptr;
  c->trackList = nullptr;
  c->liftList = nullptr;
  c->ResetIdRing();
  c->RebaselineBeams();
}

// The spare frame becomes the current one, while the former current frame is stamped with the next
// request and becomes the spare. If either frame is absent nothing changes and the reply arguments
// stay unwritten.
void CTouchCoreT4::SwapInputFrames(CoreHandle* h, uint8_t* replyMode, uint32_t replyWords[4]) {
  auto* c = h ? static_cast<CTouchCoreT4*>(h->variant) : nullptr;
  if (!c || !h->spareInput || !h->currentInput) return;
  CoreInputFrame* fresh = h->spareInput;
  CoreInputFrame* next = h->currentInput;
  // These words are the zone mask stored in the frame itself, where the loop below puts the
  // request when a frame becomes the spare. ListScannedCells later compares them with the cells.
  for (int i = 0; i < 4; ++i) c->scannedZoneMask[i] = fresh->scanWords[i];
  UpdateFrameTiming(c->frameTick, c->frameInterval, fresh->frameValue);
  c->beamLevels = fresh->data;
  next->modeByte = c->edgeFlag ? 255 : c->scanRequestByte;
  for (int i = 0; i < 4; ++i) next->scanWords[i] = c->scanZoneMask[i];
  h->currentInput = fresh;
  h->spareInput = next;
  if (replyMode) *replyMode = next->modeByte;
  if (replyWords)
    for (int i = 0; i < 4; ++i) replyWords[i] = next->scanWords[i];
}

// Fills the ring with 1 up to maxTouches, so three touches give 1, 2, 3 with the read position at
// 0 and a count of 3.
void CTouchCoreT4::ResetIdRing() {
  idRingRead = 0;
  idRingCount = idRing ? maxTouches : 0;
  for (int i = 0; idRing && i < maxTouches; ++i) idRing[i] = uint8_t(i + 1);
}

void CTouchCoreT4::RebaselineBeams() {
  lightLearnt = 0;
  sweepCursor = 0;
  edgeFlag = 255;
  scanRequestByte = 255;
  for (uint32_t& w : scanZoneMask) w = 0xFFFFFFFFu;
  // Level, minimum, counter and the other flags are zeroed. kNoLine has to survive because only
  // ParseScanLines works out which beams belong to a line.
  for (BeamStatus* s = beamStatusFirst; s && s <= beamStatusLast && beamCount; ++s)
    *s = (*s & beam4::kNoLine) | beam4::kReadapt;
  scanRequestHold = scanHold = 5000;
  for (ZoneCell* z = zoneCells; z && z != zoneCellsEnd; ++z) z->hold = 0;
  // States 0 and 1 become 255 and state 2 becomes 7; Tracks in other states are left as they are.
  for (Track* t = trackList; t; t = t->next) {
    if (t->State() == 0 || t->State() == 1)
      t->State() = 255;
    else if (t->State() == 2)
      t->State() = 7;
  }
}

}  // namespace nuvix::t4
