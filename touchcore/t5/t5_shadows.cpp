// Shadows of core type 5: runs of blocked beams per scan line, their edges refined from the
// attenuation of the beams beside them, single clear beams bridged, open line ends, and the
// widening to a minimum width.
#include <algorithm>

#include "common/le_bytes.h"
#include "touchcore/shared/id_ring_line_walk.h"
#include "touchcore/t5/t5_core.h"

namespace nuvix::t5 {

namespace {

constexpr uint8_t kStrongFlag = 0x10;
// The widening step compares flags by size, so these two must stay the highest bits: 0x50 counts
// as open at the start, and 0xC0, with both bits set, as open at the end.
constexpr uint8_t kOpenStart = 0x40;
constexpr uint8_t kOpenEnd = 0x80;

struct LineWalk : LineBeams {
  LineWalk(const T5Base& core, int p) : LineBeams{core, p}, pitch(p) {}
  int pitch;
  // Turns an attenuation sum into a shift around the neutral sum 128. With a pitch of 64, a sum of
  // 64 gives -32 and 192 gives 32.
  int Offset(int g) const {
    g &= 0xFF;
    return g <= 128 ? -(((128 - g) * pitch) >> 7) : (((g - 128) * pitch) >> 7);
  }
  // Moves a shadow's end by the attenuation sum g of the beams on either side of it.
  void RefineEnd(Shadow* s, int g, int code) const {
    const int d = Offset(g);
    // Codes 2 and 3 move one side by the whole pitch and only the other by the measured shift.
    if (code == 2) {
      s->endA = int16_t(s->endA + d);
      s->endB = int16_t(s->endB + pitch);
    } else if (code == 3) {
      s->endA = int16_t(s->endA + pitch);
      s->endB = int16_t(s->endB + d);
    } else {
      s->endA = int16_t(s->endA + d);
      s->endB = int16_t(s->endB + d);
    }
  }
  // The start of a run from the boundary (c1, c2) in front of it.
  void StartOf(int c1, int c2, int g, int code, int& s1, int& s2) const {
    // The sign is turned because darker beams push a start back against the walk, where they push
    // an end forward.
    const int d = -Offset(g);
    s1 = code == 3 ? c1 : c1 + d;
    s2 = code == 2 ? c2 : c2 + d;
  }
};

}  // namespace

// Closes a gap of one to three clear beams when a run beside it has at least 2 * gap + 1 beams:
// one clear beam needs a run of 3, three need 7. A gap is judged when the run behind it ends,
// since both runs may count. Clear beams before the first run have no gapStart and stay clear.
void T5Base::BridgeShadowGaps(ScanLine& line) {
  LineWalk w{*this, line.pitch};
  int run = 0, gap = 0, prevRun = 0;
  const uint8_t* gapStart = nullptr;
  auto bridge = [&] {
    const uint8_t* e = gapStart;
    for (int k = 0; k < gap; ++k, e += 2) beamStatus[w.Index(e)].status |= beam5::kBlockedBit;
  };
  for (const uint8_t* e = line.beams; e <= line.lastBeam; e += 2) {
    if (w.Blocked(e)) {
      ++run;
    } else if (run == 0) {
      // A fourth clear beam makes the gap too long; without gapStart it cannot be bridged later.
      if (gap >= 3)
        gapStart = nullptr;
      else
        ++gap;
    } else {
      if (gapStart && (run >= 2 * gap + 1 || prevRun >= 2 * gap + 1)) bridge();
      gapStart = e;
      gap = 1;
      // This is the bare run, even if the gap before it was just bridged, so joined runs do not
      // add up.
      prevRun = run;
      run = 0;
    }
  }
  // The last gap has seen no clear beam after a later run, so it is judged here, by the run before
  // it alone.
  if (gapStart && prevRun >= 2 * gap + 1 && (line.endFlags & kOpenEnd)) bridge();
}

// Walks the line once, with (c1, c2) as the boundary in front of beam e. The newest shadow stays
// pending while its end may still change, which is for one clear beam at most. A result with a
// zero low byte makes ExtractShadows leave the line out, even if some shadows were already cut.
uint32_t T5Base::ExtractLineShadows(ScanLine& line) {
  if (profile->bridgeGaps) BridgeShadowGaps(line);
  const LineWalk w{*this, line.pitch};
  const int p = line.pitch;
  const uint8_t* const first = line.beams;
  const uint8_t* const last = line.lastBeam;
  int c1 = line.start1, c2 = line.start2;
  int hi = 0, lo = 0;
  auto countBeam = [&](const uint8_t* e) { (w.Strong(e) ? hi : lo) += 1; };

  const uint8_t* e = SkipLeadingRun(w, line, c1, c2, hi, lo);
  if (!e) return 0xFF00;

  line.shadowCount = line.weakShadowCount = 0;
  line.firstShadow = reinterpret_cast<Shadow*>(arena->lowNext);
  line.lastShadow = nullptr;
  auto make = [&](int s1, int s2, uint8_t flags, uint16_t beams, const uint8_t* firstBeam) {
    return CutLineShadow(arena, line, s1, s2, c1, c2, flags, beams, firstBeam);
  };
  // Call this once for each new shadow, as it also counts the weak ones. A tie is strong.
  auto strength = [&]() -> uint8_t {
    if (hi >= lo) return kStrongFlag;
    ++line.weakShadowCount;
    return 0;
  };
  // A weak run makes a strong shadow weak and counts it once; a strong run never lifts a weak
  // shadow.
  auto join = [&](Shadow* s) {
    if (hi < lo && (s->flags & kStrongFlag)) {
      s->flags = uint8_t(s->flags & ~kStrongFlag);
      ++line.weakShadowCount;
    }
    s->beamCount = uint16_t(s->beamCount + hi + lo);
  };

  Shadow* pending = nullptr;
  int a0 = 0, a1 = 0, pendingCode = 0;
  const uint8_t* u = e;
  if (u != first) {
    const uint8_t flags = uint8_t(line.startFlags | strength());
    pending = make(line.start1, line.start2, flags, uint16_t(hi + lo), first);
    if (!pending) return 0;
    a0 = w.Att(u - 2);
    a1 = w.Att(u);
    pendingCode = w.Code(u - 2);
  } else if (line.startFlags & kOpenStart) {
    const int k1 = c1, k2 = c2;
    pending = make(line.start1, line.start2, uint8_t(line.startFlags | kStrongFlag), 0, first);
    if (!pending) return 0;
    pending->endA = int16_t(k1);
    pending->endB = int16_t(k2);
    // No beam was measured before the line, so the neutral 128 stands in: the end then moves by a1
    // alone, 16 for an a1 of 32 at pitch 64.
    a0 = 128;
    a1 = w.Att(u);
    pendingCode = 0;
  }
  w.Advance(c1, c2, w.Code(u));

  bool runOpen = false;
  const uint8_t* runFirst = nullptr;
  int s1 = 0, s2 = 0;
  for (e = u + 2; e <= last; e += 2) {
    const uint8_t* prev = e - 2;
    if (!w.Blocked(e)) {
      if (!runOpen) {
        // A second clear beam in a row rules out a join, so the end can be settled.
        if (pending) w.RefineEnd(pending, a0 + a1, pendingCode);
        pending = nullptr;
      } else {
        Shadow* s = pending;
        if (s) {
          join(s);
        } else {
          s = make(s1, s2, uint8_t(line.angleClass | strength()), uint16_t(hi + lo), runFirst);
          if (!s) return 0;
        }
        s->endA = int16_t(c1);
        s->endB = int16_t(c2);
        pending = s;
        a0 = w.Att(prev);
        a1 = w.Att(e);
        pendingCode = w.Code(prev);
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
        w.StartOf(c1, c2, w.Att(prev) + w.Att(e), w.Code(prev), s1, s2);
      } else if (a1 < gapAttenuationThreshold) {
        // The clear beam between the runs is shared between both facing edges.
        a1 /= 2;
        // An a1 of 40 gives 20 to this end and 20 to the next start, so its shade is not counted
        // twice.
        w.RefineEnd(pending, a0 + a1, pendingCode);
        pending = nullptr;
        w.StartOf(c1, c2, w.Att(e) + a1, w.Code(prev), s1, s2);
      } else {
        // The dark gap beam becomes part of the shadow, which stays pending for join to add the
        // new run.
        pending->beamCount = uint16_t(pending->beamCount + 1);
      }
    }
    w.Advance(c1, c2, w.Code(e));
  }

  const bool openEnd = (line.endFlags & kOpenEnd) != 0;
  // Cuts a shadow of no beams reaching d back from the line's end. With an attenuation of 64 and a
  // pitch of 64, d is 32.
  auto endShadow = [&](int d) {
    const int k1 = c1, k2 = c2;
    Shadow* s = make(k1 - d, k2 - d, uint8_t(line.endFlags | kStrongFlag), 0, nullptr);
    return s != nullptr;
  };
  // Runs are closed at a clear beam, so one that reaches the last beam is still open here.
  if (runOpen) {
    if (pending) {
      join(pending);
      pending->flags = uint8_t(pending->flags | line.endFlags);
      pending->endA = int16_t(c1);
      pending->endB = int16_t(c2);
    } else if (!make(s1, s2, uint8_t(line.endFlags | strength()), uint16_t(hi + lo), runFirst)) {
      return 0;
    }
  } else if (!openEnd) {
    if (pending) w.RefineEnd(pending, a0 + a1, pendingCode);
  } else if (pending) {
    if (a1 < gapAttenuationThreshold) {
      pending->flags = uint8_t(pending->flags | kOpenEnd);
      pending->beamCount = uint16_t(pending->beamCount + 1);
      pending->endA = int16_t(c1);
      pending->endB = int16_t(c2);
    } else {
      a1 /= 2;
      w.RefineEnd(pending, a0 + a1, pendingCode);
      if (!endShadow((a1 * p) >> 7)) return 0;
    }
  } else if (!endShadow((w.Att(last) * p) >> 7)) {
    return 0;
  }

  // Minimum width: each side of a gap gives at most a quarter of it.
  line.startWidening = line.endWidening = 0;
  const int n = line.shadowCount;
  line.lastShadow = n ? line.ShadowAt(n - 1) : nullptr;
  int gapAbove[2] = {0x7FFF, 0x7FFF};
  // Going from last to first, each gap is measured before either of its edges moves, and gapAbove
  // carries that quarter to the shadow below.
  for (int k = n - 1; k >= 0; --k) {
    Shadow* s = line.ShadowAt(k);
    const Shadow* below = k > 0 ? line.ShadowAt(k - 1) : nullptr;
    int16_t* starts[2] = {&s->startA, &s->startB};
    int16_t* ends[2] = {&s->endA, &s->endB};
    for (int edge = 0; edge < 2; ++edge) {
      const int belowEnd = below ? (edge ? below->endB : below->endA) : 0;
      const int gapBelow = below && belowEnd < *starts[edge] ? (*starts[edge] - belowEnd) >> 2 : 0x7FFF;
      const int span = int16_t(*ends[edge] - *starts[edge]);
      if (span < int(minShadowWidth)) {
        // Both edges move equally, so the middle stays. For a minimum of 40 and a span of 20 this
        // is 10, but a gap of 24 allows only 6, leaving a width of 32.
        int widen = (int(minShadowWidth) - span) >> 1;
        widen = std::min({widen, gapBelow, gapAbove[edge]});
        *starts[edge] = int16_t(*starts[edge] - widen);
        *ends[edge] = int16_t(*ends[edge] + widen);
        if (s->flags >= kOpenStart && s->flags < kOpenEnd)
          line.startWidening = int16_t(edge == 0 ? widen : std::max<int>(line.startWidening, widen));
        else if (s->flags >= kOpenEnd)
          line.endWidening = int16_t(edge == 0 ? widen : std::max<int>(line.endWidening, widen));
      }
      gapAbove[edge] = gapBelow;
    }
  }
  return 1;
}

void T5Base::ExtractShadows() {
  arena->MarkLow();
  // Cleared before the check, so a frame without levels or status leaves empty lists.
  shadowLines[0] = shadowLines[1] = nullptr;
  if (!beamLevels || !beamStatus) return;
  for (int g = 0; g < 2; ++g) {
    ScanLine** tail = &shadowLines[g];
    for (ScanLine* l = scanLines[g]; l; l = l->next) {
      l->shadowNext = nullptr;
      const uint32_t r = profile->extractLine ? profile->extractLine(*this, *l) : ExtractLineShadows(*l);
      if (!(r & 0xFF)) continue;
      if (profile->linesInTableOrder) {
        *tail = l;
        tail = &l->shadowNext;
        continue;
      }
      ScanLine*& head = shadowLines[g];
      if (!head) {
        head = l;
        continue;
      }
      ScanLine* after = head;
      // Behind the head, lines stand in falling order of weakShadowCount, and equal counts keep
      // their order in scanLines.
      while (after->shadowNext && after->shadowNext->weakShadowCount >= l->weakShadowCount)
        after = after->shadowNext;
      l->shadowNext = after->shadowNext;
      after->shadowNext = l;
    }
  }
}

}  // namespace nuvix::t5
