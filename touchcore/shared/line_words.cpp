/*
 * Splits a scan line's pitch into beam steps, walks its beam words in one pass while running a
 * coordinate along each end, and flags the ends that lie inside the touch area. The walk fills its
 * result only on success, but clears status bits as it goes, so a refused line may leave some
 * cleared.
 */
#include "touchcore/shared/line_words.h"

#include "common/le_bytes.h"

namespace nuvix {

LineSteps LineStepsFor(uint8_t pitch, uint8_t beamWidth, uint8_t lineFlags) {
  LineSteps s;
  const int P = pitch;
  if (beamWidth) {
    s.widthPart = beamWidth;
    s.step = uint16_t(P);
  } else if (lineFlags & 0x06) {
    // The step takes the odd unit, so both parts still add up to the pitch: pitch 7 gives 3 + 4
    // with offset 1.
    s.widthPart = uint16_t(P / 2);
    s.step = uint16_t(P - P / 2);
    s.offset = uint16_t((P / 2) / 2);
  } else {
    s.step = uint16_t(P);
  }
  return s;
}

CoreResult WalkLineWords(const uint8_t* t, int32_t length, int32_t at, int start1, int start2,
                         const LineWordsRule& rule, uint32_t* status, uint32_t noLineBit,
                         LineWordsResult* out) {
  constexpr CoreResult kBad = CoreResult::kBadLayout;
  if (at < 0 || at + 2 > length || LoadU16(t + at) == kLineEndMark) return kBad;
  const int sign1 = rule.firstBackward ? -1 : 1;
  const int sign2 = rule.secondBackward ? -1 : 1;
  // The offset is applied here and again after the walk, in the end's own direction: start 100,
  // offset 1 and two advances of 7 end at 116, or at 84 backwards.
  int c1 = start1 + sign1 * rule.offset;
  int c2 = start2 + sign2 * rule.offset;
  int runLength = 0;
  // No masked step can equal this, as the mask clears the low 14 bits.
  uint16_t prevStep = 0xFFFF;  // no word yet
  uint16_t positions = 0, words = 0;
  int32_t pos = at;
  for (;;) {
    if (pos + 2 > length) return kBad;
    const uint16_t w = LoadU16(t + pos);
    if (w == kLineEndMark) break;
    const uint16_t step = w & kLineWordStepMask;
    const uint16_t index = w & kLineWordIndexMask;
    if (index >= rule.beamCount) return kBad;
    status[index] &= ~noLineBit;
    if (step == kLineWordExtra) {
      if (rule.extraBeams == 0 || prevStep == 0xFFFF) return kBad;
      if (runLength == 0 && prevStep != 0) return kBad;
      ++runLength;
    } else {
      if (runLength) {
        if (runLength != rule.extraBeams) return kBad;
        // A whole run counts as one position and moves neither end: with two extras, words 00 01
        // 01 00 give 3 positions but 2 advances.
        ++positions;
        runLength = 0;
      }
      ++positions;
      if (step == 0) {
        c1 += sign1 * rule.advance;
        c2 += sign2 * rule.advance;
      } else if (step == kLineWordFirstOnly) {
        c1 += sign1 * rule.advance;
      } else {
        c2 += sign2 * rule.advance;
      }
    }
    prevStep = step;
    ++words;
    pos += 2;
  }
  if (runLength) {
    if (!rule.extrasBeforeEnd || runLength != rule.extraBeams) return kBad;
    ++positions;
  }
  out->first = t + at;
  out->last = t + pos - 2;
  out->positions = positions;
  out->words = words;
  out->end1 = c1 + sign1 * rule.offset;
  out->end2 = c2 + sign2 * rule.offset;
  out->next = pos + 2;
  return CoreResult::kOk;
}

// The comparisons are strict, so an end exactly on the border does not count as inside; kinds 7 to
// 10 ignore first and have one end flagged regardless.
LineEdgeFlags EdgeFlagsForLine(uint8_t kind, bool first, int s1, int s2, int e1, int e2,
                               const int16_t area[4]) {
  const int T = area[0], B = area[1], L = area[2], R = area[3];
  bool a = false, b = false;
  if (kind == 1 || kind == 4) {
  } else if (kind == 5 || kind == 6) {
    a = !first && (T < s1 || T < s2);
    b = !first && (e1 < B || e2 < B);
  } else if (kind == 7) {
    a = L < s1 || T < s2;
    b = true;
  } else if (kind == 8) {
    a = true;
    b = e1 < B || e2 < R;
  } else if (kind == 9) {
    a = true;
    b = e1 < R || T < e2;
  } else if (kind == 10) {
    a = s1 < B || L < s2;
    b = true;
  } else {  // 0, 2, 3 and above 10
    a = !first && (L < s1 || L < s2);
    b = !first && (e1 < R || e2 < R);
  }
  return {uint8_t(kind | (a ? 0x40 : 0)), uint8_t(kind | (b ? 0x80 : 0))};
}

}  // namespace nuvix
