// Shadows of core type 3: runs of blocked beams per scan line, beams spaced BeamPitch +
// BeamWidth, every run its own shadow (no gap is bridged; a single clear beam between two runs
// is shared by both edges), and every shadow widened, narrow ones up to the minimum width,
// never by more than a quarter of the gap to a neighbour.
#include <algorithm>
#include <cstdlib>

#include "common/le_bytes.h"
#include "touchcore/shared/id_ring/id_ring_line_walk.h"
#include "touchcore/shared/thin_tip_shade.h"
#include "touchcore/t3/t3_core.h"

namespace nuvix::t3 {

namespace {

constexpr uint8_t kStrongFlag = 0x10;
constexpr uint8_t kOpenStart = 0x40;
constexpr uint8_t kOpenEnd = 0x80;

// The line walk's hooks: the pending Shadow waits for the clear beams after it to refine its
// end (a0, a1 the attenuation beside that end, k and q the codes of its last two beams).
// kSharing: shared shade counts as blocked.
template <bool kSharing>
struct LineWalk : id_ring::IdRingLineWalk {
  LineWalk(const CTouchCoreT3& core, ScanLine& l, int c1, int c2)
      : IdRingLineWalk(core, l, c1, c2), o1(c1), o2(c2), shareBlock(core.sensitivityByte + 10) {}
  const int o1, o2;      // the line's start boundaries
  const int shareBlock;  // attenuation that blocks a clear beam

  // A tip thinner than the beam spacing that sits between two beams shades each of them by
  // about half, and neither blocks. Two clear neighbours on the line, each shaded by an eighth
  // or more and together as much as blocks one beam, with no blocked beam on either side of
  // the pair, are the tip's run (beside a blocked beam they are the edge of a wider touch).
  // (The beam stage marks clear beams shaded by kShareShade or more.)
  bool ClearAt(const uint8_t* e) const { return e < first || e > line.lastBeam || !LineBeams::Blocked(e); }
  bool SharesShade(const uint8_t* e) const {
    auto pair = [&](const uint8_t* lo, const uint8_t* hi) {
      if (lo < first || hi > line.lastBeam) return false;
      const uint8_t* other = lo == e ? hi : lo;
      return (Status(other) & beam3::kShaded) && Att(e) + Att(other) >= shareBlock && ClearAt(lo - 2) &&
             ClearAt(hi + 2);
    };
    return pair(e - 2, e) || pair(e, e + 2);
  }
  bool Blocked(const Beam& b) const {
    if constexpr (kSharing)
      return IdRingLineWalk::Blocked(b) || ((b.status & beam3::kShaded) && SharesShade(b.e));
    else
      return IdRingLineWalk::Blocked(b);
  }
  Shadow* pending = nullptr;
  int a0 = 0, a1 = 0, k = 0, q = 0;
  int s1 = 0, s2 = 0;  // start of the open run

  int Depth(int g) const { return (std::abs(g - 128) * step) >> 7; }
  static uint8_t Strength(const RunCount& r) { return r.MostlyStrong() ? kStrongFlag : 0; }
  void RefinePending() {
    if (pending) RefineRunEnd(*pending, a0 + a1, k, q);
    pending = nullptr;
  }
  // The start of a run from the boundary (c1, c2) in front of it: `before` is the code of the
  // beam before the run, `own` that of its first beam.
  void StartOf(int g, int before, int own) {
    const int d = Depth(g);
    s1 = c1;
    s2 = c2;
    if (g > 128) {
      if (before != 3) s1 -= d;
      if (before != 2) s2 -= d;
    } else {
      if (own != 3) s1 += d;
      if (own != 2) s2 += d;
    }
  }

