// Shadows of core type 9: each run of blocked beams on a scan line becomes a Shadow whose two
// edges sit between beams by the beams' attenuation; the line's Shadows are widened and the
// lines that took part are chained so the two line groups alternate.
#include <algorithm>
#include <new>

#include "common/le_bytes.h"
#include "touchcore/shared/thin_tip_shade.h"
#include "touchcore/t9/t9_core.h"

namespace nuvix::t9 {

namespace {

bool Blocked(uint32_t w) { return w >= beam::kBlocked; }
bool Strong(uint32_t w) { return w >= beam::kStrong; }

// One line's beams as the walk reads them.
struct LineBeams {
  const uint8_t* words;
  int count;
  const uint32_t* status;
  const uint8_t* attenuation;
  bool sharing;  // shared shade is looked for in this frame
  int blockAt;   // the attenuation that blocks a beam

  uint16_t Word(int i) const { return LoadU16(words + 2 * i); }
  int Index(int i) const { return Word(i) & kBeamIndexMask; }
  uint16_t Code(int i) const { return Word(i) & kStepMask; }
  uint32_t Status(int i) const { return status[Index(i)]; }
  int Att(int i) const { return attenuation ? attenuation[Index(i)] : 0; }
  bool ClearAt(int i) const { return i < 0 || i >= count || !Blocked(Status(i)); }

  // A tip thinner than the beam spacing that sits between two beams shades each of them by
  // about half, and neither blocks. Two clear neighbours on the line, each shaded by an eighth
  // or more and together as much as blocks one beam, with no blocked beam on either side of
  // the pair, are the tip's run (beside a blocked beam they are the edge of a wider touch).
  // Beam e is clear.
  bool SharesShade(int e) const {
    const int a = Att(e);
    if (a < kShareShade) return false;
    auto pair = [&](int lo, int hi) {
      if (lo < 0 || hi >= count) return false;
      const int other = lo == e ? hi : lo;
      const int b = Att(other);
      return b >= kShareShade && a + b >= blockAt && !Blocked(Status(other)) && ClearAt(lo - 1) &&
             ClearAt(hi + 1);
    };
    return pair(e - 1, e) || pair(e, e + 1);
  }

