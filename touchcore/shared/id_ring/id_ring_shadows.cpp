// Shadows of the identifier-ring base, with core type 5's line walk: runs of blocked beams per
// scan line (a clear beam between two runs parts them), their edges refined from the attenuation
// of the beams beside them, open line ends, and the widening to a minimum width.
#include <algorithm>

#include "common/le_bytes.h"
#include "touchcore/shared/id_ring/id_ring_base.h"
#include "touchcore/shared/id_ring/id_ring_line_walk.h"

namespace nuvix::id_ring {

namespace {

constexpr uint8_t kStrongFlag = 0x10;
constexpr uint8_t kOpenStart = 0x40;
constexpr uint8_t kOpenEnd = 0x80;

// The line walk's hooks. The pending Shadow waits for the clear beams after it to refine its
// end (a0, a1 the attenuation beside that end, pendingCode the code of its last beam); a clear
// beam between two runs whose attenuation stays under the gap threshold joins both runs into
// the pending Shadow.
struct LineWalk : IdRingLineWalk {
  LineWalk(const IdRingBase& core, ScanLine& l)
      : IdRingLineWalk(core, l, l.start1, l.start2), gapThreshold(core.gapAttenuationThreshold) {}
  const int gapThreshold;
  Shadow* pending = nullptr;
  int a0 = 0, a1 = 0, pendingCode = 0;
  int s1 = 0, s2 = 0;  // start of the open run

  int Offset(int g) const {
    g &= 0xFF;
    return g <= 128 ? -(((128 - g) * step) >> 7) : (((g - 128) * step) >> 7);
  }
  // Moves a shadow's end by the attenuation sum g of the beams on either side of it.
  void RefineEnd(Shadow* s, int g) const { RefineRunEnd(*s, g & 0xFF, pendingCode, pendingCode); }
  // The start of a run from the boundary (c1, c2) in front of it.
  void StartOf(int g, int code) {
    const int d = -Offset(g);
    s1 = code == 3 ? c1 : c1 + d;
    s2 = code == 2 ? c2 : c2 + d;
  }
  void EndAtBoundary(Shadow* s) const {
    s->endA = int16_t(c1);
    s->endB = int16_t(c2);
  }
  uint8_t Strength(const RunCount& r) {
    if (r.MostlyStrong()) return kStrongFlag;
    ++line.weakShadowCount;
    return 0;
  }
  // A run joined to the pending Shadow: its beams, and its weakness.
  void Join(Shadow* s, const RunCount& r) {
    if (!r.MostlyStrong() && (s->flags & kStrongFlag)) {
      s->flags = uint8_t(s->flags & ~kStrongFlag);
      ++line.weakShadowCount;
    }
    s->beamCount = uint16_t(s->beamCount + r.Total());
  }

