// Point resolution of core types 1 and 2: pairing of the two groups' candidate regions, the
// candidate pruning, lone regions, the rebuild of the pairs from the aligned regions and the
// point list; and the records and helpers that the pair stages share.
#include "touchcore/shared/scan_level/point_pairs.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace nuvix::scan_level {

// ---------------------------------------------------------------------------------------------
// Shared helpers

void LinkCandidatePair(CandidateRegion* a, CandidatePair* pair, CandidateRegion* b) {
  // The pair goes into two sorted lists at once, A's by the partner's minY and B's by the
  // partner's minX. A region's mark counts its pairs. An empty list sets it to 1 instead of
  // raising it, so a stale count or the 0x80 flag disappears when a list is rebuilt from a null
  // link.
  pair->a = a;
  pair->b = b;
  if (!a->link) {
    pair->aPrev = pair->aNext = nullptr;
    a->link = pair;
    a->mark = 1;
  } else {
    const int key = b->polygon->minY;
    CandidatePair* prev = nullptr;
    CandidatePair* cur = PairList(a);
    // Equal keys are passed over, so a new pair goes behind those already there: with partners at
    // minY 10, 20 and 30, a second 20 lands between 20 and 30.
    while (cur && cur->b->polygon->minY <= key) {
      prev = cur;
      cur = cur->aNext;
    }
    pair->aPrev = prev;
    pair->aNext = cur;
    if (prev)
      prev->aNext = pair;
    else
      a->link = pair;
    if (cur) cur->aPrev = pair;
    ++a->mark;
  }
  if (!b->link) {
    pair->bPrev = pair->bNext = nullptr;
    b->link = pair;
    b->mark = 1;
  } else {
    // The order holds only while the polygons stay where they are, which is one reason the pairs
    // are linked afresh after the regions have been aligned.
    const int key = a->polygon->minX;
    CandidatePair* prev = nullptr;
    CandidatePair* cur = PairList(b);
    while (cur && cur->a->polygon->minX <= key) {
      prev = cur;
      cur = cur->bNext;
    }
    pair->bPrev = prev;
    pair->bNext = cur;
    if (prev)
      prev->bNext = pair;
    else
      b->link = pair;
    if (cur) cur->bPrev = pair;
    ++b->mark;
  }
}

// Keeps the list ascending by area, with equal areas in order of arrival: 8 put into 5, 8, 12
// gives 5, 8, 8, 12. The caller must store the returned head, since a pair smaller than the first
// one replaces it.
CandidatePair* InsertPairByArea(CandidatePair* pair, CandidatePair* head) {
  if (!head) {
    pair->areaPrev = pair->areaNext = nullptr;
    return pair;
  }
  if (pair->area < head->area) {
    pair->areaPrev = nullptr;
    pair->areaNext = head;
    head->areaPrev = pair;
    return pair;
  }
  CandidatePair* prev = head;
  while (prev->areaNext && prev->areaNext->area <= pair->area) prev = prev->areaNext;
  pair->areaPrev = prev;
  pair->areaNext = prev->areaNext;
  if (prev->areaNext) prev->areaNext->areaPrev = pair;
  prev->areaNext = pair;
  return head;
}

// Shadows are compared by pointer, so one the target already names is neither linked nor counted
// twice. Each new reference raises the Shadow's useCount, and the target's weakCount if the Shadow
// is weak. When the arena is full the rest are left out, and the counts still match the references
// made.
void AddUniqueShadowRefs(CandidateRegion* target, const ShadowRef* source, CoreArena* arena) {
  for (const ShadowRef* n = source; n; n = n->next) {
    Shadow* s = n->shadow;
    bool named = false;
    for (const ShadowRef* t = target->refs; t && !named; t = t->next) named = t->shadow == s;
    if (named) continue;
    void* m = arena->TakeScratch(ArenaKind::Node, sizeof(ShadowRef));
    if (!m) return;
    target->refs = new (m) ShadowRef{s, target->refs};
    if (IsWeak(s)) ++target->weakCount;
    ++s->useCount;
  }
}

// This test can write: a region with a zero count but an own Shadow leaves with uniqueCount 1,
// which later comparisons then see.
bool HasUniqueEvidence(CandidateRegion* r) {
  if (r->uniqueCount) return true;
  if (!HasOwnShadow(r)) return false;
  r->uniqueCount = 1;
  return true;
}