  // A beam of a run: blocked, or (while sharing) one of a thin tip's pair of shaded clear beams; a
  // clear beam shaded less than that is passed at once.
  bool InRun(int k) const {
    const int b = Index(k);
    if (Blocked(status[b])) return true;
    return sharing && attenuation[b] >= kShareShade && SharesShade(k);
  }
};

struct Point2 {
  int16_t a, b;  // side A and side B coordinates
};

Point2 Advance(Point2 p, uint16_t code, int H) {
  if (code != kStepSecondOnly) p.a = int16_t(p.a + H);
  if (code != kStepFirstOnly) p.b = int16_t(p.b + H);
  return p;
}

int16_t Shift(int b, int H) { return int16_t((b * H) >> 7); }

// The strong flag of a run with more strong beams than weak ones, or as many.
uint8_t StrongBit(int weak, int strong) { return uint8_t(strong >= weak ? kShadowStrong : 0); }

// A Shadow whose high edge waits for the beam after its closing free beam.
struct PendingHigh {
  Shadow* shadow = nullptr;
  int blockedAtt = 0;  // attenuation of the blocked beam at the edge
  uint16_t c0 = 0, c1 = 0;
};

void SettleHigh(const PendingHigh& p, int freeAtt, bool single, int H) {
  Shadow& s = *p.shadow;
  const int b = uint8_t(p.blockedAtt + freeAtt);
  if (b <= 128) {
    const int16_t d = Shift(128 - b, H);
    if (p.c0 != kStepSecondOnly) s.highA = int16_t(s.highA - d);
    if (p.c0 != kStepFirstOnly) s.highB = int16_t(s.highB - d);
    if (!single) {
      if (p.c1 == kStepFirstOnly) s.highB = int16_t(s.highB + H);
      if (p.c1 == kStepSecondOnly) s.highA = int16_t(s.highA + H);
    } else {
      if (p.c0 == kStepFirstOnly && p.c1 == kStepFirstOnly) s.highB = int16_t(s.highB + H);
      if (p.c0 == kStepSecondOnly && p.c1 == kStepSecondOnly) s.highA = int16_t(s.highA + H);
    }
  } else {
    const int16_t d = Shift(b - 128, H);
    if (p.c1 == kStepFirstOnly) {
      s.highA = int16_t(s.highA + d);
      s.highB = int16_t(s.highB + H);
    } else if (p.c1 == kStepSecondOnly) {
      s.highA = int16_t(s.highA + H);
      s.highB = int16_t(s.highB + d);
    } else {
      s.highA = int16_t(s.highA + d);
      s.highB = int16_t(s.highB + d);
    }
  }
}

// The low edge of a run opening at blocked beam r (at `at`) after free beam f.
Point2 LowEdge(Point2 at, int attR, int attF, uint16_t codeR, uint16_t codeF, int H) {
  const int b = uint8_t(attR + attF);
  if (b <= 128) {
    const int16_t d = Shift(128 - b, H);
    if (codeR != kStepSecondOnly) at.a = int16_t(at.a + d);
    if (codeR != kStepFirstOnly) at.b = int16_t(at.b + d);
  } else {
    const int16_t d = Shift(b - 128, H);
    if (codeF != kStepSecondOnly) at.a = int16_t(at.a - d);
    if (codeF != kStepFirstOnly) at.b = int16_t(at.b - d);
  }
  return at;
}

// Widening of one side of a line's Shadows, last to first; gaps on unwidened coordinates.
void Widen(Shadow* first, uint16_t count, bool sideB, int W, int Wmin, ScanLine& line) {
  auto low = [&](Shadow& s) -> int16_t& { return sideB ? s.lowB : s.lowA; };
  auto high = [&](Shadow& s) -> int16_t& { return sideB ? s.highB : s.highA; };
  int aboveLowerGap = 0x7FFF, aboveUpperGap = 0x7FFF;
  const Shadow* aboveNeighbour = nullptr;
  for (int i = count - 1; i >= 0; --i) {
    Shadow& s = first[i];
    const int len = high(s) - low(s);
    int g = len < Wmin ? W + (Wmin - len) / 2 : W;
    int lowerGap = 0x7FFF;
    const Shadow* neighbour = nullptr;
    for (int k = i - 1; k >= 0; --k) {
      if (high(first[k]) < low(s)) {
        lowerGap = int16_t(low(s) - high(first[k])) >> 2;
        neighbour = &first[k];
        break;
      }
    }
    const int upperGap = i == count - 1 ? 0x7FFF : aboveNeighbour == &s ? aboveLowerGap : aboveUpperGap;
    if (g > lowerGap) g = lowerGap;
    if (g > upperGap) g = upperGap;
    aboveLowerGap = lowerGap;
    aboveUpperGap = upperGap;
    aboveNeighbour = neighbour;
    low(s) = int16_t(low(s) - g);
    high(s) = int16_t(high(s) + g);
    if (s.flags >= kShadowEdge) {
      const bool end = s.flags >= kEndsInside;
      int16_t& slot =
          sideB ? (end ? line.widenEndB : line.widenStartB) : (end ? line.widenEndA : line.widenStartA);
      slot = int16_t(g);
    }
  }
}

}  // namespace

bool CTouchCoreT9::ExtractLineShadows(ScanLine& line) {
  line.widenStartA = line.widenEndA = line.widenStartB = line.widenEndB = 0;
  line.shadowCount = 0;
  line.firstShadow = line.lastShadow = nullptr;
  if (!line.firstBeam || !line.lastBeam) return false;
  const LineBeams beams{
      line.firstBeam, int((line.lastBeam - line.firstBeam) / 2) + 1,         beamStatus,
      levels,         levels && LooksForSharedShade(shadedBeams, beamCount), uint8_t(sensitivity + 10)};
  const int N = beams.count;
  const int H = header.beamPitch + header.beamWidth;
  const int half = header.beamWidth / 2;
  const Point2 start{int16_t(line.start1 - half), int16_t(line.start2 - half)};

  Shadow* first = nullptr;
  uint16_t made = 0;
  bool full = false;
  auto make = [&](Point2 low, Point2 high, uint8_t flags, uint16_t total,
                  const uint8_t* firstBeam) -> Shadow* {
    void* mem = arena->CutLow(sizeof(Shadow));
    if (!mem) {
      full = true;
      return nullptr;
    }
    auto* s = new (mem) Shadow{low.a, low.b, high.a, high.b, 0, flags, 0, total, 0, firstBeam, nullptr};
    if (!first) first = s;
    if (!frameShadows) frameShadows = s;
    ++made;
    ++frameShadowCount;
    return s;
  };

  // Leading run.
  Point2 at = start;
  int i = 0, weak = 0, strong = 0;
  while (i < N && beams.InRun(i)) {
    (Strong(beams.Status(i)) ? strong : weak)++;
    at = Advance(at, beams.Code(i), H);
    ++i;
  }
  if (i == N) return false;

  PendingHigh pending;
  if (i > 0) {
    pending.shadow =
        make(start, at, uint8_t(line.startFlags | StrongBit(weak, strong)), uint16_t(i), line.firstBeam);
    pending.blockedAtt = beams.Att(i - 1);
    pending.c1 = beams.Code(i - 1);
    pending.c0 = i >= 2 ? beams.Code(i - 2) : 0;
  } else if (line.startFlags & kStartsInside) {
    pending.shadow = make(at, at, uint8_t(line.startFlags | kShadowStrong), 0, line.firstBeam);
    pending.blockedAtt = 128;
  }
  if (full) return false;

  // Here beam i is free and `at` holds its coordinates.
  for (;;) {
    const bool atEnd = i + 1 == N;
    const bool nextBlocked = !atEnd && beams.InRun(i + 1);
    const bool endShadow = atEnd && (line.endFlags & kEndsInside);
    // A free beam between free beams with no Shadow waiting for its high edge: only its step.
    if (!pending.shadow && !atEnd && !nextBlocked) {
      at = Advance(at, beams.Code(i), H);
      ++i;
      continue;
    }
    const int att = beams.Att(i);
    const bool shared = pending.shadow && (nextBlocked || endShadow);
    const int freeAtt = shared ? att >> 1 : att;
    if (pending.shadow) SettleHigh(pending, freeAtt, nextBlocked, H);
    pending = PendingHigh{};
    const Point2 past = Advance(at, beams.Code(i), H);
    if (atEnd) {
      if (endShadow) {
        const int16_t e = Shift(freeAtt, H);
        const Point2 low{int16_t(past.a - e), int16_t(past.b - e)};
        make(low, past, uint8_t(line.endFlags | kShadowStrong), 0, nullptr);
      }
      break;
    }
    if (!nextBlocked) {
      at = past;
      ++i;
      continue;
    }
    // A run opens at r = i + 1.
    const int r = i + 1;
    const Point2 low = LowEdge(past, beams.Att(r), freeAtt, beams.Code(r), beams.Code(i), H);
    at = past;
    int k = r;
    weak = strong = 0;
    while (k < N && beams.InRun(k)) {
      (Strong(beams.Status(k)) ? strong : weak)++;
      at = Advance(at, beams.Code(k), H);
      ++k;
    }
    const uint8_t strongFlag = StrongBit(weak, strong);
    const uint8_t* runFirst = line.firstBeam + 2 * r;
    if (k == N) {
      // Open at the line end: its high edge is one step past the last beam.
      make(low, at, uint8_t(line.endFlags | strongFlag), uint16_t(k - r), runFirst);
      break;
    }
    pending.shadow = make(low, at, uint8_t(line.lineClass | strongFlag), uint16_t(k - r), runFirst);
    if (full) break;
    pending.blockedAtt = beams.Att(k - 1);
    pending.c1 = beams.Code(k - 1);
    pending.c0 = beams.Code(k - 2);  // k - 2 >= i: the run's previous beam or the free one
    i = k;
  }
  if (full) return false;

  line.firstShadow = first;
  line.lastShadow = made ? first + (made - 1) : nullptr;
  line.shadowCount = made;
  if (made) {
    Widen(first, made, false, shadowGrow, shadowGrowBase, line);
    Widen(first, made, true, shadowGrow, shadowGrowBase, line);
  }
  return true;
}

void CTouchCoreT9::ExtractShadows() {
  activeLines = nullptr;
  frameShadows = nullptr;
  frameShadowCount = 0;
  ScanLine** tail = &activeLines;
  auto append = [&](ScanLine* l) {
    l->nextActive = nullptr;
    *tail = l;
    tail = &l->nextActive;
  };
  ScanLine* g1 = group1Lines;
  ScanLine* g2 = group2Lines;
  while (g1 && g1->lineClass <= 3) {
    ScanLine* l = g1;
    g1 = g1->nextInGroup;
    if (!ExtractLineShadows(*l)) continue;
    append(l);
    while (g2) {
      ScanLine* m = g2;
      g2 = g2->nextInGroup;
      if (ExtractLineShadows(*m)) {
        append(m);
        break;
      }
    }
  }
  for (; g2; g2 = g2->nextInGroup)
    if (ExtractLineShadows(*g2)) append(g2);
  for (; g1; g1 = g1->nextInGroup)
    if (ExtractLineShadows(*g1)) append(g1);
}

}  // namespace nuvix::t9
