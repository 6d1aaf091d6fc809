// The flat refinements of the last core-type-9 frame, read back while its lines stay the same.
#include "touchcore/t9/t9_flat_memo.h"

#include <algorithm>

#include "touchcore/t9/t9_core.h"

namespace nuvix::t9 {

// Compares each active line and its Shadows with the stored ones while overwriting them in place,
// so one pass both decides sameness and leaves this frame's copy for the next call. Started must
// follow, as only it sets known_ again.
bool FlatMemo::Begin(const ScanLine* activeLines, const Thresholds& thresholds) {
  // Taken before the reset below: cursor_ still counts the entries the last frame read back or
  // recorded.
  lastCount_ = cursor_;
  bool same = known_ && thresholds == thresholds_;
  known_ = same_ = stored_ = replaying_ = recording_ = false;
  cursor_ = count_ = readBack_ = 0;
  int line = 0, shadow = 0;
  for (const ScanLine* a = activeLines; a; a = a->nextActive, ++line) {
    if (line == kLines || shadow + a->shadowCount > kShadows) return false;
    const BeamStrip& w = *a->strip;
    const int f = a->group == 0 ? 1 : 0;  // the first fixed word: y for lines between the edges
    const int16_t fixed[6] = {
        w[f], w[f + 2], w[f + 4], w[f + 6], w[BeamStrip::kDxA + f], w[BeamStrip::kDxB + f]};
    Line& l = lines_[line];
    same = same && line < lineCount_ && l.line == a && l.shadowCount == a->shadowCount &&
           std::equal(fixed, fixed + 6, l.fixed);
    l.line = a;
    l.shadowCount = a->shadowCount;
    std::copy(fixed, fixed + 6, l.fixed);
    for (uint16_t i = 0; i < a->shadowCount; ++i, ++shadow) {
      const Shadow& s = a->firstShadow[i];
      const Edges e{s.lowA, s.lowB, s.highA, s.highB, s.flags};
      same = same && edges_[shadow] == e;
      edges_[shadow] = e;
    }
  }
  // Catches a shortened list: with five lines stored and four now, all four may match, yet the
  // frames differ.
  same_ = same && line == lineCount_;
  lineCount_ = line;
  thresholds_ = thresholds;
  stored_ = true;
  return same_;
}

void FlatMemo::Started(bool coverUsable) {
  if (!coverUsable || !stored_) {
    known_ = same_ = false;
    return;
  }
  known_ = recording_ = true;
  replaying_ = same_;
  // Replay and Record share cursor_: if four of ten entries are read back and the fifth pair
  // differs, recording goes on from index 4.
  count_ = same_ ? lastCount_ : 0;
}

}  // namespace nuvix::t9
