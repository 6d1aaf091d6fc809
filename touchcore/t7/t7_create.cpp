// Creation of core type 7: the arena, the object, sections 2 and 3 of HardwareData, the input
// frames, and the state of a freshly created variant.
#include <algorithm>
#include <new>
#include <span>

#include "common/le_bytes.h"
#include "touchcore/hardware_data.h"
#include "touchcore/shared/create_variant.h"
#include "touchcore/shared/entry_ops.h"
#include "touchcore/shared/input_frames.h"
#include "touchcore/shared/line_words.h"
#include "touchcore/shared/scan_board_table.h"
#include "touchcore/shared/strip_words.h"
#include "touchcore/t7/t7_core.h"

namespace nuvix::t7 {

using enum CoreResult;

namespace {

constexpr int kLineHeadSize = 12;  // flags, kind, class, spare, start1, start2, 0xFFFE, first word

}  // namespace

// Creation itself is done by the shared CreateVariant; this method hands it the steps for which
// core type 7 supplies its own code. The table is a compile-time constant, so anything per object
// has to reach the steps as arguments.
uint32_t CTouchCoreT7::Create(CoreHandle* handle, uint8_t* arenaBlock, uint32_t arenaSize) {
  static constexpr CreateSteps<CTouchCoreT7> kSteps{
      .trackRecordSize = uint32_t(sizeof(Track)),
      .stripContext = &CTouchCoreT7::strip,
      .boards =
          [](CTouchCoreT7& c, CoreHandle* h, std::span<const uint8_t> s2) {
            return c.ParseBoardTable(s2.data(), int32_t(s2.size()), h);
          },
      .header = ParseBytes<CTouchCoreT7, &CTouchCoreT7::ParseGeometryHeader>,
      .body = ParseBodyBytes<CTouchCoreT7, &CTouchCoreT7::ParseGeometryBody>,
      .lines = ParseBytes<CTouchCoreT7, &CTouchCoreT7::ParseScanLines>,
      .inputCapacity = &CTouchCoreT7::inputCapacity,
      .configure = &CTouchCoreT7::Configure,
      .afterFailedConfigure = AfterFailedConfigureEntry<CTouchCoreT7>,
      .ready = &CTouchCoreT7::ResetInputFrames,
  };
  return CreateVariant(handle, arenaBlock, arenaSize, kSteps);
}

// Fills beamCount, which ParseScanLines checks against its own section and uses to size the beam
// status array, so the board table has to be read before the scan lines.
CoreResult CTouchCoreT7::ParseBoardTable(const uint8_t* s, int32_t length, CoreHandle* h) {
  return nuvix::ParseScanBoardTable(h, arena, s, length, &beamCount);
}

// The object itself is passed as the ScanGeometry, so the header and limits land in its own
// members, where ParseGeometryBody finds the grid size and ParseScanLines the pitch and beam
// width.
CoreResult CTouchCoreT7::ParseGeometryHeader(const uint8_t* h, int32_t length) {
  return ParseScanGeometryHeader(h, length, kCentreMarginPitches, this);
}

CoreResult CTouchCoreT7::ParseGeometryBody(const uint8_t* b, int32_t length) {
  return ParseScanGeometryBody(b, length, kMaxZones, arena, this);
}

// Reads a u16 beam count, two line counts of one byte each, then the lines of group 1 followed by
// those of group 2. A line's length is known only once its words are walked, so the lines have to
// be read in sequence. A failure returns at once and leaves the lines linked so far in place.
CoreResult CTouchCoreT7::ParseScanLines(const uint8_t* t, int32_t length) {
  if (!t || length < 4 || LoadU16(t) != beamCount) return kBadLayout;
  // At least one word is carved, so with no beams lastBeamStatus still points at storage.
  auto* status = static_cast<uint32_t*>(arena->CarveKept(sizeof(uint32_t) * std::max<size_t>(beamCount, 1)));
  if (!status) return kArenaFull;
  std::fill(status, status + beamCount, beam::kNoLine);
  beamStatus = status;
  lastBeamStatus = beamCount ? status + beamCount - 1 : status;
  group1Lines = group2Lines = nullptr;
  highestClass = 0;

  const auto bars = header.OuterBars();
  const auto area = header.RowBounds();
  const int counts[2] = {t[2], t[3]};
  int32_t off = 4;
  for (int group = 0; group < 2; ++group) {
    ScanLine** tail = group == 0 ? &group1Lines : &group2Lines;
    for (int n = 0; n < counts[group]; ++n) {
      if (length - off < kLineHeadSize) return kBadLayout;
      const uint8_t* head = t + off;
      const uint8_t lineFlags = head[0], kind = head[1], lineClass = head[2];
      if ((lineFlags & 0x80) || kind < 1 || kind > 10 || lineClass > 7) return kBadLayout;
      if (LoadU16(head + 8) != kLineOpenMark) return kBadLayout;
      void* mem = arena->CarveKept(sizeof(ScanLine));
      if (!mem) return kArenaFull;
      auto* l = new (mem) ScanLine{};
      l->lineFlags = lineFlags;
      l->kind = kind;
      // Class 7 is the largest that fits these three top bits. Class 5, for example, becomes
      // 0xA0000000, and unsigned comparison of such words keeps class order for highestClass.
      l->classBits = uint32_t(lineClass) << 29;
      highestClass = std::max(highestClass, l->classBits);
      l->start1 = LoadI16(head + 4);
      l->start2 = LoadI16(head + 6);
      const LineSteps steps = LineStepsFor(header.beamPitch, header.beamWidth, lineFlags);
      l->advance = int16_t(steps.step);
      l->widthPart = int16_t(steps.widthPart);
      l->offset = int16_t(steps.offset);

      LineWordsRule rule;
      rule.beamCount = beamCount;
      rule.advance = l->advance + l->widthPart;
      rule.offset = l->offset;
      // Bit 0x04 wins over 0x02, so flags 0x06 give two extra beams, not one.
      rule.extraBeams = (lineFlags & 0x04) ? 2 : (lineFlags & 0x02) ? 1 : 0;
      rule.firstBackward = kind == 10;
      rule.secondBackward = kind == 9;
      rule.extrasBeforeEnd = true;  // the last position carries its extra beams too
      LineWordsResult walk;
      if (CoreFailed(WalkLineWords(t, length, off + kLineHeadBytes, l->start1, l->start2, rule, status,
                                   beam::kNoLine, &walk)))
        return kBadLayout;
      l->firstBeam = walk.first;
      l->lastBeam = walk.last;
      l->positionCount = walk.positions;
      const LineEdgeFlags flags =
          EdgeFlagsForLine(kind, n == 0, l->start1, l->start2, walk.end1, walk.end2, area.data());
      l->startFlags = flags.start;
      l->endFlags = flags.end;
      // strip points into the line's own record, so a ScanLine that is copied or moved would still
      // refer to the old one's record.
      l->strip = &l->stripRecord;
      SetFixedStripWords(l->stripRecord, kind, bars.data());
      *tail = l;
      tail = &l->nextInGroup;
      off = walk.next;
    }
  }
  return kOk;
}

// Works on the variant held by the handle and does nothing without one. The candidate and track
// lists are dropped by clearing their heads, not walked.
void CTouchCoreT7::ResetInputFrames(CoreHandle* h) {
  auto* c = static_cast<CTouchCoreT7*>(h ? h->variant : nullptr);
  if (!c) return;
  c->lastTick = 0;
  c->frameInterval = 10;
  c->lastId = 0;
  c->candidates = nullptr;
  c->tracks = nullptr;
  c->unread255 = 255;
  c->unreadMinus1 = -1;
  c->guessHeld = false;
  c->guessWait = 0;
  for (uint8_t* g : c->lastLightGain) g[0] = g[1] = 0;
  c->lightStepped = false;
  c->lightFlicker = 0;
  c->dimLight = false;
  c->lastLightWord = 0;
  for (uint8_t& b : c->driftFrom) b = 0;
  c->Rebaseline();
  nuvix::ResetInputFrames(h, c->inputCapacity);
  // Written after the shared reset, so the word stands whatever that reset stored in the frames.
  const uint32_t word = c->scanMode | c->zoneRequest;
  for (CoreInputFrame* f : {h->currentInput, h->spareInput})
    if (f) f->scanWords[0] = word;
  // MatchTracks takes its first pairs from these bytes; with no current frame levels is null and
  // it uses the arena's scratch instead.
  c->levels = h->currentInput ? h->currentInput->data : nullptr;
}

// Returns false and leaves out untouched when the handle, its variant or out is missing.
bool T7Geometry(const CoreHandle* h, VariantGeometry* out) {
  const auto* c = static_cast<const CTouchCoreT7*>(h ? h->variant : nullptr);
  if (!c || !out) return false;
  ReportGeometryHeader(c->header, out);
  // A grid that reads as none (0 or more than 128 cells) is reported as none.
  if (c->zones == nullptr) out->zoneColumns = out->zoneRows = 0;
  out->workingBeams = out->totalBeams = c->beamCount;
  return true;
}

}  // namespace nuvix::t7
