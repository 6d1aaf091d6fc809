// Shadows of core type 3: runs of blocked beams per scan line, beams spaced BeamPitch +
// BeamWidth, every run its own shadow (no gap is bridged; a single clear beam between two runs
// is shared by both edges), and every shadow widened, narrow ones up to the minimum width,
// never by more than a quarter of the gap to a neighbour.
#include <algorithm>
#include <cstdlib>

#include "common/le_bytes.h"
#include "touchcore/shared/id_ring_line_walk.h"
#include "touchcore/t3/t3_core.h"

namespace nuvix::t3 {

namespace {

constexpr uint8_t kStrongFlag = 0x10;
constexpr uint8_t kOpenStart = 0x40;
constexpr uint8_t kOpenEnd = 0x80;

struct Walk : t5::LineBeams {
  Walk(const CTouchCoreT3& core, int spacing) : LineBeams{core, spacing}, s(spacing) {}
  int s;  // beam spacing
  int Depth(int g) const { return (std::abs(g - 128) * s) >> 7; }
  // The end of a run from the attenuation sum g: k is the code of its last blocked beam, q the
  // code of the beam before that one.
  void RefineEnd(Shadow* sh, int g, int k, int q) const {
    const int d = Depth(g);
    if (g <= 128) {
      if (q != 3) sh->endA = int16_t(sh->endA - d);
      if (q != 2) sh->endB = int16_t(sh->endB - d);
      if (k == 2) sh->endB = int16_t(sh->endB + s);
      if (k == 3) sh->endA = int16_t(sh->endA + s);
    } else if (k == 2) {
      sh->endA = int16_t(sh->endA + d);
      sh->endB = int16_t(sh->endB + s);
    } else if (k == 3) {
      sh->endA = int16_t(sh->endA + s);
      sh->endB = int16_t(sh->endB + d);
    } else {
      sh->endA = int16_t(sh->endA + d);
      sh->endB = int16_t(sh->endB + d);
    }
  }
  // The start of a run from the boundary (c1, c2) in front of it: `before` is the code of the
  // beam before the run, `own` that of its first beam.
  void StartOf(int c1, int c2, int g, int before, int own, int& s1, int& s2) const {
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
};

}  // namespace

uint32_t CTouchCoreT3::ExtractLineShadows(ScanLine& line) {
  line.lastShadow = nullptr;
  const Walk w{*this, line.pitch};
  const int s = line.pitch;
  const uint8_t* const first = line.beams;
  const uint8_t* const last = line.lastBeam;
  int c1 = line.start1 - beamWidth / 2, c2 = line.start2 - beamWidth / 2;
  const int o1 = c1, o2 = c2;
  int hi = 0, lo = 0;
  auto countBeam = [&](const uint8_t* e) { (w.Strong(e) ? hi : lo) += 1; };

  const uint8_t* e = t5::SkipLeadingRun(w, line, c1, c2, hi, lo);
  if (!e) return 0xFF00;

  line.shadowCount = line.weakShadowCount = 0;
  line.firstShadow = reinterpret_cast<Shadow*>(arena->lowNext);
  auto make = [&](int s1, int s2, uint8_t flags, uint16_t beams, const uint8_t* firstBeam) {
    return t5::CutLineShadow(arena, line, s1, s2, c1, c2, flags, beams, firstBeam);
  };
  auto strength = [&]() -> uint8_t { return hi >= lo ? kStrongFlag : 0; };

  // The pending shadow waits for the clear beams after it to refine its end.
  Shadow* pending = nullptr;
  int a0 = 0, a1 = 0, k = 0, q = 0;
  const uint8_t* u = e;
  if (u != first) {
    pending = make(o1, o2, uint8_t(line.startFlags | strength()), uint16_t(hi + lo), first);
    if (!pending) return 0;
    a0 = w.Att(u - 2);
    a1 = w.Att(u);
    k = w.Code(u - 2);
    q = u - 2 > first ? w.Code(u - 4) : 0;
  } else if (line.startFlags & kOpenStart) {
    pending = make(o1, o2, uint8_t(line.startFlags | kStrongFlag), 0, first);
    if (!pending) return 0;
    a0 = 128;
    a1 = w.Att(u);
  }
  w.Advance(c1, c2, w.Code(u));

  bool runOpen = false;
  const uint8_t* runFirst = nullptr;
  int s1 = 0, s2 = 0;
  for (e = u + 2; e <= last; e += 2) {
    const uint8_t* prev = e - 2;
    if (!w.Blocked(e)) {
      if (!runOpen) {
        if (pending) w.RefineEnd(pending, a0 + a1, k, q);
        pending = nullptr;
      } else {
        pending = make(s1, s2, uint8_t(line.angleClass | strength()), uint16_t(hi + lo), runFirst);
        if (!pending) return 0;
        a0 = w.Att(prev);
        a1 = w.Att(e);
        k = w.Code(prev);
        q = prev > runFirst ? w.Code(prev - 2) : w.Code(runFirst - 2);
        runOpen = false;
      }
    } else if (runOpen) {
      countBeam(e);
    } else {
      hi = lo = 0;
      countBeam(e);
      runFirst = e;
      runOpen = true;
      if (!pending) {
        w.StartOf(c1, c2, w.Att(prev) + w.Att(e), w.Code(prev), w.Code(e), s1, s2);
      } else {
        // One clear beam between two runs: its attenuation is shared by both facing edges.
        a1 /= 2;
        w.RefineEnd(pending, a0 + a1, k, q);
        pending = nullptr;
        w.StartOf(c1, c2, w.Att(e) + a1, w.Code(prev), w.Code(e), s1, s2);
      }
    }
    w.Advance(c1, c2, w.Code(e));
  }

  auto endShadow = [&](int d) {
    return make(c1 - d, c2 - d, uint8_t(line.endFlags | kStrongFlag), 0, nullptr);
  };
  if (runOpen) {
    if (!make(s1, s2, uint8_t(line.endFlags | strength()), uint16_t(hi + lo), runFirst)) return 0;
  } else if (!(line.endFlags & kOpenEnd)) {
    if (pending) w.RefineEnd(pending, a0 + a1, k, q);
  } else if (pending) {
    a1 /= 2;
    w.RefineEnd(pending, a0 + a1, k, q);
    if (!endShadow((a1 * s) >> 7)) return 0;
  } else if (!endShadow((w.Att(last) * s) >> 7)) {
    return 0;
  }

  // Widening: every shadow by ShadowWidening, a narrow one further toward the minimum width,
  // each side never past a quarter of the gap to its neighbour.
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
      int v = shadowWidening;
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
  return 1;
}

}  // namespace nuvix::t3
