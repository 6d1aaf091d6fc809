// The scan-line table of the scan-level base: beam status words, the lines of both axis groups
// and the slots of the split extractor.
#include <algorithm>
#include <new>

#include "common/le_bytes.h"
#include "touchcore/scan_frame.h"
#include "touchcore/shared/kept_array.h"
#include "touchcore/shared/line_words.h"
#include "touchcore/shared/scan_level/scan_level_base.h"
#include "touchcore/shared/strip_words.h"

namespace nuvix::scan_level {

using enum CoreResult;

// Turns the scan-line table into the beam status words, the dip marks and one kept ScanLine for
// each line, linked per axis group in table order. The table opens with a two-byte beam count,
// which must match the header's, and one line count per group; the lines follow back to back, each
// found from where the walk of the one before ended. A failure returns at once and leaves what was
// already carved and linked in the core, so a core is usable only after kOk.
CoreResult ParseScanLineTable(ScanLevelBase& core, const uint8_t* t, int32_t length, uint32_t* highestLevel) {
  if (!t || length < 4 || LoadU16(t) != core.beamCount) return kBadLayout;
  BeamStatus* status = CarveKeptArray<BeamStatus>(core.arena, core.beamCount);
  if (!status) return kArenaFull;
  // Must precede the line walks, which are handed these words together with the same kNoLine mark.
  std::fill(status, status + core.beamCount, beam::kNoLine);
  core.beamStatus = status;
  core.dipMarks = CarveKeptArray<uint8_t>(core.arena, core.beamCount);
  if (!core.dipMarks) return kArenaFull;
  core.beamStatusLast = core.beamCount ? status + core.beamCount - 1 : status;
  core.scanLines[0] = core.scanLines[1] = nullptr;

  // The bars every line runs between and the row bounds, in the order the strip words take them.
  const auto bars = core.header.OuterBars();
  const auto rows = core.header.RowBounds();
  const int counts[2] = {t[2], t[3]};
  int32_t off = 4;
  uint16_t longest = 0;
  bool anySplit = false;
  if (highestLevel) *highestLevel = 0;
  for (int group = 0; group < 2; ++group) {
    ScanLine** tail = &core.scanLines[group];
    for (int n = 0; n < counts[group]; ++n) {
      // Ten bytes of line head, whose last two are the open mark, plus the first entry word: the
      // least that the reads below touch.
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
      // The greatest mask as a number, not a union of bits, just as ExtractLineShadows compares a
      // line's mask with the scanned level.
      if (highestLevel && l->levelMask > *highestLevel) *highestLevel = l->levelMask;
      l->start1 = LoadI16(head + 4);
      l->start2 = LoadI16(head + 6);
      const bool split = (kind & 0x06) != 0;
      const LineSteps steps = LineStepsFor(core.header.beamPitch, core.header.beamWidth, kind);
      l->step = steps.step;
      l->halfWidth = steps.widthPart;
      l->quarterWidth = steps.offset;
      // The pointer leads into the record itself, so a ScanLine must not be copied or moved.
      l->strip = &l->stripRecord;
      SetFixedStripWords(l->stripRecord, l->angleClass, bars.data());

      // Walk the entries: validate indexes and groups, follow the two edge coordinates.
      LineWordsRule rule;
      rule.beamCount = core.beamCount;
      rule.advance = l->step + l->halfWidth;
      rule.offset = l->quarterWidth;
      // Bit 2 wins over bit 1: kind 0x06 gives 2 extra beams, 0x02 gives 1.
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
          EdgeFlagsForLine(l->angleClass, n == 0, l->start1, l->start2, walk.end1, walk.end2, rows.data());
      l->edgeAFlags = flags.start;
      l->edgeBFlags = flags.end;
      *tail = l;
      // Linked only after its walk succeeded, so a refused line never enters the list.
      tail = &l->next;
      off = walk.next;
    }
  }
  core.longestLine = longest;
  core.splitSlots = nullptr;
  core.splitSlotCapacity = 0;
  if (anySplit) {
    // Two more than the longest line for the end slots: 40 positions need slots 0 to 41, of which
    // BuildSplitSlots fills 1 to 40 from the beams.
    core.splitSlots = CarveKeptArray<SplitSlot>(core.arena, size_t(longest) + 2);
    if (!core.splitSlots) return kArenaFull;
    core.splitSlotCapacity = uint16_t(longest + 2);
  }
  return kOk;
}

}  // namespace nuvix::scan_level
