// Ghost pairs of core types 1 and 2: geometric pruning of the pairs of group-1 and group-2
// regions, then scoring by the Shadows only their regions explain and the six selection
// phases that drop the weaker of competing pairs.
#include <algorithm>
#include <initializer_list>
#include <new>

#include "touchcore/shared/scan_level/point_pairs.h"

namespace nuvix::scan_level {

namespace {

int AxisGap(int aMin, int aMax, int bMin, int bMax) {
  if (aMax < bMin) return bMin - aMax;
  if (bMax < aMin) return aMin - bMax;
  return 0;
}

int BoxGap(const CandidatePair* p, const CandidatePair* q) {
  const StripPolygon* a = Box(p);
  const StripPolygon* b = Box(q);
  return AxisGap(a->minX, a->maxX, b->minX, b->maxX) + AxisGap(a->minY, a->maxY, b->minY, b->maxY);
}

// Of two neighbours, the next one only when its area is greater.
CandidatePair* Larger(CandidatePair* prev, CandidatePair* next) {
  if (prev && next) return next->area > prev->area ? next : prev;
  return prev ? prev : next;
}

CandidatePair* LargerInA(const CandidatePair* x) { return Larger(x->aPrev, x->aNext); }
CandidatePair* LargerInB(const CandidatePair* x) { return Larger(x->bPrev, x->bNext); }

template <class Step>
CandidatePair* FirstLive(CandidatePair* p, Step step) {
  while (p && !Live(p)) p = step(p);
  return p;
}
CandidatePair* APrev(CandidatePair* p) { return p->aPrev; }
CandidatePair* ANext(CandidatePair* p) { return p->aNext; }
CandidatePair* BPrev(CandidatePair* p) { return p->bPrev; }
CandidatePair* BNext(CandidatePair* p) { return p->bNext; }

CandidatePair* LiveLargerInA(const CandidatePair* x) {
  return Larger(FirstLive(x->aPrev, APrev), FirstLive(x->aNext, ANext));
}
CandidatePair* LiveLargerInB(const CandidatePair* x) {
  return Larger(FirstLive(x->bPrev, BPrev), FirstLive(x->bNext, BNext));
}

void TakeOutOfAreaList(CandidatePair*& head, CandidatePair* p) {
  if (p->areaPrev)
    p->areaPrev->areaNext = p->areaNext;
  else
    head = p->areaNext;
  if (p->areaNext) p->areaNext->areaPrev = p->areaPrev;
  p->areaPrev = p->areaNext = nullptr;
}

}  // namespace

void UnlinkPair(CandidatePair* pair, ScanLevelBase& c) {
  CandidateRegion* a = pair->a;
  const bool onlyA = !pair->aPrev && !pair->aNext;
  DetachFromA(pair);
  if (onlyA) ReleaseRegion(c, 0, a);
  CandidateRegion* b = pair->b;
  const bool onlyB = !pair->bPrev && !pair->bNext;
  DetachFromB(pair);
  if (onlyB) ReleaseRegion(c, 1, b);
}

uint8_t PairSupported(CandidatePair* x, ScanLevelBase& c) {
  const CandidatePair* qa = LargerInA(x);
  const CandidatePair* qb = LargerInB(x);
  const uint64_t twice = uint64_t(x->area) * 2;
  if (qa && qb) {
    const bool drop = (twice >= c.smallArea && twice < qa->area && twice < qb->area) ||
                      (twice < c.smallArea && (twice < qa->area || twice < qb->area));
    return drop ? 0 : 255;
  }
  if (qa || qb) {
    CandidateRegion* other = qa ? x->b : x->a;
    const CandidatePair* q = qa ? qa : qb;
    if (HasUniqueEvidence(other) || twice >= q->area) return 255;
    return x->area < c.smallArea ? 0 : 255;
  }
  if (HasUniqueEvidence(x->a) || HasUniqueEvidence(x->b)) return 255;
  return x->width + x->height < c.gapUnit ? 0 : 255;
}

namespace {

// Pruning step A: a small pair that is a sliver at the end of a region, thinner than four
// pitches and a quarter of the region.
bool IsEndSliver(const CandidatePair* x, const ScanLevelBase& c) {
  if (x->area >= c.smallArea) return false;
  const int P = c.header.beamPitch;
  const CandidateRegion* A = x->a;
  const CandidateRegion* B = x->b;
  const StripPolygon* bx = Box(x);
  const bool atEnd = !x->aPrev || !x->aNext;
  const bool smallerInB = (x->bPrev && x->bPrev->area > x->area) || (x->bNext && x->bNext->area > x->area);
  int m = 0, e = 0;
  if (atEnd && (A->mark != 1 || A->uniqueCount < 4) && smallerInB) {
    m = std::min(bx->maxY - A->polygon->minY, A->polygon->maxY - bx->minY);
    e = Height(A->polygon);
  } else {
    const bool notSmaller =
        (!x->aPrev || x->area >= x->aPrev->area) && (!x->aNext || x->area >= x->aNext->area);
    if ((x->bPrev && x->bNext) || (B->mark < 2 && B->uniqueCount > 3) || notSmaller) return false;
    m = std::min(bx->maxX - B->polygon->minX, B->polygon->maxX - bx->minX);
    e = Width(B->polygon);
  }
  return m < 4 * P && m < e / 4;
}

// Pruning step B: the first later pair whose box holds r's, or that a small r touches while
// being twice as large or sharing a region with it.
CandidatePair* EnclosingPair(const CandidatePair* r, const ScanLevelBase& c) {
  const StripPolygon* rb = Box(r);
  for (CandidatePair* q = r->areaNext; q; q = q->areaNext) {
    const StripPolygon* qb = Box(q);
    const bool within =
        qb->minX <= rb->minX && rb->maxX <= qb->maxX && qb->minY <= rb->minY && rb->maxY <= qb->maxY;
    const bool touching =
        qb->minX <= rb->maxX && rb->minX <= qb->maxX && qb->minY <= rb->maxY && rb->minY <= qb->maxY;
    const bool shares = r->a == q->a || r->b == q->b;
    if (within || (r->area < c.largeArea && touching && (r->area < q->area / 2 || shares))) return q;
  }
  return nullptr;
}

// The Shadows of r's regions that `found` does not share go to found's regions.
void HandOverShadows(const CandidatePair* r, CandidatePair* found, ScanLevelBase& c) {
  if (r->a == found->a) {
    AddUniqueShadowRefs(found->b, r->b->refs, c.arena);
  } else if (r->b == found->b) {
    AddUniqueShadowRefs(found->a, r->a->refs, c.arena);
  } else {
    AddUniqueShadowRefs(found->a, r->a->refs, c.arena);
    AddUniqueShadowRefs(found->b, r->b->refs, c.arena);
  }
}

// Pruning step D: a pair narrower than a pitch stays when a region of it that few pairs
// explain holds it, or when its larger neighbours on both sides are at most four times it.
bool NarrowPairStays(const CandidatePair* x, const ScanLevelBase& c) {
  const int P = c.header.beamPitch;
  if (x->width >= P && x->height >= P) return true;
  const CandidateRegion* A = x->a;
  const CandidateRegion* B = x->b;
  const StripPolygon* bx = Box(x);
  const StripPolygon* pa = A->polygon;
  const StripPolygon* pb = B->polygon;
  const CandidatePair* nA = nullptr;
  const CandidatePair* nB = nullptr;
  if (A->mark < 2) {
    if (B->mark < 2) return true;
    if (A->uniqueCount && (A->uniqueCount > 3 || A->uniqueCount == A->weakCount ||
                           ((Width(pa) >> 1) < x->width && pa->minY + Height(pa) / 3 < bx->minY &&
                            bx->maxY < pa->maxY - Height(pa) / 3)))
      return true;
  } else {
    nA = LargerInA(x);
  }
  if (B->mark < 2) {
    if (B->uniqueCount && (B->uniqueCount > 3 || B->uniqueCount == B->weakCount ||
                           ((Height(pb) >> 1) < x->height && pb->minX + Width(pb) / 3 < bx->minX &&
                            bx->maxX < pb->maxX - Width(pb) / 3)))
      return true;
  } else {
    nB = LargerInB(x);
  }
  const uint64_t four = uint64_t(x->area) * 4;
  return nA && nB && nA->area <= four && nB->area <= four;
}

}  // namespace

CandidatePair* PrunePairs(CandidatePair* list, ScanLevelBase& c) {
  auto remove = [&](CandidatePair* p) {
    TakeOutOfAreaList(list, p);
    UnlinkPair(p, c);
  };
  // A: slivers at the end of a region.
  for (CandidatePair* x = list; x;) {
    CandidatePair* next = x->areaNext;
    if (IsEndSliver(x, c)) remove(x);
    x = next;
  }
  // B: pairs inside a larger pair hand their Shadows over to it.
  for (CandidatePair* r = list; r;) {
    CandidatePair* next = r->areaNext;
    if (CandidatePair* found = EnclosingPair(r, c)) {
      HandOverShadows(r, found, c);
      remove(r);
    }
    r = next;
  }
  // C: support by the neighbours.
  for (CandidatePair* x = list; x;) {
    CandidatePair* next = x->areaNext;
    if (!PairSupported(x, c)) remove(x);
    x = next;
  }
  // D: narrow pairs.
  for (CandidatePair* x = list; x;) {
    CandidatePair* next = x->areaNext;
    x->trackFlag = TrackInsideBox(Box(x), c) ? 1 : 0;
    if (x->trackFlag || NarrowPairStays(x, c)) {
      x->visit = 0;
      x->score = 1;
    } else {
      remove(x);
    }
    x = next;
  }
  return list;
}

void LinkShadowCandidates(CandidateRegion* list, CoreArena* arena) {
  for (CandidateRegion* r = list; r; r = r->next) {
    r->uniqueCount = 0;
    for (ShadowRef* f = r->refs; f; f = f->next) {
      Shadow* s = f->shadow;
      if (!IsEvidence(s)) continue;
      if (s->useCount > 1) {
        if (void* m = arena->TakeScratch(ArenaKind::Node, sizeof(SharingNode)))
          s->sharing = new (m) SharingNode{r, static_cast<SharingNode*>(s->sharing)};
      } else {
        ++r->uniqueCount;
      }
    }
  }
}

void RescorePairs(CandidatePair* from) {
  for (CandidatePair* p = from; p; p = p->areaNext) {
    if (!Live(p)) continue;
    const int a = p->a->mark == 1 ? p->a->uniqueCount : 0;
    const int b = p->b->mark == 1 ? p->b->uniqueCount : 0;
    p->score = uint8_t(1 + a + b);
  }
}

namespace {

void Retire(CandidateRegion* g) {
  g->misses = 255;
  for (ShadowRef* f = g->refs; f; f = f->next) {
    Shadow* s = f->shadow;
    if (!IsWeak(s) || s->useCount == 0) continue;
    if (s->useCount-- == 2 && IsEvidence(s))
      for (SharingNode* n = static_cast<SharingNode*>(s->sharing); n; n = n->next) ++n->region->uniqueCount;
  }
}

}  // namespace

void DropPair(CandidatePair* x) {
  if (!Live(x)) return;
  x->score = 0;
  for (CandidateRegion* g : {x->a, x->b}) {
    if (g->mark == 0) continue;
    if (g->mark-- == 1) Retire(g);
  }
}

namespace {

bool Loses(const CandidatePair* n, const CandidatePair* s, const ScanLevelBase& c, bool yForm) {
  const uint64_t a = n->area;
  const uint64_t large = c.largeArea;
  const CandidatePair* k = yForm ? LiveLargerInB(n) : LiveLargerInA(n);
  if (n->trackFlag) {
    if (k) {
      if (n->score >= s->score) return 2 * a < s->area && 2 * a < k->area;
      return a < k->area && a < s->area;
    }
    return a < large && 4 * a < s->area;
  }
  if (!k) return a < large && 2 * a < s->area;
  if (n->score >= s->score) return a < s->area && a < k->area;
  const uint64_t b = s->area, d = k->area, half = a / 2;
  if (a < b) {
    if (a < d) return true;
    if (half < d && a < large) {
      const StripPolygon* nb = Box(n);
      const StripPolygon* sb = Box(s);
      const int g = yForm ? AxisGap(nb->minY, nb->maxY, sb->minY, sb->maxY)
                          : AxisGap(nb->minX, nb->maxX, sb->minX, sb->maxX);
      const int64_t unit = c.matchDistance > 0 ? c.matchDistance : 1;
      const uint64_t limit = uint64_t(int64_t(d) * (g + unit) / unit);
      return a < limit;
    }
    return false;
  }
  return a < d && half < b && a < large;
}

bool Better(const CandidatePair* p, const CandidatePair* pick) {
  if (!pick) return true;
  if (p->score != pick->score) return p->score > pick->score;
  return p->trackFlag && !pick->trackFlag;
}

// Walks the pick's four chains; drops every pair that `eligible` admits and that yields to it.
template <class Eligible>
void DropYieldingNeighbours(CandidatePair* pick, CandidatePair* list, const ScanLevelBase& c,
                            Eligible eligible) {
  CandidatePair* (*steps[4])(CandidatePair*) = {APrev, ANext, BPrev, BNext};
  for (int k = 0; k < 4; ++k) {
    const bool aChain = k < 2;
    for (CandidatePair* n = steps[k](pick); n; n = steps[k](n)) {
      if (!eligible(n)) continue;
      if (aChain ? LosesToNeighbourY(n, pick, c) : LosesToNeighbourX(n, pick, c)) {
        DropPair(n);
        RescorePairs(list);
      }
    }
  }
}

bool RangesOverlap(int aMin, int aMax, int bMin, int bMax) { return bMin < aMax && aMin < bMax; }

}  // namespace

bool LosesToNeighbourY(const CandidatePair* n, const CandidatePair* s, const ScanLevelBase& c) {
  return Loses(n, s, c, true);
}
bool LosesToNeighbourX(const CandidatePair* n, const CandidatePair* s, const ScanLevelBase& c) {
  return Loses(n, s, c, false);
}

namespace {

// 1, 2. The best unvisited pairs first, then the picked ones again, each dropping the
// neighbours that yield to it.
void DropYieldingPairs(CandidatePair* list, ScanLevelBase& c) {
  const uint64_t small = c.smallArea;
  for (;;) {
    CandidatePair* pick = nullptr;
    for (CandidatePair* p = list; p; p = p->areaNext)
      if (p->visit < p->score && Better(p, pick)) pick = p;
    if (!pick) break;
    pick->visit = 255;
    DropYieldingNeighbours(pick, list, c,
                           [](const CandidatePair* n) { return n->score == 1 && n->trackFlag == 0; });
  }
  // Then the pairs that were picked, against their small neighbours.
  for (;;) {
    CandidatePair* pick = nullptr;
    for (CandidatePair* p = list; p; p = p->areaNext)
      if (Live(p) && p->visit == 255 && Better(p, pick)) pick = p;
    if (!pick) break;
    pick->visit = 254;
    DropYieldingNeighbours(pick, list, c, [&](const CandidatePair* n) {
      return n->score == 1 && (n->trackFlag == 0 || n->area < small);
    });
  }
}

// Whether the boxes of q and r overlap by at least a quarter of r's box.
bool OverlapsQuarterOf(const StripPolygon* q, const StripPolygon* r) {
  const int64_t w = std::min(q->maxX, r->maxX) - std::max(q->minX, r->minX);
  const int64_t h = std::min(q->maxY, r->maxY) - std::max(q->minY, r->minY);
  if (w <= 0 || h <= 0) return false;
  return 4 * w * h >= int64_t(Width(r)) * Height(r);
}

// A pair r of one Shadow each whose box lies a quarter or more in that of a larger tracked pair
// of one of its regions: a second piece of that touch's crossing (a finger seen along one axis
// only, its column cut in two by the other lines).
bool PieceOfTrackedPair(const CandidatePair* r, const CandidatePair* list) {
  for (const CandidatePair* q = list; q; q = q->areaNext)
    if (q != r && Live(q) && q->trackFlag && q->area > r->area && (q->a == r->a || q->b == r->b) &&
        OverlapsQuarterOf(Box(q), Box(r)))
      return true;
  return false;
}

// 3. Pairs of one Shadow each that are too small, or hemmed in on more than two sides by
// larger pairs; narrow pairs of two.
void DropHemmedPairs(CandidatePair* list, ScanLevelBase& c) {
  const int P = c.header.beamPitch;
  const uint64_t small = c.smallArea, large = c.largeArea;
  for (CandidatePair* r = list; r; r = r->areaNext) {
    const StripPolygon* rb = Box(r);
    if (r->score == 1) {
      if (!((r->trackFlag && r->area >= small) || r->area >= large) ||
          (c.profile->dropPiecesOfTrackedPairs && PieceOfTrackedPair(r, list))) {
        DropPair(r);
        RescorePairs(list);
        continue;
      }
      if (c.profile->keepOnlyPairsOfBothRegions && r->a->mark == 1 && r->b->mark == 1) continue;
      bool f[4] = {};
      for (CandidatePair* q = list; q; q = q->areaNext) {
        if (q == r || !Live(q) || q->area <= r->area) continue;
        const StripPolygon* qb = Box(q);
        if (q->a == r->a) {
          f[rb->minY < qb->minY ? 0 : 1] = true;
        } else if (q->b == r->b) {
          f[rb->minX < qb->minX ? 2 : 3] = true;
        } else if (RangesOverlap(rb->minY, rb->maxY, qb->minY, qb->maxY)) {
          if (qb->minX < rb->maxX) {
            const int gap = qb->maxX < rb->minX ? rb->minX - qb->maxX : 0;
            if (gap < 13 * P) f[2] = true;
          } else {
            const int gap = rb->maxX < qb->minX ? qb->minX - rb->maxX : 0;
            if (gap < 13 * P) f[3] = true;
          }
        } else if (RangesOverlap(rb->minX, rb->maxX, qb->minX, qb->maxX)) {
          if (qb->minY < rb->maxY) {
            const int gap = qb->maxY < rb->minY ? rb->minY - qb->maxY : 0;
            if (gap < 13 * P) f[0] = true;
          } else {
            const int gap = rb->maxY < qb->minY ? qb->minY - rb->maxY : 0;
            if (gap < 13 * P) f[1] = true;
          }
        }
      }
      const int set = f[0] + f[1] + f[2] + f[3];
      if (set > 2 || (set == 2 && (r->a->weakCount < 3 || r->b->weakCount < 3))) {
        DropPair(r);
        RescorePairs(list);
      }
    } else if (r->score == 2) {
      const int half = P / 2;
      const bool narrow =
          r->trackFlag ? (r->width < half && r->height < half) : (r->width < half || r->height < half);
      if (narrow) {
        DropPair(r);
        RescorePairs(list);
      }
    }
  }
}

// 4. Small pairs in a crowd.
void DropCrowdedPairs(CandidatePair* list, ScanLevelBase& c) {
  const uint64_t small = c.smallArea;
  const int margin = c.crowdMargin;
  for (CandidatePair* s = list; s; s = s->areaNext) {
    if (s->score != 1 || s->area >= small) continue;
    const StripPolygon* sb = Box(s);
    int crowd = 0;
    for (CandidatePair* q = list; q; q = q->areaNext) {
      if (q == s || q->area <= s->area) continue;
      const StripPolygon* qb = Box(q);
      if (qb->maxX > sb->minX - margin && qb->minX < sb->maxX + margin && qb->maxY > sb->minY - margin &&
          qb->minY < sb->maxY + margin && ++crowd == 3) {
        DropPair(s);
        RescorePairs(s->areaNext);
        break;
      }
    }
  }
}

// 5. Pairs of regions that both have other pairs, against their neighbours.
void DropSharedPairs(CandidatePair* list, ScanLevelBase& c) {
  const int P = c.header.beamPitch;
  const uint64_t large = c.largeArea;
  for (;;) {
    CandidatePair* pick = nullptr;
    int best = 0;
    for (CandidatePair* p = list; p; p = p->areaNext) {
      if (!Live(p) || p->visit == 251 || !(p->trackFlag == 0 || p->area < large)) continue;
      if (p->a->mark < 2 || p->b->mark < 2) continue;
      const int s = p->a->mark + p->b->mark;
      if (!pick || s < best) {
        pick = p;
        best = s;
      }
    }
    if (!pick) break;
    pick->visit = 251;
    auto neighbour = [](CandidatePair* prev, CandidatePair* next, CandidatePair* (*back)(CandidatePair*),
                        CandidatePair* (*fwd)(CandidatePair*)) -> CandidatePair* {
      if (!prev) return FirstLive(next, fwd);
      if (!next) return FirstLive(prev, back);
      return nullptr;
    };
    CandidatePair* nA = neighbour(pick->aPrev, pick->aNext, APrev, ANext);
    if (!nA) continue;
    CandidatePair* nB = neighbour(pick->bPrev, pick->bNext, BPrev, BNext);
    if (!nB) continue;
    const int g1 = BoxGap(pick, nA), g2 = BoxGap(pick, nB);
    bool drop = false;
    if (best >= 5) {
      drop = g1 < 2 * P || g2 < 2 * P;
    } else if (g1 < 2 * P) {
      drop = !(g2 >= 2 * P && pick->area >= nA->area / 2);
    } else {
      drop = !(g2 >= 2 * P || pick->area >= nB->area / 2);
    }
    if (drop) DropPair(pick);
  }
}

// Whether a region's weak Shadow is one beam wide, by the beam-count word as it stands (a visit
// mark keeps a Shadow from counting as narrow). The first weak normal Shadow of its list is
// taken: the line-end Shadows and runs that the cuts by further lines (the corner lines last)
// put in front of it tell nothing of how wide the touch's own shadow is.
bool WeakShadowNarrow(const CandidateRegion* r) {
  const ShadowRef* f = r->refs;
  while (f && !(IsNormal(f->shadow) && IsWeak(f->shadow))) f = f->next;
  return f && f->shadow->beamCount < 2;
}

// 6. Single weak Shadows without unique support.
void DropSingleWeakPairs(CandidatePair* list) {
  for (CandidatePair* x = list; x; x = x->areaNext) {
    if (!Live(x)) continue;
    const CandidateRegion* A = x->a;
    const CandidateRegion* B = x->b;
    if (A->weakCount != 1 || B->weakCount != 1) continue;
    if (A->uniqueCount + B->uniqueCount + x->trackFlag >= 2) continue;
    const bool single = WeakShadowNarrow(A) || WeakShadowNarrow(B);
    if (single) DropPair(x);
  }
}

}  // namespace

void SelectPairs(CandidatePair* list, ScanLevelBase& c) {
  DropYieldingPairs(list, c);
  DropHemmedPairs(list, c);
  DropCrowdedPairs(list, c);
  DropSharedPairs(list, c);
  DropSingleWeakPairs(list);
}

}  // namespace nuvix::scan_level
