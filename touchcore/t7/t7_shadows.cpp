// Shadows of core type 7: along every line the frame scanned, the runs of blocked beams (or of
// blocked positions on lines with extra beams) become Shadows whose edges sit between beams by
// the attenuation bytes; they are widened, and the lines with Shadows are chained so that the
// two line groups alternate.
//
// A line's walk works in walk units: 0 at start1, one step per position. The near coordinate is
// start1 + u (start1 - u on kind-10 lines, whose start1 end runs backwards), so a kind-10
// Shadow's start lies above its end.
#include <algorithm>
#include <new>

#include "common/le_bytes.h"
#include "touchcore/t7/t7_core.h"

namespace nuvix::t7 {

namespace {

bool IsBlocked(uint32_t w) { return w >= beam::kBlocked; }
bool IsReadaptBlocked(uint32_t w) { return w >= beam::kBlockedReadapting; }

// One element of a walk: a beam, or a position with its extra beams.
struct Element {
  uint32_t status;  // the beam's word (a position: its first blocked beam's)
  int attenuation;
  uint8_t normal, readapting;  // blocked beams by kind
  const uint8_t* word;         // its first beam word
  bool unlit = false;          // read no light: the frame did not light it (a position: none of its beams)
};

// An element of one beam; an unlit beam reads as clear.
Element BeamElement(uint32_t st, const uint8_t* levels, int index, const uint8_t* w) {
  const int a = levels ? levels[index] : 0;
  const bool unlit = a == kUnlitBeam;
  const uint8_t normal = IsBlocked(st) && !IsReadaptBlocked(st), readapting = IsReadaptBlocked(st);
  return {st, unlit ? 0 : a, normal, readapting, w, unlit};
}

struct WalkRules {
  bool corner = false;  // kinds 9 and 10
  int sign = 1;         // -1: the near coordinate runs backwards
  int farSign = 1;      // far = near + (start2 - start1), or start1 + start2 - near
};

// The Shadows of one line in walk units, before their conversion to coordinates.
struct Piece {
  int u0, u1;
  uint8_t flags;
  uint16_t beams;
  const uint8_t* first;
};

int Scale(int s, int a) { return s * a / 128; }  // truncates toward zero

class LineWalk {
 public:
  LineWalk(CTouchCoreT7& core, ScanLine& line, const WalkRules& rules, const Element* e, int n)
      : c_(core), l_(line), r_(rules), e_(e), n_(n), s_(line.advance + line.widthPart) {}

  bool Run();

 private:
  Piece* Make(int u0, int u1, uint8_t flags, uint16_t beams, const uint8_t* first) {
    auto* p = static_cast<Piece*>(c_.arena->CutScratch(sizeof(Piece)));
    if (!p) {
      full_ = true;
      return nullptr;
    }
    *p = {u0, u1, flags, beams, first};
    if (!first_) first_ = p;
    ++count_;
    return p;
  }
  void Refine(int t) {
    waiting_->u1 += Scale(s_, t - 128);
    waiting_ = nullptr;
  }
  uint8_t Reliability(int normal, int readapting) const {
    return readapting > 0 && readapting >= normal ? kShadowUnreliable : 0;
  }
  void Widen();
  bool Store();