namespace {

// Takes r out of group g's doubly linked list.
void UnlinkRegion(ScanLevelBase& c, int g, CandidateRegion* r) {
  // Relies on the prev links that PruneCandidates sets up. A region with no prev that is not the
  // head leaves the head alone.
  if (r->prev)
    r->prev->next = r->next;
  else if (c.candidates[g] == r)
    c.candidates[g] = r->next;
  if (r->next) r->next->prev = r->prev;
  r->next = nullptr;
  r->prev = nullptr;
}

}  // namespace

void ReleaseRegion(ScanLevelBase& c, int group, CandidateRegion* r) {
  // Unlinking clears r's next and the records are then freed, so a loop that releases regions must
  // read next beforehand.
  UnlinkRegion(c, group, r);
  FreeRegionRecords(r, c.arena);
}

// Clears the pair's own A links, so a walk along the list has to save aNext first. Lowering mark
// leaves a set 0x80 flag in place (0x82 becomes 0x81), and the region itself is not released here
// even when its last pair goes.
void DetachFromA(CandidatePair* p) {
  CandidateRegion* a = p->a;
  if (p->aPrev)
    p->aPrev->aNext = p->aNext;
  else
    a->link = p->aNext;
  if (p->aNext) p->aNext->aPrev = p->aPrev;
  p->aPrev = p->aNext = nullptr;
  --a->mark;
}

void DetachFromB(CandidatePair* p) {
  CandidateRegion* b = p->b;
  if (p->bPrev)
    p->bPrev->bNext = p->bNext;
  else
    b->link = p->bNext;
  if (p->bNext) p->bNext->bPrev = p->bPrev;
  p->bPrev = p->bNext = nullptr;
  --b->mark;
}

// Shifts put misses in the low byte and mark in the high one whatever the byte order of the host.
// SetLeadWord is the exact inverse.
uint32_t LeadWord(const CandidateRegion* r) {
  return uint32_t(r->misses) | uint32_t(r->weakCount) << 8 | uint32_t(r->uniqueCount) << 16 |
         uint32_t(r->mark) << 24;
}

void SetLeadWord(CandidateRegion* r, uint32_t w) {
  r->misses = uint8_t(w);
  r->weakCount = uint8_t(w >> 8);
  r->uniqueCount = uint8_t(w >> 16);
  r->mark = uint8_t(w >> 24);
}

// Returns 0 and a null start for null data, a zero record size or padding that uses up the whole
// buffer. If the aligned rest is merely too short for one record, the result is 0 but the start is
// set, so callers should go by the count.
uint32_t BeamDataRecordRoom(const uint8_t* data, uint32_t capacity, std::size_t recordSize, uint8_t** first) {
  if (first) *first = nullptr;
  if (!data || recordSize == 0) return 0;
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  // The outer remainder turns a full step into none: with an alignment of 8, an address 5 past a
  // boundary needs 3 bytes, and one on a boundary needs (8 - 0) % 8 = 0.
  const std::size_t pad = (kArenaAlign - at % kArenaAlign) % kArenaAlign;
  if (pad >= capacity) return 0;
  if (first) *first = const_cast<uint8_t*>(data) + pad;
  return uint32_t((capacity - pad) / recordSize);
}

// ---------------------------------------------------------------------------------------------
// Weak beams and the nearest partner

bool WeakBeamAboveLimit(const CandidateRegion* r, const ScanLevelBase& c) {
  const int limit = c.profile->weakBeamLimit;
  for (const ShadowRef* f = r->refs; f; f = f->next) {
    const Shadow* s = f->shadow;
    if (!IsWeak(s) || !s->firstBeam) continue;
    // The count without the visit mark of the three-line cut; the list's end marker bounds it.
    const uint8_t* e = s->firstBeam;
    for (int i = 0; i < BeamsOf(s); ++i, e += 2) {
      const uint16_t entry = EntryAt(e);
      if (entry == kLineEnd) break;
      const uint16_t beam = entry & kEntryIndexMask;
      // An index at or beyond beamCount is skipped, which keeps the read inside beamData. One beam
      // strictly above the limit decides for the whole region.
      if (beam < c.beamCount && c.beamData[beam] > limit) return true;
    }
  }
  return false;
}

