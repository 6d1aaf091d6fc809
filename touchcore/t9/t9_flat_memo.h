// How the flat refinements of a core-type-9 frame's settled pairs ended, kept for the next
// frame. A flat refinement reads nothing but the frame's active lines, their Shadows' edges and
// flags, the cover built from them and the clip thresholds; when the next frame has all of those
// as they were (touches that stand still), each of its pairs ends the same way with the same
// work, so the refinement is read back instead of run again.
#pragma once

#include <cstdint>

#include "touchcore/t9/t9_pair_cover.h"

namespace nuvix::t9 {

struct ScanLine;

class FlatMemo {
 public:
  static constexpr int kEntries = 16384;  // refinements of one frame it keeps
  static constexpr int kLines = PairCover::kLines;
  static constexpr int kShadows = PairCover::kShadows;

  // What the refinements read besides the lines: the clips' least box side and small area and
  // the cover's frame origin and extent.
  struct Thresholds {
    int64_t minPolygon, smallArea, originX, originY, extentX, extentY;
    bool operator==(const Thresholds&) const = default;
  };

  // Starts a frame: keeps its lines and Shadows; true when those and the thresholds are the
  // last frame's, whose cover (Cover) is then the frame's own. Started follows once the frame's
  // cover is there: with it usable, the frame's refinements are recorded, and those of the
  // last frame read back when Begin found it the same. With the cover not usable (more lines or
  // Shadows than it holds) nothing is kept or read back.
  bool Begin(const ScanLine* activeLines, const Thresholds& thresholds);
  void Started(bool coverUsable);
  PairCover& Cover() { return cover_; }
  // The next refinement of the last frame when it was that of the pair (q, p) (frame indices of
  // its two Shadows): its fate and work. False when it is not known: the pair is refined and
  // Record keeps the outcome.
  bool Replay(int q, int p, uint8_t* fate, uint32_t* work) {
    if (!replaying_) return false;
    if (cursor_ == count_ || (entries_[cursor_] & kPairMask) != PairKey(q, p)) {
      replaying_ = false;
      return false;
    }
    ++readBack_;
    const uint32_t e = entries_[cursor_++];
    *fate = uint8_t(e >> kFateShift & 3);
    *work = e >> kWorkShift;
    return true;
  }
  void Record(int q, int p, uint8_t fate, uint64_t work) {
    if (!recording_) return;
    if (cursor_ == kEntries || work > kMostWork) {
      recording_ = false;
      return;
    }
    entries_[cursor_++] = PairKey(q, p) | uint32_t(fate) << kFateShift | uint32_t(work) << kWorkShift;
  }
  void Forget() { known_ = false; }
  // Refinements read back in this frame.
  int ReadBack() const { return readBack_; }

 private:
  struct Line {
    const ScanLine* line;
    uint16_t shadowCount;
    int16_t fixed[6];  // the strip words its Shadows do not set
  };
  struct Edges {
    int16_t lowA, lowB, highA, highB;
    uint8_t flags;
    bool operator==(const Edges&) const = default;
  };
  // An entry is one word: the pair's two Shadows (9 bits each), the fate (2 bits) and the work
  // (12 bits; a refinement of more work ends the frame's recording).
  static_assert(kShadows <= 512);
  static constexpr int kFateShift = 18, kWorkShift = 20;
  static constexpr uint32_t kPairMask = (uint32_t(1) << kFateShift) - 1;
  static constexpr uint64_t kMostWork = (uint64_t(1) << (32 - kWorkShift)) - 1;
  static uint32_t PairKey(int q, int p) { return uint32_t(q) | uint32_t(p) << 9; }

  bool known_ = false;      // lines_, edges_ and cover_ hold the last frame
  bool same_ = false;       // this frame's lines are the last frame's
  bool stored_ = false;     // lines_ and edges_ hold this frame
  int lastCount_ = 0;       // refinements the last frame kept
  bool replaying_ = false;  // this frame reads the last frame's refinements back
  bool recording_ = false;
  int lineCount_ = 0;
  int count_ = 0;   // refinements kept of the last frame
  int cursor_ = 0;  // refinements of this frame so far
  int readBack_ = 0;
  Thresholds thresholds_{};
  Line lines_[kLines];
  Edges edges_[kShadows];
  uint32_t entries_[kEntries];
  PairCover cover_;
};

}  // namespace nuvix::t9