  CTouchCoreT7& c_;
  ScanLine& l_;
  const WalkRules r_;
  const Element* e_;
  const int n_;
  const int s_;
  // Pieces are cut from the scratch top downward: first_ is the highest, piece k at first_ - k.
  Piece* first_ = nullptr;
  int count_ = 0;
  bool full_ = false;
  Piece* waiting_ = nullptr;  // a Shadow whose end waits for its closing beam's neighbour
  int waitT_ = 0;
  int closeAt_ = -1;  // the clear beam that closed the waiting Shadow
  Piece* PieceAt(int k) const { return first_ - k; }
};

bool LineWalk::Run() {
  const int n = n_, s = s_;
  auto pos = [&](int i) { return i * s; };
  bool inRun = false, leading = false;
  bool unlitEdge = false;  // the run borders a beam the frame did not light: its extent is unknown
  int runU = 0, runFirst = 0, normal = 0, readapting = 0;
  Piece* reopened = nullptr;  // a corner Shadow that a weak gap beam joins to the next run

  if (n == 0) return false;
  if (IsBlocked(e_[0].status)) {
    inRun = leading = true;
  } else if (l_.startFlags & kShadowAtStart) {
    // Open at the line's start: an empty Shadow up to the first beam, refined by its light.
    const uint8_t flags = uint8_t(l_.startFlags | (r_.corner ? 0 : kShadowUnreliable));
    if (!(waiting_ = Make(0, 0, flags, 0, nullptr))) return false;
    waitT_ = 128;
    closeAt_ = 0;
  }
  for (int i = 0; i < n; ++i) {
    const Element& e = e_[i];
    if (IsBlocked(e.status)) {
      if (!inRun) {
        const int gap = e_[i - 1].attenuation;
        if (r_.corner && waiting_ && closeAt_ == i - 1 && waiting_->beams && gap >= c_.sensitivity / 2) {
          // One weak gap beam between two runs of a corner line joins them.
          reopened = waiting_;
          waiting_ = nullptr;
          runU = reopened->u0;
          runFirst = -1;
          normal = readapting = 0;
          ++reopened->beams;
        } else {
          int a = gap + e.attenuation;
          if (waiting_ && closeAt_ == i - 1) {
            // One clear beam between two Shadows: its attenuation splits between both edges.
            Refine(waitT_ + gap / 2);
            a = (gap - gap / 2) + e.attenuation;
          }
          runU = pos(i) - Scale(s, a - 128);
          runFirst = i;
          normal = readapting = 0;
          unlitEdge = false;
        }
        unlitEdge = unlitEdge || e_[i - 1].unlit;
        inRun = true;
      }
      normal += e.normal;
      readapting += e.readapting;
      continue;
    }
    if (inRun) {
      inRun = false;
      const int beams = normal + readapting;
      const uint8_t unknown = unlitEdge || e.unlit ? kShadowUnreliable : 0;
      if (reopened) {
        reopened->u1 = pos(i);
        reopened->beams = uint16_t(reopened->beams + (i - 1 - closeAt_));
        reopened->flags |= unknown;
        waiting_ = reopened;
        reopened = nullptr;
      } else {
        const uint8_t base = leading ? l_.startFlags : l_.kind;
        const uint8_t flags = uint8_t(base | Reliability(normal, readapting) | unknown);
        if (!(waiting_ = Make(runU, pos(i), flags, uint16_t(beams), e_[runFirst].word))) return false;
      }
      leading = false;
      waitT_ = e_[i - 1].attenuation;
      closeAt_ = i;
      continue;
    }
    if (waiting_ && closeAt_ == i - 1) Refine(waitT_ + e_[i - 1].attenuation);
    // Corner lines: two partly lit clear beams, then a clear one, make a one-beam Shadow.
    if (r_.corner && i >= 2 && !waiting_ && closeAt_ < i - 2) {
      const Element& a = e_[i - 2];
      const Element& b = e_[i - 1];
      const int sum = a.attenuation + b.attenuation;
      if (!IsBlocked(a.status) && !IsBlocked(b.status) && a.attenuation > 0 && b.attenuation > 0 &&
          sum > c_.sensitivity && e.attenuation <= 9) {
        const int width = sum >= 128 ? s : Scale(s, sum);
        const int u0 = pos(i - 1) - width / 2;
        if (!Make(u0, u0 + width, l_.kind, 1, a.word)) return false;
        closeAt_ = i;
      }
    }
  }
  const int uEnd = pos(n);
  if (inRun) {
    if (leading) return false;  // blocked from end to end
    const uint8_t unknown = unlitEdge ? kShadowUnreliable : 0;
    if (reopened) {
      reopened->u1 = uEnd;
      reopened->flags = uint8_t(l_.endFlags | (reopened->flags & kShadowUnreliable) | unknown);
    } else {
      const uint8_t flags = uint8_t(l_.endFlags | Reliability(normal, readapting) | unknown);
      if (!Make(runU, uEnd, flags, uint16_t(normal + readapting), e_[runFirst].word)) return false;
    }
  } else if (l_.endFlags & kShadowAtEnd) {
    int u = e_[n - 1].attenuation;
    if (waiting_ && closeAt_ == n - 1) {
      Refine(waitT_ + u / 2);
      u -= u / 2;
    }
    const uint8_t flags = uint8_t(l_.endFlags | (r_.corner ? 0 : kShadowUnreliable));
    if (r_.corner) {
      if (!Make(uEnd - s, uEnd, flags, 1, e_[n - 1].word)) return false;
    } else if (!Make(uEnd - Scale(s, u), uEnd, flags, 0, nullptr)) {
      return false;
    }
  } else if (waiting_ && closeAt_ == n - 1) {
    Refine(waitT_ + e_[n - 1].attenuation);
  }
  if (count_ == 0) return false;
  Widen();
  return Store();
}

void LineWalk::Widen() {
  const int W = c_.shadowGrow, Wmin = c_.shadowGrowBase;
  // Gaps before any widening: gap[k] lies between piece k - 1 and piece k.
  auto gapBefore = [&](int k) { return k > 0 ? PieceAt(k)->u0 - PieceAt(k - 1)->u1 : -1; };
  int nextGap = -1;  // gap to the following piece, -1 past the last
  for (int k = count_ - 1; k >= 0; --k) {
    Piece& p = *PieceAt(k);
    const int prevGap = gapBefore(k);
    const int width = p.u1 - p.u0;
    int grow;
    if (!r_.corner) {
      grow = W + (width < Wmin ? (Wmin - width) / 2 : 0);
    } else {
      grow = width < W ? (W - width) / 2 : 0;
    }
    if (prevGap >= 0) grow = std::min(grow, std::max(prevGap, 0) / 4);
    if (nextGap >= 0) grow = std::min(grow, std::max(nextGap, 0) / 4);
    nextGap = prevGap;
    p.u0 -= grow;
    p.u1 += grow;
    if (!r_.corner) {
      if (p.flags & kShadowAtStart) l_.startWiden = int16_t(grow);
      if (p.flags & kShadowAtEnd) l_.endWiden = int16_t(grow);
    }
  }
  l_.startWidenCopy = l_.startWiden;
  l_.endWidenCopy = l_.endWiden;
}

bool LineWalk::Store() {
  // The line's Shadows lie next to each other at the low end.
  Shadow* first = nullptr;
  for (int k = 0; k < count_; ++k) {
    auto* s = static_cast<Shadow*>(c_.arena->CutLow(sizeof(Shadow)));
    if (!s) return false;
    if (!first) first = s;
    const Piece& p = *PieceAt(k);
    const int near0 = l_.start1 + r_.sign * p.u0, near1 = l_.start1 + r_.sign * p.u1;
    auto far = [&](int near) {
      return r_.farSign > 0 ? near + (l_.start2 - l_.start1) : l_.start1 + l_.start2 - near;
    };
    *s = Shadow{int16_t(near0), int16_t(near1), int16_t(far(near0)), int16_t(far(near1)), 0, p.flags,
                p.beams,        p.first};
  }
  l_.firstShadow = first;
  l_.lastShadow = first + (count_ - 1);
  l_.shadowCount = uint16_t(count_);
  return true;
}

void ClearLine(ScanLine& l) {
  l.shadowCount = 0;
  l.firstShadow = l.lastShadow = nullptr;
  l.startWiden = l.endWiden = l.startWidenCopy = l.endWidenCopy = 0;
}

}  // namespace

bool CTouchCoreT7::LineShadows(ScanLine& line) {
  const int n = int((line.lastBeam - line.firstBeam) / 2) + 1;
  arena->MarkScratch();
  auto* e = static_cast<Element*>(arena->CutScratch(sizeof(Element) * size_t(n)));
  bool ok = false;
  if (e) {
    for (int i = 0; i < n; ++i) {
      const uint8_t* w = line.firstBeam + 2 * i;
      const int index = LoadU16(w) & 0x3FFF;
      const uint32_t st = beamStatus[index];
      e[i] = BeamElement(st, levels, index, w);
    }
    WalkRules rules;
    ok = LineWalk(*this, line, rules, e, n).Run();
  }
  arena->RewindScratchToMark();
  return ok;
}

bool CTouchCoreT7::LineShadowsCorner(ScanLine& line, bool kind10) {
  const int n = int((line.lastBeam - line.firstBeam) / 2) + 1;
  arena->MarkScratch();
  auto* e = static_cast<Element*>(arena->CutScratch(sizeof(Element) * size_t(n)));
  bool ok = false;
  if (e) {
    for (int i = 0; i < n; ++i) {
      const uint8_t* w = line.firstBeam + 2 * i;
      const int index = LoadU16(w) & 0x3FFF;
      const uint32_t st = beamStatus[index];
      e[i] = BeamElement(st, levels, index, w);
    }
    WalkRules rules;
    rules.corner = true;
    rules.sign = kind10 ? -1 : 1;
    rules.farSign = -1;
    ok = LineWalk(*this, line, rules, e, n).Run();
  }
  arena->RewindScratchToMark();
  return ok;
}

bool CTouchCoreT7::LineShadowsMulti(ScanLine& line) {
  const int words = int((line.lastBeam - line.firstBeam) / 2) + 1;
  arena->MarkScratch();
  // One record per position plus two.
  auto* e = static_cast<Element*>(arena->CutScratch(sizeof(Element) * size_t(words + 2)));
  bool ok = false;
  if (e) {
    int n = 0;
    int sum = 0, all = 0, beams = 0;
    for (int i = 0; i < words; ++i) {
      const uint8_t* w = line.firstBeam + 2 * i;
      const uint16_t word = LoadU16(w);
      const int index = word & 0x3FFF;
      const uint32_t st = beamStatus[index];
      const int raw = levels ? levels[index] : 0;
      const int a = raw == kUnlitBeam ? 0 : raw;
      if ((word & 0xC000) != 0x4000 || n == 0) {
        if (n > 0) e[n - 1].attenuation = (e[n - 1].normal + e[n - 1].readapting) ? sum : all / beams;
        e[n++] = {st, 0, 0, 0, w, true};
        sum = all = beams = 0;
      }
      Element& p = e[n - 1];
      p.unlit = p.unlit && raw == kUnlitBeam;
      ++beams;
      all += a;
      if (IsBlocked(st)) {
        if (p.normal + p.readapting == 0) p.status = st;
        (IsReadaptBlocked(st) ? p.readapting : p.normal)++;
        const int blocked = p.normal + p.readapting;
        sum = (sum * (blocked - 1) + a) / blocked;  // running mean of the blocked beams
      }
    }
    if (n > 0) e[n - 1].attenuation = (e[n - 1].normal + e[n - 1].readapting) ? sum : all / beams;
    // A clear position between two blocked ones counts as blocked.
    for (int k = 1; k + 1 < n; ++k)
      if (!IsBlocked(e[k].status) && IsBlocked(e[k - 1].status) && IsBlocked(e[k + 1].status))
        e[k].status = e[k - 1].status;
    WalkRules rules;
    ok = LineWalk(*this, line, rules, e, n).Run();
  }
  arena->RewindScratchToMark();
  return ok;
}

void CTouchCoreT7::ExtractShadows() {
  // Last frame's Shadows lie above the low mark.
  arena->RewindLowToMark();
  arena->MarkLow();
  activeLines = nullptr;
  chainedGroup1 = chainedGroup2 = 0;
  // Every line runs once; an unscanned line keeps no Shadow of an earlier frame.
  auto run = [&](ScanLine& l) {
    ClearLine(l);
    if (!Scanned(l) || !l.firstBeam) return false;
    bool ok;
    if (l.lineFlags != 0)
      ok = LineShadowsMulti(l);
    else if (l.kind < 9)
      ok = LineShadows(l);
    else if (l.kind == 9)
      ok = LineShadowsKind9(l);
    else
      ok = LineShadowsKind10(l);
    if (!ok) ClearLine(l);
    return ok;
  };
  ScanLine** tail = &activeLines;
  auto append = [&](ScanLine* l, uint8_t& counter) {
    l->nextActive = nullptr;
    *tail = l;
    tail = &l->nextActive;
    ++counter;
  };
  ScanLine* g1 = group1Lines;
  ScanLine* g2 = group2Lines;
  while (g1 && g1->kind >= 1 && g1->kind <= 3) {
    ScanLine* l = g1;
    g1 = g1->nextInGroup;
    if (!run(*l)) continue;
    append(l, chainedGroup1);
    while (g2) {
      ScanLine* m = g2;
      g2 = g2->nextInGroup;
      if (run(*m)) {
        append(m, chainedGroup2);
        break;
      }
    }
  }
  for (; g2; g2 = g2->nextInGroup)
    if (run(*g2)) append(g2, chainedGroup2);
  for (; g1; g1 = g1->nextInGroup)
    if (run(*g1)) append(g1, chainedGroup1);
}

}  // namespace nuvix::t7
