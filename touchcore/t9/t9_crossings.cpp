// Candidate regions of core type 9: every pair of Shadows of two active lines whose strips
// cross gives a polygon where a touch may be; the Shadows of every other active line cut it
// (t9_refinement.cpp), and a line with no Shadow on it counts as a miss. Pairs that change
// nothing are left out before they are refined (t9_pair_pruning.cpp), and weakly supported
// candidates are pruned as they are inserted (t9_insertion.cpp). This file walks the pairs.
#include <bit>

#include "touchcore/shared/polygon_track/candidate_routines.h"
#include "touchcore/t9/t9_candidate_steps.h"
#include "touchcore/t9/t9_flat_memo.h"

namespace nuvix::t9 {

bool CTouchCoreT9::PairAllowed(const Shadow& q, const Shadow& p) const {
  if (EdgeFlagged(p)) return false;
  if ((q.flags & kShadowStrong) && (p.flags & kShadowStrong)) return false;
  if (!q.ringCount || !p.ringCount) return true;
  for (const Candidate* c = candidates; c; c = c->next)
    if (RingHolds(*c, &q) && RingHolds(*c, &p)) return false;
  return true;
}

inline bool CTouchCoreT9::PairAllowedIn(PairFilter& f, const Shadow& q, const Shadow& p) const {
  if (EdgeFlagged(p)) return false;
  if ((q.flags & kShadowStrong) && (p.flags & kShadowStrong)) return false;
  return RingsApart(f, q, p);
}

inline bool CTouchCoreT9::RingsApart(PairFilter& f, const Shadow& q, const Shadow& p) const {
  if (!q.ringCount || !p.ringCount) return true;
  const ptrdiff_t kq = &q - f.shadowBase, kp = &p - f.shadowBase;
  if (f.heldValid && kq >= 0 && kq < f.shadowSpan && kp >= 0 && kp < f.shadowSpan)
    return !(f.held[kq][kp >> 6] >> (kp & 63) & 1);
  return NotHeldTogether(f, q, p);
}

bool CTouchCoreT9::NotHeldTogether(PairFilter& f, const Shadow& q, const Shadow& p) const {
  const ptrdiff_t kq = &q - f.shadowBase, kp = &p - f.shadowBase;
  if (!f.shadowSpan || kq < 0 || kq >= f.shadowSpan || kp < 0 || kp >= f.shadowSpan) return PairAllowed(q, p);
  // A ring naming a Shadow outside the frame's records: the list is asked.
  if (!f.heldValid && !f.HoldAll(candidates)) return PairAllowed(q, p);
  return !(f.held[kq][kp >> 6] >> (kp & 63) & 1);
}

Candidate* CTouchCoreT9::NewCandidatePair(Shadow& q, Shadow& p) {
  return NewCandidatePairIn<Candidate>(
      *arena, q, p, AddToRing, GiveBackRing,
      [](Candidate& c, const Shadow& a, const Shadow& b) { c.weakCount = uint8_t(Normal(a) + Normal(b)); });
}

void CTouchCoreT9::StartPairFilter(PairFilter& filter, bool coverKept) {
  for (ScanLine* a = activeLines; a && filter.lineCount < PairFilter::kLines; a = a->nextActive)
    filter.lines[filter.lineCount++] = LineReach::Fixed(*a);
  const Shadow* low = nullptr;
  const Shadow* high = nullptr;
  for (const ScanLine* a = activeLines; a; a = a->nextActive) {
    if (!a->shadowCount) continue;
    if (!low || a->firstShadow < low) low = a->firstShadow;
    if (!high || a->firstShadow + a->shadowCount > high) high = a->firstShadow + a->shadowCount;
  }
  // Without the shortcuts PairAllowed asks the list itself.
  if (pairShortcuts && low && high - low <= PairFilter::kHeldWords * 64) {
    filter.shadowBase = low;
    filter.shadowSpan = int(high - low);
    filter.heldWords = (filter.shadowSpan + 63) >> 6;
  }
  // A kept cover is that of the same lines and Shadows; without the shortcuts there is none.
  if (!pairShortcuts)
    filter.cover.Drop();
  else if (!coverKept)
    filter.cover.Build(activeLines, header.originX, header.originY, header.width, header.height);
  SetUpGrid(filter);
}

void CTouchCoreT9::BuildCandidates() {
  listWork.Start();
  PairFilter filter(flatMemo ? &flatMemo->Cover() : nullptr);
  const bool same = flatMemo && flatMemo->Begin(activeLines, {minPolygon, smallArea, header.originX,
                                                              header.originY, header.width, header.height});
  StartPairFilter(filter, same && pairShortcuts);
  if (flatMemo) flatMemo->Started(filter.cover.Usable());
  int sIndex = -1;
  for (ScanLine* s = activeLines; s; s = s->nextActive) {
    ++sIndex;
    if (!s->shadowCount) continue;
    int cIndex = sIndex;
    for (ScanLine* c = s->nextActive; c; c = c->nextActive) {
      ++cIndex;
      if (!c->shadowCount) continue;
      if (!CrossLinePair(filter, *s, sIndex, *c, cIndex)) return;
    }
  }
  // The last pair's refinement went past the bound.
  if (filter.work > candidateWork) ++workCapped;
}

namespace {

// The settled pair loop of q over a line's Shadows (at most 64): those it may refine q with, one
// bit each, and the Shadow where it ends (the first wholly above q; the count when none is).
struct OpenPairs {
  uint64_t bits;
  int stop;
};

// The pairs a visit would pass over one by one are left out: strips sharing no full cell with
// q's (partners clear), Shadows no pair may take (edge), two strong Shadows, and on a line of q's
// group those wholly below q. The loop ends at the first Shadow wholly above q, one sharing a full
// cell with q only when it is not wholly below q as well.
OpenPairs OpenPairsOf(const Shadow& q, const ScanLine& c, uint64_t partners, uint64_t cEdge, uint64_t cStrong,
                      bool sameGroup) {
  const int count = c.shadowCount;
  uint64_t idle = ~partners | cEdge | ((q.flags & kShadowStrong) ? cStrong : 0);
  int stop = count;
  for (int j = 0; sameGroup && j < count; ++j) {
    const Shadow& p = c.firstShadow[j];
    const bool below = q.lowA >= p.highA && q.lowB >= p.highB;
    if (p.lowA >= q.highA && p.lowB >= q.highB && (!(partners >> j & 1) || !below)) {
      stop = j;
      break;
    }
    idle |= uint64_t(below) << j;
  }
  const uint64_t before = stop >= 64 ? ~uint64_t(0) : (uint64_t(1) << stop) - 1;
  return {~idle & before, stop};
}

// c's first Shadow from `from` that PairAllowedIn lets q pair with among the open ones, else
// open.stop.
int NextToRefine(const CTouchCoreT9& core, CTouchCoreT9::PairFilter& filter, const Shadow& q,
                 const ScanLine& c, int from, const OpenPairs& open) {
  for (uint64_t bits = open.bits & (~uint64_t(0) << from); bits; bits &= bits - 1) {
    const int j = std::countr_zero(bits);
    if (core.RingsApart(filter, q, c.firstShadow[j])) return j;
  }
  return open.stop;
}

}  // namespace

bool CTouchCoreT9::CrossLinePair(PairFilter& filter, ScanLine& s, int sIndex, ScanLine& c, int cIndex) {
  const bool sameGroup = s.group == c.group;
  const int cFirst = filter.cover.Usable() ? filter.cover.FirstOf(cIndex) : 0;
  // c's Shadows one bit each (at most 64 of them), gathered once a settled loop needs them: those
  // no pair may take, and the strong ones.
  const bool cNarrow = c.shadowCount <= 64;
  bool cBitsKnown = false;
  uint64_t cEdge = 0, cStrong = 0;
  for (uint16_t qi = 0; qi < s.shadowCount; ++qi) {
    Shadow& q = s.firstShadow[qi];
    if (q.flags >= kShadowEdge) continue;
    // s's strip is filled from q before q's first pair is refined.
    bool qFilled = false;
    const int kq = filter.cover.Usable() ? filter.cover.FirstOf(sIndex) + qi : 0;
    // The list's state, read again only after a pair was refined (nothing else changes it).
    bool stateRead = false, settledList = false, passApart = false, scan = false;
    OpenPairs open{};
    bool openKnown = false;
    for (uint16_t pi = 0; pi < c.shadowCount; ++pi) {
      if (!stateRead) {
        if (pairShortcuts && candidates && filter.marksStale) MarkGuardedShadows(filter);
        settledList = pairShortcuts && candidates && filter.lastWithoutMisses && filter.noneTelling;
        passApart = settledList && filter.recounted && filter.cover.Usable();
        scan = passApart && cNarrow;
        stateRead = true;
      }
      // Once the list's counts are settled, the pairs a visit would pass over one by one
      // (strips that share no full cell, Shadows wholly below q, pairs not allowed) are passed
      // over in one step, up to the next pair to refine or the first Shadow wholly above q.
      if (scan) {
        for (int j = 0; !cBitsKnown && j < c.shadowCount; ++j) {
          cEdge |= uint64_t(EdgeFlagged(c.firstShadow[j])) << j;
          cStrong |= uint64_t((c.firstShadow[j].flags & kShadowStrong) != 0) << j;
        }
        cBitsKnown = true;
        if (!openKnown)
          open = OpenPairsOf(q, c, filter.cover.PartnerWord(kq, cFirst, c.shadowCount), cEdge, cStrong,
                             sameGroup);
        openKnown = true;
        const int next = NextToRefine(*this, filter, q, c, pi, open);
        const uint64_t passed = uint64_t(next - pi) + (next == open.stop && next < c.shadowCount);
        if (!listWork.Over() && filter.work + passed <= candidateWork) {
          filter.work += passed;
          if (next == open.stop) break;
          pi = uint16_t(next);
          ++filter.work;
          if (filter.work > candidateWork) {
            ++workCapped;
            return false;
          }
          Shadow& p = c.firstShadow[pi];
          if (!qFilled) FillStrip(*s.strip, s, q);
          qFilled = true;
          FillStrip(*c.strip, c, p);
          RefineSettledPair(filter, s, c, q, p, kq, cFirst + pi);
          stateRead = false;
          continue;
        }
        // Near a bound: one pair at a time.
        scan = false;
      }
      if (passApart) {
        const int next = filter.cover.NextPartner(kq, cFirst + pi, cFirst + c.shadowCount) - cFirst;
        if (next > pi) {
          int stop = next;
          bool above = false;
          for (int j = pi; sameGroup && j < next; ++j) {
            const Shadow& p = c.firstShadow[j];
            if (p.lowA >= q.highA && p.lowB >= q.highB) {
              stop = j;
              above = true;
              break;
            }
          }
          const uint64_t passed = uint64_t(stop - pi) + above;
          if (filter.work + passed <= candidateWork) {
            filter.work += passed;
            if (above) break;
            pi = uint16_t(next);
            if (pi == c.shadowCount) break;
          }
        }
      }
      Shadow& p = c.firstShadow[pi];
      ++filter.work;
      if (listWork.Over()) return false;
      if (filter.work > candidateWork) {
        ++workCapped;
        return false;
      }
      if (passApart && filter.cover.Apart(kq, cFirst + pi)) {
        if (sameGroup && p.lowA >= q.highA && p.lowB >= q.highB) break;
        continue;
      }
      // Both lines' Shadows of one group lie in order along the same two sides: skip those
      // wholly below q, stop at the first wholly above it.
      if (sameGroup && q.lowA >= p.highA && q.lowB >= p.highB) continue;
      if (sameGroup && p.lowA >= q.highA && p.lowB >= q.highB) break;
      if (!PairAllowedIn(filter, q, p)) continue;
      if (!qFilled) FillStrip(*s.strip, s, q);
      qFilled = true;
      FillStrip(*c.strip, c, p);
      if (settledList)
        RefineSettledPair(filter, s, c, q, p, kq, cFirst + pi);
      else
        RefinePair(filter, s, c, q, p);
      stateRead = false;
    }
  }
  return true;
}

StripPolygon* CTouchCoreT9::PairCrossing(const ScanLine& s, const ScanLine& c) {
  return s.group == c.group ? ClipStripByStrip(c.strip, s.strip, strip)
                            : StripCrossing(c.strip, s.strip, strip);
}

Candidate* CTouchCoreT9::PairCandidate(Shadow& q, Shadow& p, StripPolygon* polygon) {
  if (!polygon) return nullptr;
  Candidate* cand = NewCandidatePair(q, p);
  if (!cand) {
    ReleasePolygon(polygon, arena);
    return nullptr;
  }
  cand->polygon = polygon;
  cand->area = PolygonArea(polygon);
  return cand;
}

void CTouchCoreT9::RefinePair(PairFilter& filter, ScanLine& s, ScanLine& c, Shadow& q, Shadow& p) {
  StripPolygon* polygon = PairCrossing(s, c);
  if (!polygon) return;
  // Gathering the Shadows near the polygon looks at every Shadow of the frame, and so do the
  // guard marks and the insertion that follow a pair that is not left out.
  const bool gathered = pairShortcuts && filter.gridUsable;
  if (gathered) filter.work += uint64_t(filter.shadowTotal);
  filter.nearValid = pairShortcuts && NearShadows(filter, *polygon, filter.near, &filter.nearLines);
  if (pairShortcuts && PairChangesNothing(filter, *polygon, q, p, &s, &c)) {
    ReleasePolygon(polygon, arena);
    return;
  }
  if (gathered) filter.work += uint64_t(filter.shadowTotal) * (kPairWorkPerShadow - 1);
  Candidate* cand = PairCandidate(q, p, polygon);
  if (!cand) return;
  NearSet near;
  near.lineFirst = filter.lineFirst;
  near.bits = filter.near;
  RefineCandidate(&cand, &s, &c, &filter.work, filter.nearValid ? &near : nullptr);
  if (!cand) return;
  InsertCandidates(cand, filter);
  filter.Changed();
}

// With the list settled, the insertion removes every new candidate that has a miss and no
// other, so the refinement removes each as soon as it has one. A cut by a Shadow whose strip
// shares no full cell with both of the pair's gives a piece with a miss, so such cuts are passed
// over at first; a pair that still keeps a piece without misses is refined again with every cut
// (a cut passed over changes the counts of the pieces it would have split off).
void CTouchCoreT9::RefineSettledPair(PairFilter& filter, ScanLine& s, ScanLine& c, Shadow& q, Shadow& p,
                                     int kq, int kp) {
  const bool sameGroup = s.group == c.group;
  const bool near = filter.cover.Usable() && filter.cover.Known(kq) && filter.cover.Known(kp);
  NearSet pairNear;
  pairNear.lineFirst = filter.cover.LineFirsts();
  pairNear.cover = &filter.cover;
  pairNear.q = kq;
  pairNear.p = kp;
  // Most settled pairs are gone after a line or two: that is found on flat polygons first, with
  // the same work counted. A pair the flat refinement keeps is built and refined with every
  // cut; that refinement's own work is counted when the flat one passed no cut over.
  const uint64_t workBefore = filter.work;
  PairFate fate;
  uint8_t keptFate = 0;
  uint32_t keptWork = 0;
  if (flatMemo && flatMemo->Replay(kq, kp, &keptFate, &keptWork)) {
    fate = PairFate(keptFate);
    filter.work += keptWork;
  } else {
    fate = FlatRefine(&s, &c, sameGroup, near ? &pairNear : nullptr, &filter.work, filter.flat);
    if (flatMemo) flatMemo->Record(kq, kp, uint8_t(fate), filter.work - workBefore);
  }
  if (fate == PairFate::kNoPolygon) return;
  if (fate == PairFate::kGone) {
    if (!filter.recounted) RecountWithMisses(filter);
    return;
  }
  if (fate == PairFate::kUnknown || !near) filter.work = workBefore;
  bool gone = false;
  Candidate* cand = nullptr;
  if (fate == PairFate::kUnknown && near) {
    cand = PairCandidate(q, p, PairCrossing(s, c));
    if (!cand) return;
    gone = RefineCandidate(&cand, &s, &c, &filter.work, &pairNear, true);
    if (!gone) DropCandidates(cand);
  }
  if (!gone) {
    cand = PairCandidate(q, p, PairCrossing(s, c));
    if (!cand) return;
    gone = RefineCandidate(&cand, &s, &c, &filter.work, nullptr, true);
  }
  if (gone) {
    if (!filter.recounted) RecountWithMisses(filter);
    return;
  }
  InsertCandidates(cand, filter);
  filter.Changed();
}

}  // namespace nuvix::t9
