// The ghost tests of core type 4's point resolution: whether a crossing stays beside its
// neighbours in its regions' lists, or is the false crossing of two real touches.
#include <algorithm>

#include "touchcore/t4/t4_core.h"
#include "touchcore/t4/t4_regions_detail.h"

namespace nuvix::t4 {

namespace {

bool Live(const RegionCrossing* c) { return c->score != 0; }

uint8_t OwnAfterRecount(ShadowRegion* r) {
  if (r->ownShadows == 0) detail::CountUse(r);
  return r->ownShadows;
}

}  // namespace

namespace {

RegionCrossing* LargerNeighbour(RegionCrossing* prev, RegionCrossing* next) {
  if (!prev) return next;
  return next && next->area > prev->area ? next : prev;
}

}  // namespace

uint8_t CTouchCoreT4::CandidateStays(RegionCrossing* x) {
  RegionCrossing* na = LargerNeighbour(x->prev1, x->next1);
  RegionCrossing* nb = LargerNeighbour(x->prev2, x->next2);
  if (na && nb) {
    const uint64_t a = 4ull * x->area;
    if (a >= smallArea && a < na->area && a < nb->area) return 0;
    if (a < smallArea && (a < na->area || a < nb->area)) return 0;
  } else if (na || nb) {
    ShadowRegion* other = na ? x->region2 : x->region1;
    RegionCrossing* n = na ? na : nb;
    if (OwnAfterRecount(other) == 0 && 2ull * x->area < n->area && x->area < smallArea) return 0;
  } else if (OwnAfterRecount(x->region1) == 0 && OwnAfterRecount(x->region2) == 0 &&
             x->width + x->height < smallSpan) {
    return 0;
  }
  return 255;
}

namespace {

// A region that every line of its group crossed, with Shadows of more than one line.
bool CutBySeveralLines(const ShadowRegion* r) { return r->misses == 0 && r->shadows && r->shadows->next; }

// Nearest live neighbour before x, replaced by the one after when that is larger.
RegionCrossing* StrongestLive(RegionCrossing* x, bool second) {
  RegionCrossing* before = second ? x->prev2 : x->prev1;
  while (before && !Live(before)) before = second ? before->prev2 : before->prev1;
  RegionCrossing* after = second ? x->next2 : x->next1;
  while (after && !Live(after)) after = second ? after->next2 : after->next1;
  if (!before) return after;
  return after && after->area > before->area ? after : before;
}

int GapX(const StripPolygon* a, const StripPolygon* b) {
  return std::max({0, b->minX - a->maxX, a->minX - b->maxX});
}
int GapY(const StripPolygon* a, const StripPolygon* b) {
  return std::max({0, b->minY - a->maxY, a->minY - b->maxY});
}

// The ghost test of N against the chosen candidate B; p its strongest neighbour in the other
// region's list. wideB/tallP: the box that the width and height tests read.
uint8_t GhostTest(const CTouchCoreT4& c, RegionCrossing* N, RegionCrossing* B, RegionCrossing* p, int gx,
                  int gy, const RegionCrossing* wide, const RegionCrossing* tall, ShadowRegion* other) {
  const int g0 = c.header.beamPitch;
  const StripPolygon* q = N->polygon;
  const bool outside =
      q->minX < c.innerMinX || q->maxX > c.innerMaxX || q->minY < c.innerMinY || q->maxY > c.innerMaxY;
  const int g = outside ? 2 * g0 : g0;
  const bool narrower = wide && wide->width < N->width;   // B (along X) narrower than N
  const bool asWide = wide && wide->width >= N->width;    // at least as wide
  const bool asTall = tall && tall->height >= N->height;  // at least as tall
  const uint32_t na = N->area;
  if (N->keepMark) {
    if (!p) return na >= c.mediumArea ? 255 : (4ull * na < B->area ? 0 : 255);
    if (B->score > N->score) {
      const uint32_t c3 = 3 * na / 4;
      if (c3 >= B->area) return 255;
      if (c3 < p->area || (na / 2 < p->area && N->score < p->score)) return 0;
      return 255;
    }
    if (2ull * na < B->area && 2ull * na < p->area) return 0;
    if (g >= gx || g >= gy) {
      if (narrower) return 255;
      return asTall ? 0 : 255;
    }
    return 255;
  }
  if (!p) {
    // In the region of a palm-sized crossing B (four times N or more), and alone in a region
    // that only one line's blocked beams see, beams that other regions hold too: B's Shadows
    // crossed with another touch's where the other lines of that group do not reach.
    if (4ull * na < B->area && other->weakShadows <= 1 && OwnAfterRecount(other) == 0) return 0;
    return na >= c.mediumArea ? 255 : (2ull * na < B->area ? 0 : 255);
  }
  // Clear of B and p by more than the gap, in regions that several lines of each group cut: a
  // false crossing of B's and p's Shadows so far from both lies off their Shadows on the
  // slanted lines, which left a crossing here only because their beams are blocked here too
  // (fingers at the corners of a square or in a grid, each line seeing two as one Shadow).
  const bool apart = g < gx && g < gy;
  if (apart && CutBySeveralLines(N->region1) && CutBySeveralLines(N->region2)) return 255;
  if (N->score < B->score) {
    if (na < B->area) return na < p->area ? 0 : 255;
    if (na >= p->area) return 255;
    return na / 2 < B->area ? 0 : 255;
  }
  const uint32_t c3 = 3 * na / 4;
  if (c3 < B->area && (c3 < p->area || (na / 2 < p->area && N->score < p->score))) return 0;
  if (!apart) {
    if (B->keepMark) {
      if (p->keepMark || asWide || asTall) return 0;
    } else if (p->keepMark) {
      if (asWide || asTall) return 0;
    }
    if (narrower) return 255;
    return asTall ? 0 : 255;
  }
  return 255;
}

}  // namespace

uint8_t CTouchCoreT4::GhostTestAlongX(RegionCrossing* n, RegionCrossing* chosen) {
  RegionCrossing* p = StrongestLive(n, true);
  const int gx = p ? GapX(n->polygon, p->polygon) : 0;
  const int gy = GapY(n->polygon, chosen->polygon);
  return GhostTest(*this, n, chosen, p, gx, gy, chosen, p, n->region2);
}

uint8_t CTouchCoreT4::GhostTestAlongY(RegionCrossing* n, RegionCrossing* chosen) {
  RegionCrossing* p = StrongestLive(n, false);
  const int gx = GapX(n->polygon, chosen->polygon);
  const int gy = p ? GapY(n->polygon, p->polygon) : 0;
  return GhostTest(*this, n, chosen, p, gx, gy, p, chosen, n->region1);
}

uint8_t CTouchCoreT4::GhostTestByGap(RegionCrossing* x) {
  auto nearest = [&](bool second, int* gap) -> RegionCrossing* {
    RegionCrossing* before = second ? x->prev2 : x->prev1;
    while (before && !Live(before)) before = second ? before->prev2 : before->prev1;
    RegionCrossing* after = second ? x->next2 : x->next1;
    while (after && !Live(after)) after = second ? after->next2 : after->next1;
    const StripPolygon* p = x->polygon;
    const int gb = before ? (second ? p->minX - before->polygon->maxX : p->minY - before->polygon->maxY) : 0;
    const int ga = after ? (second ? after->polygon->minX - p->maxX : after->polygon->minY - p->maxY) : 0;
    if (before && (!after || gb <= ga)) {
      *gap = gb;
      return before;
    }
    *gap = ga;
    return after;
  };
  int g1 = 0, g2 = 0;
  RegionCrossing* n1 = nearest(false, &g1);
  RegionCrossing* n2 = nearest(true, &g2);
  if (!n1 || !n2) return 1;
  const uint32_t a = x->area;
  if (g1 < header.beamPitch || g2 < header.beamPitch) {
    if (a < n1->area || a < n2->area) return 0;
    if ((g1 <= 0 || g2 <= 0) && a <= mediumArea && (a / 2 < n1->area || a / 2 < n2->area)) return 0;
    return 1;
  }
  const uint64_t a54 = 5ull * a / 4;
  return a54 < n1->area && a54 < n2->area ? 0 : 1;
}

}  // namespace nuvix::t4