  bool Open(int lead, const RunCount& r) {
    line.shadowCount = line.weakShadowCount = 0;
    line.firstShadow = reinterpret_cast<Shadow*>(arena->lowNext);
    const uint8_t* const u = At(lead);
    if (lead > 0) {
      pending = Cut(o1, o2, uint8_t(line.startFlags | Strength(r)), r.Total(), first);
      if (!pending) return false;
      a0 = Att(u - 2);
      a1 = Att(u);
      k = Code(u - 2);
      q = u - 2 > first ? Code(u - 4) : 0;
    } else if (line.startFlags & kOpenStart) {
      pending = Cut(o1, o2, uint8_t(line.startFlags | kStrongFlag), 0, first);
      if (!pending) return false;
      a0 = 128;
      a1 = Att(u);
    }
    return true;
  }
  void StartRun(int, const Beam& b) {
    const uint8_t* prev = b.e - 2;
    if (!pending) {
      StartOf(Att(prev) + Att(b.e), Code(prev), Code(b.e));
      return;
    }
    // One clear beam between two runs: its attenuation is shared by both facing edges.
    a1 /= 2;
    RefinePending();
    StartOf(Att(b.e) + a1, Code(prev), Code(b.e));
  }
  bool EndRun(int, const Beam& b, const BeamRun& run) {
    const uint8_t* prev = b.e - 2;
    const uint8_t* runFirst = At(run.first);
    pending = Cut(s1, s2, uint8_t(line.angleClass | Strength(run.count)), run.count.Total(), runFirst);
    if (!pending) return false;
    a0 = Att(prev);
    a1 = Att(b.e);
    k = Code(prev);
    q = prev > runFirst ? Code(prev - 2) : Code(runFirst - 2);
    return true;
  }
  bool Clear(int, const Beam&) {
    RefinePending();
    return true;
  }
  // A line dark from its first beam to its last: one shadow over all of it, open where the
  // line is, so that the line still takes part in its group's crossings.
  bool Through() {
    line.shadowCount = line.weakShadowCount = 0;
    line.firstShadow = reinterpret_cast<Shadow*>(arena->lowNext);
    RunCount r;
    for (int j = 0; j < Beams(); ++j) Count(Read(j), r);
    const uint8_t open = uint8_t((line.startFlags | line.endFlags) & (kOpenStart | kOpenEnd));
    if (!Cut(o1, o2, uint8_t(line.angleClass | open | Strength(r)), r.Total(), first)) return false;
    line.darkThrough = true;
    return true;
  }
  bool Close(bool inRun, const BeamRun& run) {
    auto endShadow = [&](int d) {
      return Cut(c1 - d, c2 - d, uint8_t(line.endFlags | kStrongFlag), 0, nullptr) != nullptr;
    };
    if (inRun)
      return Cut(s1, s2, uint8_t(line.endFlags | Strength(run.count)), run.count.Total(), At(run.first)) !=
             nullptr;
    if (!(line.endFlags & kOpenEnd)) {
      RefinePending();
      return true;
    }
    if (!pending) return endShadow((Att(line.lastBeam) * step) >> 7);
    a1 /= 2;
    RefinePending();
    return endShadow((a1 * step) >> 7);
  }
};

// Widening: every shadow by `widening`, a narrow one further toward the minimum width, each
// side never past a quarter of the gap to its neighbour.
void WidenShadows(ScanLine& line, int16_t widening, int16_t minWidth) {
  line.startWidening = line.endWidening = line.startWidening2 = line.endWidening2 = 0;
  const int n = line.shadowCount;
  line.lastShadow = n ? line.ShadowAt(n - 1) : nullptr;
  for (int edge = 0; edge < 2; ++edge) {
    int gapAbove = 0x7FFF;
    for (int i = n - 1; i >= 0; --i) {
      Shadow* sh = line.ShadowAt(i);
      int16_t& start = edge ? sh->startB : sh->startA;
      int16_t& end = edge ? sh->endB : sh->endA;
      int gapBelow = 0x7FFF;
      int foundAt = -1;
      for (int j = i - 1; j >= 0; --j) {
        const int below = edge ? line.ShadowAt(j)->endB : line.ShadowAt(j)->endA;
        if (below < start) {
          gapBelow = (start - below) >> 2;
          foundAt = j;
          break;
        }
      }
      const int16_t width = int16_t(end - start);
      int v = widening;
      if (width < minWidth) v += int16_t(minWidth - width) >> 1;
      v = std::min({v, gapBelow, gapAbove});
      start = int16_t(start - v);
      end = int16_t(end + v);
      if (sh->flags >= kOpenStart && sh->flags < kOpenEnd)
        (edge ? line.startWidening2 : line.startWidening) = int16_t(v);
      else if (sh->flags >= kOpenEnd)
        (edge ? line.endWidening2 : line.endWidening) = int16_t(v);
      if (foundAt == i - 1) gapAbove = gapBelow;
    }
  }
}

template <bool kSharing>
RunWalk WalkLine(const CTouchCoreT3& core, ScanLine& line) {
  LineWalk<kSharing> w{core, line, line.start1 - core.header.beamWidth / 2,
                       line.start2 - core.header.beamWidth / 2};
  const RunWalk r = WalkRuns(w);
  if (r != RunWalk::kBlockedThrough || w.Beams() < 1) return r;
  return w.Through() ? RunWalk::kWalked : RunWalk::kFull;
}

}  // namespace

uint32_t CTouchCoreT3::ExtractLineShadows(ScanLine& line) {
  line.lastShadow = nullptr;
  switch (sharedShade ? WalkLine<true>(*this, line) : WalkLine<false>(*this, line)) {
    case RunWalk::kBlockedThrough:
      return 0xFF00;
    case RunWalk::kFull:
      return 0;
    case RunWalk::kWalked:
      break;
  }
  WidenShadows(line, shadowWidening, minWidth);
  return 1;
}

}  // namespace nuvix::t3
