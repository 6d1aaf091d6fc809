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
  int owners = 0;
  for (const Candidate* c = candidates; c; c = c->next) {
    last = c;
    if (!c->evidence || !c->ring) continue;
    const uint8_t mark =
        owners < PairFilter::kUnknownOwner - 1 ? uint8_t(++owners) : PairFilter::kUnknownOwner;
    int own = 0;
    const ShadowRef* r = c->ring;
    do {
      if (r->shadow->useCount == 1 && Counted(*r->shadow)) {
        r->shadow->guarded = mark;
        ++own;
      }
      r = r->next;
    } while (r != c->ring);
    if (mark != PairFilter::kUnknownOwner) {
      f.spareOwn[mark - 1] = int16_t(own - 3);
      f.ownerMisses[mark - 1] = c->evidence;
    }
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

// The guarded Shadows a pair's new candidates may take, by the candidate they belong to.
struct GuardedTaken {
  static constexpr int kOwners = 8;
  uint8_t mark[kOwners];
  int16_t count[kOwners];
  int owners = 0;

  // False when the candidate of a guarded Shadow has no mark or too many are taken from.
  bool Take(const Shadow& sh) {
    if (!sh.guarded) return true;
    if (sh.guarded == CTouchCoreT9::PairFilter::kUnknownOwner) return false;
    int i = 0;
    while (i < owners && mark[i] != sh.guarded) ++i;
    if (i == owners) {
      if (owners == kOwners) return false;
      mark[owners] = sh.guarded;
      count[owners++] = 0;
    }
    ++count[i];
    return true;
  }
  // Every new candidate has at least `misses` misses. One with more misses than a candidate it
  // takes Shadows from lies before it and is swept first; else that candidate must keep three
  // Shadows of its own with all those taken.
  bool Spared(const CTouchCoreT9::PairFilter& f, int misses) const {
    for (int i = 0; i < owners; ++i) {
      const uint8_t k = uint8_t(mark[i] - 1);
      if (f.ownerMisses[k] >= misses && count[i] > f.spareOwn[k]) return false;
    }
    return true;
  }
};

bool CTouchCoreT9::PairChangesNothing(PairFilter& f, const StripPolygon& polygon, const Shadow& q,
                                      const Shadow& p, const ScanLine* formingA, const ScanLine* formingB) {
  GuardedTaken taken;
  const auto Take = [&](const Shadow& sh) { return taken.Take(sh); };
  const auto Spared = [&](int misses) { return taken.Spared(f, misses); };
  const auto Weigh = [&](const Shadow& sh, const LineReach& reach, bool& cuts, bool& fresh) {
    if (reach.Clear(sh)) return true;
    if (!Take(sh)) return false;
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
  if (!f.lastWithoutMisses || !Take(q) || !Take(p)) return false;
  int fresh = Unheld(q) + Unheld(p);
  int misses = 0;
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
      // out as soon as one line has no Shadow that cuts the polygon (every line is counted when
      // the pair's own Shadows are guarded).
      f.work += uint64_t(f.shadowTotal - formingShadows);
      const uint64_t far = others & ~nearLines;
      misses = std::popcount(far);
      index = 0;
      for (const ScanLine* a = activeLines; a && (taken.owners || !misses); a = a->nextActive, ++index)
        if ((others & ~far) >> index & 1) misses += !LineCuts(f, *a, index, polygon);
      if (!misses || !Spared(misses)) return false;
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
      misses += !cuts;
      if (freshHere && ++fresh >= 3) return false;
    }
    if (!misses || !Spared(misses)) return false;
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
    misses += !cuts;
    if (freshHere && ++fresh >= 3) return false;
  }
  if (!misses || !Spared(misses)) return false;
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
