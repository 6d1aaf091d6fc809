// Region alignment of core types 1 and 2: before the pairs are measured, the regions of a
// pairing in which one side has a single pair are moved toward each other.
#include <algorithm>
#include <cstdlib>

#include "touchcore/shared/scan_level/point_pairs.h"

namespace nuvix::scan_level {

namespace {

// Of two values, the one nearer to 0 (the first on a tie).
int NearerZero(int a, int b) { return std::abs(b) < std::abs(a) ? b : a; }

}  // namespace

// Half the x move that fits r1 into r2's range inset by k, 0 when r1 already lies inside or spans
// it. It is half because ShiftBoth moves r2 by the opposite: r1 0..10 and r2 8..48 give k = 10,
// inset 18..38 and result 9, leaving r1 at 9..19 in r2 at -1..39.
int16_t AlignShiftX(const StripPolygon* r1, const StripPolygon* r2) {
  const int k = std::min(Width(r1), Width(r2) / 4);
  const int lo = r2->minX + k, hi = r2->maxX - k;
  if (r1->minX < lo) {
    if (r1->maxX >= hi) return 0;
    return int16_t(std::min(lo - r1->minX, hi - r1->maxX) / 2);
  }
  if (r1->maxX <= hi) return 0;
  return int16_t(NearerZero(lo - r1->minX, hi - r1->maxX) / 2);
}

// Here r2 is fitted into r1's inset range, but the result is still r1's move, hence the reversed
// differences.
int16_t AlignShiftY(const StripPolygon* r1, const StripPolygon* r2) {
  const int k = std::min(Height(r2), Height(r1) / 4);
  const int lo = r1->minY + k, hi = r1->maxY - k;
  if (r2->minY < lo) {
    if (r2->maxY >= hi) return 0;
    return int16_t(NearerZero(r2->minY - lo, r2->maxY - hi) / 2);
  }
  if (r2->maxY <= hi) return 0;
  return int16_t(std::min(r2->minY - lo, r2->maxY - hi) / 2);
}

// The whole x move of r1 that makes the two overlap by r2's height, or less when two like edges
// line up first. With r1 0..10, r2 20..60 and h = 8 the overlap is -10, the choices are 20, 50 and
// 18, and r1 moves by 18 to 18..28.
int16_t PullInX(const StripPolygon* r1, const StripPolygon* r2) {
  const int h = Height(r2);
  if (r1->minX < r2->minX) {
    const int overlap = r1->maxX - r2->minX;
    if (r1->maxX >= r2->maxX || overlap >= h) return 0;
    return int16_t(std::min({r2->minX - r1->minX, r2->maxX - r1->maxX, h - overlap}));
  }
  const int overlap = r2->maxX - r1->minX;
  if (r2->maxX >= r1->maxX || overlap >= h) return 0;
  return int16_t(NearerZero(NearerZero(r2->minX - r1->minX, r2->maxX - r1->maxX), overlap - h));
}

// As PullInX, with r1's width as the wanted overlap; a caller moving r2 instead must negate the
// result.
int16_t PullInY(const StripPolygon* r1, const StripPolygon* r2) {
  const int w = Width(r1);
  if (r2->minY < r1->minY) {
    const int overlap = r2->maxY - r1->minY;
    if (r2->maxY >= r1->maxY || overlap >= w) return 0;
    return int16_t(NearerZero(NearerZero(r2->minY - r1->minY, r2->maxY - r1->maxY), overlap - w));
  }
  const int overlap = r1->maxY - r2->minY;
  if (r1->maxY >= r2->maxY || overlap >= w) return 0;
  return int16_t(std::min({r2->minY - r1->minY, r2->maxY - r1->maxY, w - overlap}));
}

void MoveRegion(CandidateRegion* r, int dx, int dy) {
  if ((!dx && !dy) || !r->polygon) return;
  StripPolygon* p = r->polygon;
  p->minX = int16_t(p->minX + dx);
  p->maxX = int16_t(p->maxX + dx);
  p->minY = int16_t(p->minY + dy);
  p->maxY = int16_t(p->maxY + dy);
  // The vertices form a closed ring, so the walk ends on coming back to its start.
  if (VertexNode* ring = p->ring) {
    VertexNode* v = ring;
    do {
      v->x = int16_t(v->x + dx);
      v->y = int16_t(v->y + dy);
      v = v->next;
    } while (v != ring);
  }
}

namespace {

// A by (AlignShiftX, AlignShiftY), B by the opposite.
void ShiftBoth(CandidateRegion* a, CandidateRegion* b) {
  // Both shifts are taken before either region moves, since MoveRegion changes the boxes they are
  // worked out from.
  const int dx = AlignShiftX(a->polygon, b->polygon);
  const int dy = AlignShiftY(a->polygon, b->polygon);
  MoveRegion(a, dx, dy);
  MoveRegion(b, -dx, -dy);
}

}  // namespace

void AlignGroup1Candidate(CandidateRegion* a) {
  const CandidatePair* pair = PairList(a);
  if (!a->uniqueCount || !pair || a->mark != 1) return;
  CandidateRegion* b = pair->b;
  if (!b->uniqueCount) return;
  const bool aWeak = a->weakCount < 3, bWeak = b->weakCount < 3;
  // With a single pair on both sides, the weak counts choose which region moves and on which axis.
  if (b->mark == 1) {
    if (aWeak && !bWeak) {
      MoveRegion(b, -AlignShiftX(a->polygon, b->polygon), 0);
    } else if (aWeak && bWeak) {
      MoveRegion(b, -PullInX(a->polygon, b->polygon), 0);
      MoveRegion(a, 0, PullInY(a->polygon, b->polygon));
    } else if (bWeak) {
      MoveRegion(a, 0, AlignShiftY(a->polygon, b->polygon));
    } else {
      ShiftBoth(a, b);
    }
    return;
  }
  // b has other pairs too, so a moves only on enough evidence: weak counts 2 and 2 leave it in
  // place, 2 and 3 do not.
  if (a->weakCount + b->weakCount < 5) return;
  if (b->mark & 0x80)
    MoveRegion(a, 0, PullInY(a->polygon, b->polygon));
  else
    ShiftBoth(a, b);
}

void AlignGroup2Candidate(CandidateRegion* b) {
  const CandidatePair* pair = PairList(b);
  if (!b->uniqueCount || !pair || b->mark != 1) return;
  CandidateRegion* a = pair->a;
  // Pairs single on both sides belong to AlignGroup1Candidate; taking them here too would shift
  // them twice.
  if (!a->uniqueCount || a->mark == 1) return;
  if (a->mark >= 2 && a->mark <= 127 && a->weakCount + b->weakCount > 4)
    ShiftBoth(a, b);
  else
    MoveRegion(b, -PullInX(a->polygon, b->polygon), 0);
}

}  // namespace nuvix::scan_level