namespace {

// Ranges that overlap or just touch have gap 0; 0 to 10 against 14 to 20 gives 4.
int AxisGap(int aMin, int aMax, int bMin, int bMax) {
  if (bMax < aMin) return aMin - bMax;
  if (aMax < bMin) return bMin - aMax;
  return 0;
}

}  // namespace

// Despite the parameter names, PairLoneRegions also calls this with the groups swapped. Candidates
// need a current unique count and a mark without the 0x80 flag, because a flagged mark is above 1
// and would rule the region out.
CandidateRegion* NearestPartner(const CandidateRegion* b, CandidateRegion* group1, const ScanLevelBase& c) {
  CandidateRegion* best = nullptr;
  int bestGap = 0;
  const StripPolygon* pb = b->polygon;
  for (CandidateRegion* a = group1; a; a = a->next) {
    if (a->uniqueCount < 1 || a->mark > 1) continue;
    const int weak = a->weakCount + b->weakCount;
    if (weak == 0) continue;  // no evidence to scale a distance by: not a partner
    // The reach grows with the share of unique Shadows among the weak ones. With unique counts 3
    // and 1, weak counts 5 and 3 and a gapUnit of 100, it is 4 * 100 / 8 = 50, then doubled to 100
    // because one count reaches 3, unless the profile turns that off.
    int limit = (a->uniqueCount + b->uniqueCount) * int(c.gapUnit) / weak;
    if (!c.profile->undoubledPartnerLimit && (a->uniqueCount >= 3 || b->uniqueCount >= 3)) limit *= 2;
    const StripPolygon* pa = a->polygon;
    const int gap =
        AxisGap(pa->minX, pa->maxX, pb->minX, pb->maxX) + AxisGap(pa->minY, pa->maxY, pb->minY, pb->maxY);
    // The gap is the sum of the x and y gaps and must be strictly below the limit. On equal gaps
    // the earlier region in the list wins.
    if (gap < limit && (!best || gap < bestGap)) {
      best = a;
      bestGap = gap;
    }
  }
  return best;
}

// ---------------------------------------------------------------------------------------------
// Candidate pruning

namespace {

void AppendDoubly(CandidateRegion*& head, CandidateRegion*& tail, CandidateRegion* r) {
  r->next = nullptr;
  r->prev = tail;
  if (tail)
    tail->next = r;
  else
    head = r;
  tail = r;
}

bool BoxesMeet(const StripPolygon* p, const StripPolygon* q) {
  return p->minX <= q->maxX && q->minX <= p->maxX && p->minY <= q->maxY && q->minY <= p->maxY;
}

// The own test of unpaired regions: whether a region taken out without pairs stays; `waiting`
// are the regions of its list not yet taken out.
bool KeepUnpairedRegion(CandidateRegion* r, const CandidateRegion* waiting, const ScanLevelBase& c) {
  if (r->weakCount < 3) return false;
  const uint8_t m1 = uint8_t(r->misses + 1);
  // The recount is done only when the stored count would not pass, since it can change the result
  // in that case alone.
  if (r->uniqueCount <= m1) RecountUnique(r);
  if (r->uniqueCount > m1) return true;
  if (r->misses != 0) return false;
  // Here misses is 0, so the count can only be 0 or 1. One unique Shadow is enough; with none, the
  // size and the rivals below decide.
  if (r->uniqueCount == 1) return true;
  const StripPolygon* p = r->polygon;
  if (Width(p) < c.header.beamPitch || Height(p) < c.header.beamPitch) return false;
  for (const CandidateRegion* w = waiting; w; w = w->next) {
    // A rival must meet the box, have more than one and a half times the area (over 150 for a
    // region of 100) and at least as many weak Shadows. Regions already taken out are not looked
    // at, so the result depends on the selection order.
    if (BoxesMeet(w->polygon, p) && w->area > 3u * r->area / 2 && w->weakCount >= r->weakCount) return false;
  }
  return true;
}

}  // namespace

