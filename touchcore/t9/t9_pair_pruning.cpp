// The pair filter of core type 9's candidate stage: the guard marks, the Shadows held together,
// the Shadows near a pair's polygon, and the test that leaves out a pair whose candidates the
// insertion would remove again at once.
#include "touchcore/t9/t9_candidate_steps.h"

namespace nuvix::t9 {

bool CTouchCoreT9::PairFilter::HoldAll(const Candidate* list) {
  for (int k = 0; k < shadowSpan; ++k)
    for (int w = 0; w < heldWords; ++w) held[k][w] = 0;
  for (const Candidate* c = list; c; c = c->next) {
    if (!Hold(*c)) {
      shadowSpan = 0;
      return false;
    }
  }
  heldValid = true;
  return true;
}

void CTouchCoreT9::MarkGuardedShadows(PairFilter& f) {
  for (ScanLine* a = activeLines; a; a = a->nextActive)
    for (uint16_t i = 0; i < a->shadowCount; ++i) a->firstShadow[i].guarded = 0;
  const Candidate* last = nullptr;
  for (const Candidate* c = candidates; c; c = c->next) {
    last = c;
    if (!c->evidence || !c->ring) continue;
    const ShadowRef* r = c->ring;
    do {
      if (r->shadow->useCount == 1 && Counted(*r->shadow)) r->shadow->guarded = 1;
      r = r->next;
    } while (r != c->ring);
  }
  f.lastWithoutMisses = last && last->evidence == 0;
  f.marksStale = false;
  f.noneTelling = true;
  if (f.gridUsable)
    for (int w = 0; w < f.words; ++w) f.telling[w] = 0;
  int k = 0;
  for (const ScanLine* a = activeLines; a; a = a->nextActive) {
    for (uint16_t i = 0; i < a->shadowCount; ++i, ++k) {
      const Shadow& sh = a->firstShadow[i];
      if (!sh.guarded && !Unheld(sh)) continue;
      f.noneTelling = false;
      if (f.gridUsable) f.telling[k >> 6] |= uint64_t(1) << (k & 63);
    }
  }
}

void CTouchCoreT9::RecountWithMisses(PairFilter& f) {
  for (Candidate* c = candidates; c; c = c->next)
    if (c->evidence > 0) RecountExclusive(*c);
  f.recounted = true;
}

bool CTouchCoreT9::PairChangesNothing(PairFilter& f, const StripPolygon& polygon, const Shadow& q,
                                      const Shadow& p, const ScanLine* formingA, const ScanLine* formingB) {
  // A Shadow of another line: false when it is guarded (the pair is then tested in full).
  const auto Weigh = [](const Shadow& sh, const LineReach& reach, bool& cuts, bool& fresh) {
    if (reach.Clear(sh)) return true;
    if (sh.guarded) return false;
    cuts = true;
    if (Unheld(sh)) fresh = true;
    return true;
  };
  // The pair is left out: the exclusive counts it would have changed are brought up to date
  // once a change of the list.
  const auto LeaveOut = [&] {
    if (!f.recounted) RecountWithMisses(f);
    return true;
  };
  if (!candidates) return false;
  if (f.marksStale) MarkGuardedShadows(f);
  if (!f.lastWithoutMisses || q.guarded || p.guarded) return false;
  int fresh = Unheld(q) + Unheld(p);
  bool missed = false;
  if (f.nearValid) {
    const uint64_t* near = f.near;
    const uint64_t nearLines = f.nearLines;
    // Some other line with no Shadow near the polygon, and none near that can make the pair
    // count: the pair changes nothing, as the test of every line below would find.
    uint64_t others = 0;
    int formingShadows = 0, index = 0;
    for (const ScanLine* a = activeLines; a; a = a->nextActive, ++index) {
      if (a == formingA || a == formingB)
        formingShadows += a->shadowCount;
      else
        others |= uint64_t(1) << index;
    }
    bool telling = false;
    for (int w = 0; w < f.words; ++w) telling |= (near[w] & f.telling[w]) != 0;
    if (!telling) {
      // Nothing near can make the test stop early: it visits every line and leaves the pair
      // out as soon as one line has no Shadow that cuts the polygon.
      f.work += uint64_t(f.shadowTotal - formingShadows);
      bool anyMissed = (others & ~nearLines) != 0;
      index = 0;
      for (const ScanLine* a = activeLines; a && !anyMissed; a = a->nextActive, ++index)
        if (others >> index & 1) anyMissed = !LineCuts(f, *a, index, polygon);
      if (!anyMissed) return false;
      return LeaveOut();
    }
    index = 0;
    for (const ScanLine* a = activeLines; a; a = a->nextActive, ++index) {
      if (a == formingA || a == formingB) continue;
      f.work += a->shadowCount;
      bool cuts = false, freshHere = false;
      const int first = f.lineFirst[index], end = first + a->shadowCount;
      bool reached = false;
      LineReach reach;
      for (int w = first >> 6; w < f.words && (w << 6) < end; ++w) {
        uint64_t bits = near[w];
        if ((w << 6) < first) bits &= ~uint64_t(0) << (first - (w << 6));
        if (end - (w << 6) < 64) bits &= (uint64_t(1) << (end - (w << 6))) - 1;
        for (; bits; bits &= bits - 1) {
          const Shadow& sh = a->firstShadow[(w << 6) + std::countr_zero(bits) - first];
          if (!reached) {
            reach = LineReach(*a, f.lines[index], polygon);
            reached = true;
          }
          if (!Weigh(sh, reach, cuts, freshHere)) return false;
        }
      }
      if (!cuts) missed = true;
      if (freshHere && ++fresh >= 3) return false;
    }
    if (!missed) return false;
    return LeaveOut();
  }
  int index = 0;
  for (const ScanLine* a = activeLines; a; a = a->nextActive, ++index) {
    if (a == formingA || a == formingB) continue;
    bool cuts = false, freshHere = false;
    const LineReach reach(*a, index < f.lineCount ? f.lines[index] : LineReach::Fixed(*a), polygon);
    f.work += a->shadowCount;
    for (uint16_t i = 0; i < a->shadowCount; ++i) {
      const Shadow& sh = a->firstShadow[i];
      if (!Weigh(sh, reach, cuts, freshHere)) return false;
    }
    if (!cuts) missed = true;
    if (freshHere && ++fresh >= 3) return false;
  }
  if (!missed) return false;
  return LeaveOut();
}

bool CTouchCoreT9::LineCuts(const PairFilter& f, const ScanLine& a, int index,
                            const StripPolygon& polygon) const {
  const int first = f.lineFirst[index], end = first + a.shadowCount;
  bool reached = false;
  LineReach reach;
  for (int w = first >> 6; w < f.words && (w << 6) < end; ++w) {
    uint64_t bits = f.near[w];
    if ((w << 6) < first) bits &= ~uint64_t(0) << (first - (w << 6));
    if (end - (w << 6) < 64) bits &= (uint64_t(1) << (end - (w << 6))) - 1;
    for (; bits; bits &= bits - 1) {
      if (!reached) {
        reach = LineReach(a, f.lines[index], polygon);
        reached = true;
      }
      if (!reach.Clear(a.firstShadow[(w << 6) + std::countr_zero(bits) - first])) return true;
    }
  }
  return false;
}

void CTouchCoreT9::SetUpGrid(PairFilter& f) const {
  f.gridUsable = f.cover.Usable();
  if (!f.gridUsable) return;
  f.shadowTotal = f.cover.ShadowCount();
  f.words = (f.shadowTotal + 63) >> 6;
  f.lineFirst = f.cover.LineFirsts();
}

bool CTouchCoreT9::NearShadows(PairFilter& f, const StripPolygon& polygon, uint64_t* near,
                               uint64_t* lines) const {
  return f.gridUsable && f.cover.NearBox(polygon.minX, polygon.minY, polygon.maxX, polygon.maxY, near, lines);
}

}  // namespace nuvix::t9