  bool Open(int lead, const RunCount& r) {
    line.shadowCount = line.weakShadowCount = 0;
    line.firstShadow = reinterpret_cast<Shadow*>(arena->lowNext);
    line.lastShadow = nullptr;
    const uint8_t* const u = At(lead);
    if (lead > 0) {
      const uint8_t flags = uint8_t(line.startFlags | Strength(r));
      pending =
          CutLineShadow(arena, line, line.start1, line.start2, c1, c2, flags, uint16_t(r.Total()), first);
      if (!pending) return false;
      a0 = Att(u - 2);
      a1 = Att(u);
      pendingCode = Code(u - 2);
    } else if (line.startFlags & kOpenStart) {
      pending = CutLineShadow(arena, line, line.start1, line.start2, c1, c2,
                              uint8_t(line.startFlags | kStrongFlag), 0, first);
      if (!pending) return false;
      EndAtBoundary(pending);
      a0 = 128;
      a1 = Att(u);
      pendingCode = 0;
    }
    return true;
  }
  void StartRun(int, const Beam& b) {
    const uint8_t* prev = b.e - 2;
    if (!pending) {
      StartOf(Att(prev) + Att(b.e), Code(prev));
    } else if (a1 < gapThreshold) {
      // The clear beam between the runs is shared between both facing edges.
      a1 /= 2;
      RefineEnd(pending, a0 + a1);
      pending = nullptr;
      StartOf(Att(b.e) + a1, Code(prev));
    } else {
      pending->beamCount = uint16_t(pending->beamCount + 1);
    }
  }
  bool EndRun(int, const Beam& b, const BeamRun& run) {
    Shadow* s = pending;
    if (s) {
      Join(s, run.count);
    } else {
      s = Cut(s1, s2, uint8_t(line.angleClass | Strength(run.count)), run.count.Total(), At(run.first));
      if (!s) return false;
    }
    EndAtBoundary(s);
    pending = s;
    const uint8_t* prev = b.e - 2;
    a0 = Att(prev);
    a1 = Att(b.e);
    pendingCode = Code(prev);
    return true;
  }
  bool Clear(int, const Beam&) {
    if (pending) RefineEnd(pending, a0 + a1);
    pending = nullptr;
    return true;
  }
  bool Close(bool inRun, const BeamRun& run);
  // A line dark from its first beam to its last: one shadow over all of it, open where the
  // line is, so that the line still takes part in its group's crossings.
  bool Through() {
    line.shadowCount = line.weakShadowCount = 0;
    line.firstShadow = reinterpret_cast<Shadow*>(arena->lowNext);
    line.lastShadow = nullptr;
    RunCount r;
    for (int j = 0; j < Beams(); ++j) Count(Read(j), r);
    const uint8_t open = uint8_t((line.startFlags | line.endFlags) & (kOpenStart | kOpenEnd));
    if (!CutLineShadow(arena, line, line.start1, line.start2, c1, c2,
                       uint8_t(line.angleClass | open | Strength(r)), uint16_t(r.Total()), first))
      return false;
    line.darkThrough = true;
    return true;
  }
};

bool LineWalk::Close(bool inRun, const BeamRun& run) {
  auto endShadow = [&](int d) {
    return Cut(c1 - d, c2 - d, uint8_t(line.endFlags | kStrongFlag), 0, nullptr) != nullptr;
  };
  if (inRun) {
    if (!pending)
      return Cut(s1, s2, uint8_t(line.endFlags | Strength(run.count)), run.count.Total(), At(run.first)) !=
             nullptr;
    Join(pending, run.count);
    pending->flags = uint8_t(pending->flags | line.endFlags);
    EndAtBoundary(pending);
    return true;
  }
  if (!(line.endFlags & kOpenEnd)) {
    if (pending) RefineEnd(pending, a0 + a1);
    return true;
  }
  if (!pending) return endShadow((Att(line.lastBeam) * step) >> 7);
  if (a1 < gapThreshold) {
    pending->flags = uint8_t(pending->flags | kOpenEnd);
    pending->beamCount = uint16_t(pending->beamCount + 1);
    EndAtBoundary(pending);
    return true;
  }
  a1 /= 2;
  RefineEnd(pending, a0 + a1);
  return endShadow((a1 * step) >> 7);
}

// Minimum width: each side of a gap gives at most a quarter of it.
void WidenShadows(ScanLine& line, int minWidth) {
  line.startWidening = line.endWidening = 0;
  const int n = line.shadowCount;
  line.lastShadow = n ? line.ShadowAt(n - 1) : nullptr;
  int gapAbove[2] = {0x7FFF, 0x7FFF};
  for (int k = n - 1; k >= 0; --k) {
    Shadow* s = line.ShadowAt(k);
    const Shadow* below = k > 0 ? line.ShadowAt(k - 1) : nullptr;
    int16_t* starts[2] = {&s->startA, &s->startB};
    int16_t* ends[2] = {&s->endA, &s->endB};
    for (int edge = 0; edge < 2; ++edge) {
      const int belowEnd = below ? (edge ? below->endB : below->endA) : 0;
      const int gapBelow = below && belowEnd < *starts[edge] ? (*starts[edge] - belowEnd) >> 2 : 0x7FFF;
      const int span = int16_t(*ends[edge] - *starts[edge]);
      if (span < minWidth) {
        int widen = (minWidth - span) >> 1;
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
}

}  // namespace

uint32_t IdRingBase::ExtractLineShadows(ScanLine& line) {
  LineWalk w{*this, line};
  RunWalk r = WalkRuns(w);
  if (r == RunWalk::kBlockedThrough && profile->crossDarkLines && w.Beams() >= 1)
    r = w.Through() ? RunWalk::kWalked : RunWalk::kFull;
  switch (r) {
    case RunWalk::kBlockedThrough:
      return 0xFF00;
    case RunWalk::kFull:
      return 0;
    case RunWalk::kWalked:
      break;
  }
  WidenShadows(line, int(minShadowWidth));
  return 1;
}

void IdRingBase::ExtractShadows() {
  arena->MarkLow();
  shadowLines[0] = shadowLines[1] = nullptr;
  darkLines = 0;
  if (!beamLevels || !beamStatus) return;
  for (int g = 0; g < 2; ++g) {
    ScanLine** tail = &shadowLines[g];
    for (ScanLine* l = scanLines[g]; l; l = l->next) {
      l->shadowNext = nullptr;
      l->darkThrough = false;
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
      while (after->shadowNext && after->shadowNext->weakShadowCount >= l->weakShadowCount)
        after = after->shadowNext;
      l->shadowNext = after->shadowNext;
      after->shadowNext = l;
    }
  }
  if (profile->crossDarkLines) SortOutDarkLines();
}

}  // namespace nuvix::id_ring