// Works in three passes: sort and filter each group while building the prev links, cut pairs whose
// two regions both lack a weak beam above the limit, then release regions left without pair or
// evidence. The links must exist before the last pass, because ReleaseRegion uses them.
void PruneCandidates(ScanLevelBase& c) {
  CoreArena* a = c.arena;
  for (int g = 0; g < 2; ++g) {
    CandidateRegion* remaining = c.candidates[g];
    CandidateRegion* head = nullptr;
    CandidateRegion* tail = nullptr;
    while (remaining) {
      // Holding the address of the link rather than the region lets the best one be taken out with
      // a single store, even at the head. Repeating this until the list is empty orders it by
      // SelectedBefore.
      CandidateRegion** bestLink = &remaining;
      for (CandidateRegion** l = &remaining; *l; l = &(*l)->next)
        if (SelectedBefore(*l, *bestLink)) bestLink = l;
      CandidateRegion* r = *bestLink;
      *bestLink = r->next;
      // Regions with a pair stay on either path. Without the profile's own test, an unpaired
      // region stays if misses does not exceed its unique count; otherwise it needs three weak
      // Shadows and a recounted value above misses + 1.
      if (c.profile->ownUnpairedTest && !r->link) {
        if (KeepUnpairedRegion(r, remaining, c))
          AppendDoubly(head, tail, r);
        else
          FreeRegionRecords(r, a);
      } else if (r->link || r->misses <= r->uniqueCount) {
        AppendDoubly(head, tail, r);
      } else if (r->weakCount < 3) {
        FreeRegionRecords(r, a);
      } else {
        RecountUnique(r);
        if (r->uniqueCount > uint8_t(r->misses + 1))
          AppendDoubly(head, tail, r);
        else
          FreeRegionRecords(r, a);
      }
    }
    c.candidates[g] = head;
  }

  // The 0x80 bit is set on top of the pair count in mark, so two pairs read 0x82. Group 2 has to
  // be flagged first, since the group-1 loop below reads the partners' flags.
  for (CandidateRegion* b = c.candidates[1]; b; b = b->next)
    if (!WeakBeamAboveLimit(b, c)) b->mark |= 0x80;
  for (CandidateRegion* r = c.candidates[0]; r; r = r->next) {
    if (WeakBeamAboveLimit(r, c)) continue;
    r->mark |= 0x80;
    for (CandidatePair* p = PairList(r); p;) {
      CandidatePair* next = p->aNext;
      // One region with a beam above the limit is enough to save the pair. A cut pair's memory
      // stays in the low end of the arena until ResolvePointList rewinds it.
      if (p->b->mark & 0x80) {
        DetachFromA(p);
        DetachFromB(p);
      }
      p = next;
    }
  }

  for (int g = 0; g < 2; ++g) {
    for (CandidateRegion* r = c.candidates[g]; r;) {
      CandidateRegion* next = r->next;
      // A region whose last pair was just cut carries the flag and is released here. An unflagged
      // one without pairs stays only with unique evidence.
      if (!r->link && !(r->mark < 0x80 && HasUniqueEvidence(r))) ReleaseRegion(c, g, r);
      r = next;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Point resolution

namespace {

bool LoneCandidate(CandidateRegion* r, const ScanLevelBase& c) {
  const StripPolygon* p = r->polygon;
  // Three unique Shadows count at any size. Below that the box must be at least a pitch in both
  // directions, and then one unique Shadow or a Track near the box is needed.
  if (r->uniqueCount >= 3) return true;
  if (Width(p) < c.header.beamPitch || Height(p) < c.header.beamPitch) return false;
  return r->uniqueCount >= 1 || TrackNearBox(p, c);
}

// A region that stands alone becomes a point; false when the arena has no room for its
// estimate (the region then stays in its list).
bool MakeLonePoint(ScanLevelBase& c, int g, CandidateRegion* r) {
  // Room for the estimate is taken before anything is changed, so a failure leaves the region
  // linked and intact.
  void* m = c.arena->TakeScratch(ArenaKind::Header, sizeof(PointEstimate));
  if (!m) return false;
  UnlinkRegion(c, g, r);
  const StripPolygon* p = r->polygon;
  auto* e = new (m) PointEstimate{int16_t(CentreX(p)), int16_t(CentreY(p)), int16_t(Width(p)),
                                  int16_t(Height(p)), PolygonArea(p)};
  r->misses |= g == 0 ? 0x80 : 0x40;
  r->estimate = e;
  r->refs = nullptr;
  const bool inside = c.profile->lonePointsAnywhere || (g == 0 ? (e->y >= c.areaTop && e->y <= c.areaBottom)
                                                               : (e->x >= c.areaLeft && e->x <= c.areaRight));
  // A point outside the range of its trusted axis has already left the region list and does not
  // enter the point list, yet the result is true: false is kept for a full arena.
  if (inside) {
    // Points are pushed at the head, so making group-2 lone points first, then group-1 ones, then
    // pair points yields the reverse order in the finished list.
    r->next = c.pointList;
    c.pointList = r;
  }
  return true;
}

CandidatePair* NewPair(CoreArena* a) {
  void* m = a->CutLow(sizeof(CandidatePair));
  // Value initialisation leaves score at 0, so a new pair does not count as live until PrunePairs
  // gives it a score of 1.
  return m ? new (m) CandidatePair{} : nullptr;
}

// The ambiguity mark of a region with two or more pairs.
void MarkAmbiguity(CandidateRegion* r, bool groupOne) {
  // Reads mark as a plain pair count, so the 0x80 flags of PruneCandidates must be gone by now:
  // 0x81 would pass for three or more pairs. With exactly two pairs, the flag is set only if
  // neither partner has another pair.
  if (!r->uniqueCount) return;
  if (r->mark >= 3) {
    r->mark |= 0x80;
  } else if (r->mark == 2) {
    const CandidatePair* p1 = PairList(r);
    const CandidatePair* p2 = groupOne ? p1->aNext : p1->bNext;
    const CandidateRegion* o1 = groupOne ? p1->b : p1->a;
    const CandidateRegion* o2 = p2 ? (groupOne ? p2->b : p2->a) : nullptr;
    if (o2 && o1->mark < 2 && o2->mark < 2) r->mark = 0x82;
  }
}

void FillEstimate(PointEstimate* e, const CandidatePair* p) {
  *e = PointEstimate{p->x, p->y, p->width, p->height, p->area};
}

// A pair point: the lead bytes of both regions summed as words, the pair count byte 0.
void BecomePairPoint(CandidateRegion* entry, const CandidateRegion* a, const CandidatePair* p,
                     PointEstimate* e, ScanLevelBase& c) {
  FillEstimate(e, p);
  // With misses 1 and 2, weak counts 4 and 5 and unique counts 3 and 0, the point gets 3, 9 and 3.
  // The sum is formed before the write, so entry may be A itself; the added pair counts in the top
  // byte mean nothing and are cleared next.
  SetLeadWord(entry, LeadWord(a) + LeadWord(p->b));
  entry->mark = 0;
  entry->polygon = p->intersection;
  entry->estimate = e;
  entry->refs = nullptr;
  entry->link = nullptr;
  entry->next = c.pointList;
  c.pointList = entry;
  ++c.pairedPointCount;
}

}  // namespace

void PairRegions(ScanLevelBase& c) {
  CoreArena* ar = c.arena;
  const int T = c.thinOverlap;
  for (CandidateRegion* A = c.candidates[0]; A; A = A->next) {
    for (CandidateRegion* B = c.candidates[1]; B; B = B->next) {
      const int m = A->misses + B->misses;
      // Regions with misses pair only if half their weak Shadows outnumber them: 2 misses pass
      // with 6 weak Shadows (3 > 2) but not with 5 (2 > 2 fails).
      if (m) {
        const int w = A->weakCount + B->weakCount;
        if (!(w > 3 && w / 2 > m)) continue;
      }
      const StripPolygon* pa = A->polygon;
      const StripPolygon* pb = B->polygon;
      const int ox = std::min(pa->maxX, pb->maxX) - std::max(pa->minX, pb->minX);
      const int oy = std::min(pa->maxY, pb->maxY) - std::max(pa->minY, pb->minY);
      if (ox <= 0 || oy <= 0) continue;
      if (ox < T && oy < T) continue;
      // With T = 10, an overlap of 4 by 6 has been refused above, 12 by 30 pairs at once, and 4 by
      // 30 needs a unique Shadow in one of the regions. B is recounted only if A has none.
      if (ox < T || oy < T) {
        if (A->uniqueCount == 0) RecountUnique(A);
        bool unique = A->uniqueCount > 0;
        if (!unique) {
          if (B->uniqueCount == 0) RecountUnique(B);
          unique = B->uniqueCount > 0;
        }
        if (!unique) continue;
      }
      CandidatePair* pair = NewPair(ar);
      // Ends the walk for this A only; pairs made so far stay linked. Areas and intersections are
      // not worked out until PairByArea.
      if (!pair) break;
      LinkCandidatePair(A, pair, B);
    }
  }
}

namespace {

// 4, 5. Regions without a pair, group 2 then group 1: a nearby partner, a lone point, or
// nothing; a group's walk ends where the arena runs out.
void PairLoneRegions(ScanLevelBase& c) {
  CoreArena* ar = c.arena;
  for (CandidateRegion* B = c.candidates[1]; B;) {
    CandidateRegion* next = B->next;
    // Drops the flag of PruneCandidates so that mark is a bare pair count again for NearestPartner
    // and MarkAmbiguity.
    B->mark &= 0x7F;
    RecountUnique(B);
    if (!B->link) {
      const int partnerFrom = c.profile->partnerForStrongRegions ? 3 : 1;
      CandidateRegion* N = B->uniqueCount >= partnerFrom ? NearestPartner(B, c.candidates[0], c) : nullptr;
      if (N) {
        CandidatePair* pair = NewPair(ar);
        if (!pair) break;
        LinkCandidatePair(N, pair, B);
      } else if (LoneCandidate(B, c)) {
        if (!MakeLonePoint(c, 1, B)) break;
      } else {
        ReleaseRegion(c, 1, B);
      }
    }
    B = next;
  }

  // Group-1 regions without a pair.
  for (CandidateRegion* A = c.candidates[0]; A;) {
    // Read before the region is handled, because MakeLonePoint reuses next to thread the point
    // list.
    CandidateRegion* next = A->next;
    RecountUnique(A);
    // Group 1 comes second, so a region that a group-2 region has just chosen as partner already
    // has a link and is not treated as lone.
    if (!A->link) {
      CandidateRegion* N = c.profile->partnerForStrongRegions && A->uniqueCount >= 3
                               ? NearestPartner(A, c.candidates[1], c)
                               : nullptr;
      if (N) {
        CandidatePair* pair = NewPair(ar);
        if (!pair) break;
        LinkCandidatePair(A, pair, N);
      } else if (LoneCandidate(A, c)) {
        if (!MakeLonePoint(c, 0, A)) break;
      } else {
        ReleaseRegion(c, 0, A);
      }
    }
    A = next;
  }
}

// 6, 7. Ambiguity marks, then each region moved to where its group's lines agree.
void AlignCandidates(ScanLevelBase& c) {
  for (CandidateRegion* A = c.candidates[0]; A; A = A->next) MarkAmbiguity(A, true);
  for (CandidateRegion* B = c.candidates[1]; B; B = B->next) MarkAmbiguity(B, false);
  for (CandidateRegion* A = c.candidates[0]; A; A = A->next) AlignGroup1Candidate(A);
  for (CandidateRegion* B = c.candidates[1]; B; B = B->next) AlignGroup2Candidate(B);
  // Only group 2 loses its lists here. Those of group 1 are still the way to reach the pairs, and
  // PairByArea clears them one region at a time.
  for (CandidateRegion* B = c.candidates[1]; B; B = B->next) B->link = nullptr;
}

// 8. The pairs again, from the moved polygons, ordered by the area of their intersection.
CandidatePair* PairByArea(ScanLevelBase& c) {
  CandidatePair* byArea = nullptr;
  for (CandidateRegion* A = c.candidates[0]; A;) {
    CandidateRegion* next = A->next;
    CandidatePair* p = PairList(A);
    A->link = nullptr;
    while (p) {
      // Linking the pair again overwrites aNext, so the old successor is saved first.
      CandidatePair* following = p->aNext;
      // Regions paired by their boxes or by nearness may have no common polygon. Such a pair is
      // simply not linked again, and a region that ends without a link is released below.
      if (StripPolygon* x = IntersectPolygons(p->b->polygon, A->polygon, c.geometry)) {
        p->width = int16_t(Width(x));
        p->height = int16_t(Height(x));
        p->area = PolygonArea(x);
        p->intersection = x;
        LinkCandidatePair(A, p, p->b);
        byArea = InsertPairByArea(p, byArea);
      }
      p = following;
    }
    if (!A->link) ReleaseRegion(c, 0, A);
    A = next;
  }
  for (CandidateRegion* B = c.candidates[1]; B;) {
    CandidateRegion* next = B->next;
    if (!B->link) ReleaseRegion(c, 1, B);
    B = next;
  }
  return byArea;
}

// 14. Group-2 regions are done with.
void ReleaseGroup2(ScanLevelBase& c) {
  CoreArena* ar = c.arena;
  for (CandidateRegion* B = c.candidates[1]; B;) {
    CandidateRegion* next = B->next;
    // The polygon can go because the points use the pairs' intersections. The record of a region
    // with a live pair must stay, since EmitPairPoints still adds its lead bytes. Its unique count
    // is zeroed when several live pairs share it, so that none of their points claims it.
    ar->GiveBack(ArenaKind::Header, B->polygon);
    if (B->misses == 255 || B->mark == 0)
      ar->GiveBack(ArenaKind::Record, B);
    else if (B->mark > 1)
      B->uniqueCount = 0;
    B = next;
  }
}

// 15. Output: one point per live pair.
void EmitPairPoints(ScanLevelBase& c) {
  CoreArena* ar = c.arena;
  for (CandidateRegion* A = c.candidates[0]; A;) {
    CandidateRegion* next = A->next;
    // By now mark counts the live pairs, as DropPair lowers it for each one dropped.
    if (A->misses == 255 || A->mark == 0) {
      ar->GiveBack(ArenaKind::Header, A->polygon);
      ar->GiveBack(ArenaKind::Record, A);
      A = next;
      continue;
    }
    CandidatePair* p = PairList(A);
    if (A->mark >= 2) {
      A->uniqueCount = 0;
      // With three live pairs, two get new records and the third takes over A's own. If the arena
      // runs out, the walk stops at the current pair, which then becomes A's point, so the region
      // still yields one.
      while (p && A->mark > 1) {
        if (Live(p)) {
          void* rec = ar->TakeScratch(ArenaKind::Record, sizeof(CandidateRegion));
          void* est = rec ? ar->TakeScratch(ArenaKind::Header, sizeof(PointEstimate)) : nullptr;
          if (!est) {
            ar->GiveBack(ArenaKind::Record, rec);
            break;
          }
          BecomePairPoint(new (rec) CandidateRegion{}, A, p, static_cast<PointEstimate*>(est), c);
          --A->mark;
        }
        p = p->aNext;
      }
    }
    while (p && !Live(p)) p = p->aNext;
    if (p) {
      // The region's own record and polygon header become the last point of the pair.
      auto* e = new (static_cast<void*>(A->polygon)) PointEstimate{};
      BecomePairPoint(A, A, p, e, c);
    }
    A = next;
  }
}

}  // namespace

// The order of the steps matters: pairs are made from boxes, rebuilt after alignment, then pruned
// and scored, and points are written last. Pairs live in the low end of the arena, points in
// scratch memory, so the final rewind discards the pairs and keeps the points.
void ResolvePointList(ScanLevelBase& c) {
  CoreArena* ar = c.arena;
  c.pointList = nullptr;
  c.pairedPointCount = 0;

  PairRegions(c);

  // 2, 3.
  PruneCandidates(c);
  for (CandidateRegion* A = c.candidates[0]; A; A = A->next) {
    A->mark &= 0x7F;
    RecountUnique(A);
  }
  PairLoneRegions(c);
  AlignCandidates(c);
  CandidatePair* byArea = PairByArea(c);

  // 9 to 13.
  byArea = PrunePairs(byArea, c);
  // Both groups must be done before the scores are taken and before SelectPairs. This recounts the
  // unique Shadows after pruning and records which regions share the others, so that dropping a
  // pair can credit the regions that remain.
  LinkShadowCandidates(c.candidates[0], ar);
  LinkShadowCandidates(c.candidates[1], ar);
  RescorePairs(byArea);
  MarkExplainedBeams(c);
  SelectPairs(byArea, c);
  // Needs the Shadow references and region lists of both groups, so it has to run before the
  // records are released or turned into points.
  PlacePairPoints(c);
  ReleaseGroup2(c);
  EmitPairPoints(c);

  // 16, 17.
  ar->RewindLowToMark();
  // Surviving group-1 records now belong to the point list and their next links thread it, so the
  // old heads must not be walked again.
  c.candidates[0] = c.candidates[1] = nullptr;
  if (c.chooseScanLevel) c.chooseScanLevel(c);
}

void ScanLevelBase::ResolvePoints() { ResolvePointList(*this); }

}  // namespace nuvix::scan_level
