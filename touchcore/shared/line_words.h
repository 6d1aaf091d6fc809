#pragma once
// The short-form scan-line table of the scan-word core types (1, 2 and 7): per line a 12-byte
// head (line flags, kind, class, a spare byte, start1, start2, 0xFFFE) and its beam words up
// to 0xFFFF. A beam word holds the beam index in its low 14 bits and its step code in the top
// two: 00 both ends advance, 10 only the start1 end, 11 only the start2 end, 01 one more beam
// at the position of the 00 word before it (lines whose flags have bit 1 carry one such beam
// per grouped position, bit 2 two).
#include <cstdint>

#include "touchcore/core_types.h"

namespace nuvix {

inline constexpr int kLineHeadBytes = 10;  // before the first beam word
inline constexpr uint16_t kLineWordIndexMask = 0x3FFF;
inline constexpr uint16_t kLineWordStepMask = 0xC000;
inline constexpr uint16_t kLineWordExtra = 0x4000;
inline constexpr uint16_t kLineWordFirstOnly = 0x8000;
inline constexpr uint16_t kLineWordSecondOnly = 0xC000;
inline constexpr uint16_t kLineOpenMark = 0xFFFE;
inline constexpr uint16_t kLineEndMark = 0xFFFF;

// The advance of a line's beams: with a beam width, pitch and width; otherwise a line with
// extra beams steps half pitches offset by a quarter, any other line whole pitches.
struct LineSteps {
  uint16_t step = 0, widthPart = 0, offset = 0;
};
LineSteps LineStepsFor(uint8_t pitch, uint8_t beamWidth, uint8_t lineFlags);

struct LineWordsRule {
  uint16_t beamCount = 0;
  int advance = 0;               // step + width part
  int offset = 0;                // quarter-width offset of the two running coordinates
  int extraBeams = 0;            // 01 words a grouped position carries: 0, 1 or 2
  bool firstBackward = false;    // the start1 end runs backwards
  bool secondBackward = false;   // the start2 end runs backwards
  bool extrasBeforeEnd = false;  // the end mark may follow a full run of extra beams (type 7)
};

struct LineWordsResult {
  const uint8_t* first = nullptr;  // first beam word
  const uint8_t* last = nullptr;   // last beam word (before 0xFFFF)
  uint16_t positions = 0;          // steps: a word, and one more per run of extra beams
  uint16_t words = 0;              // beam words
  int end1 = 0, end2 = 0;          // coordinates past the last position on both ends
  int32_t next = 0;                // offset behind the end mark
};

// Walks the beam words of the line whose first word is at `at` (the head checked by the
// caller): every index below rule.beamCount, each clearing noLineBit in its status word; an 01
// word only behind a 00 word or another 01 word, each run exactly rule.extraBeams long and,
// unless rule.extrasBeforeEnd, not right before the end mark; at least one word. Returns kOk,
// or kBadLayout when the words break a rule or run out of the table.
[[nodiscard]] CoreResult WalkLineWords(const uint8_t* table, int32_t length, int32_t at, int start1,
                                       int start2, const LineWordsRule& rule, uint32_t* status,
                                       uint32_t noLineBit, LineWordsResult* out);

// The open-end flags of a line from its start and end coordinates: bit 0x40 (its start) and
// 0x80 (its end) beside the kind. `first` is true for the first line of its group; area is the
// touch area's y min, y max, x min and x max.
struct LineEdgeFlags {
  uint8_t start = 0, end = 0;
};
LineEdgeFlags EdgeFlagsForLine(uint8_t kind, bool first, int s1, int s2, int e1, int e2,
                               const int16_t area[4]);

}  // namespace nuvix
