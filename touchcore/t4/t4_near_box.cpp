// Regions of core type 4 found near a box where a touch is expected: an existing region of
// the group, else one built from the Shadows nearest to the box on the group's active lines.
#include <algorithm>
#include <new>

#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/t4/t4_core.h"

namespace nuvix::t4 {

using namespace shadow_bits;
using W = BeamStrip::Word;

namespace {

StripPolygon BoxOf(const SearchBox& b) { return StripPolygon{b.minX, b.minY, b.maxX, b.maxY, nullptr}; }

// Returns twice the centre, so no half is lost before CentreGap divides: spans 0 to 10 and 3 to 14
// give 10 and 17, and with equal y the distance is 7 / 2 = 3.
int Centre2(int lo, int hi) { return lo + hi; }

// Manhattan distance between the centres of two boxes.
int CentreGap(const StripPolygon* a, const StripPolygon* b) {
  return (std::abs(Centre2(a->minX, a->maxX) - Centre2(b->minX, b->maxX)) +
          std::abs(Centre2(a->minY, a->maxY) - Centre2(b->minY, b->maxY))) /
         2;
}

// The points must be given in order round the outline, and the caller supplies bounds that match
// them, since nothing here derives the bounds from the points.
StripPolygon* Quad(CoreArena* arena, const int (&pts)[4][2], int minX, int minY, int maxX, int maxY) {
  StripPolygon* p = NewPolygon(4, arena);
  if (!p) return nullptr;
  VertexNode* v = p->ring;
  for (const auto& pt : pts) {
    v->x = int16_t(pt[0]);
    v->y = int16_t(pt[1]);
    v = v->next;
  }
  p->minX = int16_t(minX);
  p->minY = int16_t(minY);
  p->maxX = int16_t(maxX);
  p->maxY = int16_t(maxY);
  return p;
}

// The search of one axis group; `y` selects the group-2 forms.
struct NearSearch {
  CTouchCoreT4& c;
  bool y;

  // Each line has a single strip record, and this overwrites it. Whoever reads the strip must fill
  // it for the Shadow in question first, as an earlier search may have left another Shadow there.
  void Fill(ScanLine* l, const LineShadow& s) const {
    if (y)
      c.ShadowToStripY(l->stripRecord, s, *l);
    else
      c.ShadowToStripX(l->stripRecord, s, *l);
  }

  ShadowHit* Nearest(const SearchBox& box, ScanLine* l) const {
    const int lo = (y ? box.minY : box.minX) - c.regionMargin;
    const int hi = (y ? box.maxY : box.maxX) + c.regionMargin;
    const StripPolygon b = BoxOf(box);
    BeamStrip& w = l->stripRecord;
    LineShadow* best = nullptr;
    int bestGap = 0;
    for (int i = 0; i < l->shadowCount; ++i) {
      LineShadow& s = l->firstShadow[i];
      int gap;
      bool last = false;
      if (!(s.flags & (kOpenStart | kOpenEnd))) {
        // Leaving the loop here relies on the Shadows being ordered by start. For a box from 100
        // to 140 and margin 20, starts at 170 and 165 end the search, ends at 70 and 75 skip the
        // Shadow, and ends at 70 and 90 have it measured.
        if (hi < s.startA && hi < s.startB) break;
        if (!(lo <= s.endA || lo <= s.endB)) continue;
        Fill(l, s);
        gap = y ? BoxStripGapY(&b, &w) : BoxStripGapX(&b, &w);
      } else if (s.flags & kOpenEnd) {
        if (!(s.startA < hi || s.startB < hi)) break;
        Fill(l, s);
        // A Shadow with an open end has no far edge to measure, so it is the last one looked at on
        // the line.
        last = true;
        if (!y) {
          // Only edge A bounds this Shadow, so its x is interpolated at one side of the box. With
          // A0 at (100, 0), A1 at (200, 1000) and yy 500, x is 150, and a box ending at 130 has
          // gap 20. A flat edge with dy 0 uses A0's x instead of dividing.
          const int yy = w[W::kA1x] < w[W::kA0x] ? box.minY : box.maxY;
          const int dy = w[W::kA1y] - w[W::kA0y];
          const int x =
              dy ? int16_t(w[W::kA0x] + (yy - w[W::kA0y]) * (w[W::kA1x] - w[W::kA0x]) / dy) : w[W::kA0x];
          gap = x > box.maxX ? x - box.maxX : 0;
        } else {
          const int xx = w[W::kA1y] < w[W::kA0y] ? box.maxX : box.minX;
          const int dx = w[W::kA1x] - w[W::kA0x];
          const int yv =
              dx ? int16_t(w[W::kA0y] + (xx - w[W::kA0x]) * (w[W::kA1y] - w[W::kA0y]) / dx) : w[W::kA0y];
          gap = yv > box.maxY ? yv - box.maxY : 0;
        }
      } else {
        if (!(lo < s.endA || lo < s.endB)) continue;
        Fill(l, s);
        gap = y ? BoxStripGapYEdgeB(&b, &w) : BoxStripGapXEdgeB(&b, &w);
      }
      // On equal gaps a Shadow without kStrong replaces one with it. This matters because Run
      // discards a line whose hit is strong, which would lose the usable Shadow at the same
      // distance.
      if (gap < c.hitMaxGap &&
          (!best || gap < bestGap || (gap == bestGap && !(s.flags & kStrong) && (best->flags & kStrong)))) {
        best = &s;
        bestGap = gap;
      }
      if (last) break;
    }
    if (!best) return nullptr;
    void* m = c.arena->TakeScratch(ArenaKind::Header, sizeof(ShadowHit));
    if (!m) return nullptr;
    return new (m) ShadowHit{best, l, bestGap, nullptr};
  }

  // Clips P by the strip of hit h's Shadow; null when the Shadow does not cut it.
  StripPolygon* ClipByHit(const StripPolygon* P, const ShadowHit& h) const {
    // Nearest leaves the strip of the last Shadow it measured, not of the one it chose, so the
    // strip is filled again.
    Fill(h.line, *h.shadow);
    const BeamStrip& s = h.line->stripRecord;
    const uint8_t f = h.shadow->flags;
    // Held in 64 bits so that the products of the side tests below are computed in 64 bits too.
    const int64_t dxA = s[W::kDxA], dyA = s[W::kDyA], dxB = s[W::kDxB], dyB = s[W::kDyB];
    if (!(f & (kOpenStart | kOpenEnd))) {
      if ((y ? BoxSideY(P, &s) : BoxSideX(P, &s)) == kSideInStrip) return ClipPolygonToStrip(&s, P, c.strip);
      return nullptr;
    }
    if (f & kOpenEnd) {
      int64_t x, yy;
      if (!y) {
        if (!(P->maxX > s[W::kExtentLow])) return nullptr;
        x = P->maxX;
        yy = dxA > 0 ? P->minY : P->maxY;
      } else {
        if (!(P->maxY > s[W::kExtentLow])) return nullptr;
        x = dyA <= 0 ? P->minX : P->maxX;
        yy = P->maxY;
      }
      // The sign tells whether the chosen corner of P lies past edge A. With dxA 0, dyA 1000 and
      // A1x 100, a corner at x 150 gives -50000 and P is clipped; at x 80 it gives 20000 and the
      // result is null.
      if ((yy - s[W::kA1y]) * dxA - (x - s[W::kA1x]) * dyA < 0) return ClipPolygonByEdgeA(&s, P, c.strip);
      return nullptr;
    }
    int64_t x, yy;
    if (!y) {
      // The mirror case for an open start: edge B is the only bound, the opposite corner is tested
      // and the sign is reversed.
      if (!(P->minX < s[W::kExtentHigh])) return nullptr;
      x = P->minX;
      yy = dxB > 0 ? P->maxY : P->minY;
    } else {
      if (!(P->minY < s[W::kExtentHigh])) return nullptr;
      x = dyB <= 0 ? P->maxX : P->minX;
      yy = P->minY;
    }
    if ((yy - s[W::kB0y]) * dxB - (x - s[W::kB0x]) * dyB > 0) return ClipPolygonByEdgeB(&s, P, c.strip);
    return nullptr;
  }

  // New regions go in front, so a later Run meets them before the older ones.
  void PushHead(ShadowRegion* r) const {
    ShadowRegion*& list = y ? c.regionList2 : c.regionList1;
    if (list) list->back = r;
    r->back = nullptr;
    r->next = list;
    list = r;
  }

  ShadowRegion* NewRegion() const {
    void* m = c.arena->TakeScratch(ArenaKind::Record, sizeof(ShadowRegion));
    return m ? new (m) ShadowRegion{} : nullptr;
  }

  // Steps 4's pair region, or null with the polygon and record given back.
  ShadowRegion* PairRegion(ShadowHit* best, ShadowHit* second, ShadowHit* others, int& misses) const {
    Fill(best->line, *best->shadow);
    Fill(second->line, *second->shadow);
    StripPolygon* P = ClipStripByStrip(&best->line->stripRecord, &second->line->stripRecord, c.strip);
    if (!P) return nullptr;
    ShadowRegion* r = NewRegion();
    if (!r) {
      FreePolygon(P, c.arena);
      return nullptr;
    }
    // Must read useCount before it is raised: a Shadow counts as the region's own only while no
    // region uses it.
    auto count = [&](const LineShadow& s, bool weak) {
      if (s.useCount == 0) ++r->ownShadows;
      if (weak) ++r->weakShadows;
    };
    // Counted as weak without a flag test because Run has already dropped the hits that carry
    // kStrong.
    count(*best->shadow, true);
    count(*second->shadow, !y || second->shadow->flags < kOpenStart);
    for (ShadowHit* h = others; h; h = h->next) {
      StripPolygon* Q = ClipByHit(P, *h);
      // A further line may trim the polygon but not drag it away: with margin 30, a cut whose
      // centre moves by 12 replaces P, while one that moves by 45 is freed and counted as a miss.
      if (Q && CentreGap(Q, P) < c.regionMargin) {
        FreePolygon(P, c.arena);
        P = Q;
        count(*h->shadow, true);
        ++h->shadow->useCount;
      } else {
        if (Q) FreePolygon(Q, c.arena);
        ++misses;
      }
    }
    if (r->ownShadows == 0) {
      FreePolygon(P, c.arena);
      c.arena->GiveBack(ArenaKind::Record, r);
      return nullptr;
    }
    ++best->shadow->useCount;
    ++second->shadow->useCount;
    r->misses = uint8_t(std::min(misses, 255));
    r->polygon = P;
    PushHead(r);
    return r;
  }

  // Takes only a Shadow that no region uses yet, and builds the region from its whole band between
  // the two outer bars.
  ShadowRegion* LoneRegion(LineShadow& s, int misses) const {
    if (s.useCount != 0) return nullptr;
    StripPolygon* p;
    if (!y) {
      // The points go along one bar and back along the other, so the outline does not cross
      // itself. Starts 100 and 120 with ends 140 and 170 give bounds from 100 to 170 in x.
      const int pts[4][2] = {{s.startA, c.header.outerYMin},
                             {s.endA, c.header.outerYMin},
                             {s.endB, c.header.outerYMax},
                             {s.startB, c.header.outerYMax}};
      p = Quad(c.arena, pts, std::min(s.startA, s.startB), std::min(c.header.outerYMin, c.header.outerYMax),
               std::max(s.endA, s.endB), std::max(c.header.outerYMin, c.header.outerYMax));
    } else {
      const int pts[4][2] = {{c.header.outerXMax, s.startA},
                             {c.header.outerXMax, s.endA},
                             {c.header.outerXMin, s.endB},
                             {c.header.outerXMin, s.startB}};
      p = Quad(c.arena, pts, std::min(c.header.outerXMin, c.header.outerXMax), std::min(s.startA, s.startB),
               std::max(c.header.outerXMin, c.header.outerXMax), std::max(s.endA, s.endB));
    }
    if (!p) return nullptr;
    ShadowRegion* r = NewRegion();
    if (!r) {
      FreePolygon(p, c.arena);
      return nullptr;
    }
    r->misses = uint8_t(std::min(misses, 255));
    r->weakShadows = s.flags < kOpenStart ? 1 : 0;
    r->ownShadows = 1;
    r->polygon = p;
    PushHead(r);
    ++s.useCount;
    return r;
  }

  ShadowRegion* Run(const SearchBox& box) const {
    const int m = c.regionMargin;
    for (ShadowRegion* r = y ? c.regionList2 : c.regionList1; r; r = r->next) {
      if (r->pending != 0 || !r->polygon) continue;
      const StripPolygon* p = r->polygon;
      // The first region that touches the box widened by the margin settles the search. If it has
      // no Shadow of its own the answer is null, and no new region is built.
      if (p->minX <= box.maxX + m && box.minX - m <= p->maxX && p->minY <= box.maxY + m &&
          box.minY - m <= p->maxY)
        return r->ownShadows ? r : nullptr;
    }
    int misses = 0;
    ShadowHit *best = nullptr, *second = nullptr, *others = nullptr;
    for (ScanLine* l = y ? c.shadowLines2 : c.shadowLines1; l; l = l->activeNext) {
      if ((!y && l->angleClass > 3) || l->shadowCount == 0) continue;
      ShadowHit* h = Nearest(box, l);
      if (!h) {
        ++misses;
        continue;
      }
      // A strong hit is given back and ignored, and its line does not count as a miss.
      if (h->shadow->flags & kStrong) {
        c.arena->GiveBack(ArenaKind::Header, h);
        continue;
      }
      auto push = [&](ShadowHit* x) {
        x->next = others;
        others = x;
      };
      // Keeps the two smallest gaps and moves the rest to others. Gaps 7, 3, 5 in turn end with
      // best 3, second 5 and 7 in others; on a tie the earlier line keeps its place.
      if (!best) {
        best = h;
      } else if (h->gap < best->gap) {
        if (second) push(second);
        second = best;
        best = h;
      } else if (!second) {
        second = h;
      } else if (h->gap < second->gap) {
        push(second);
        second = h;
      } else {
        push(h);
      }
    }
    ShadowRegion* out = nullptr;
    if (best && second) out = PairRegion(best, second, others, misses);
    // Reached with a single hit, or when the pair gave no region; the nearest Shadow then stands
    // alone.
    if (best && !out) out = LoneRegion(*best->shadow, misses);
    for (ShadowHit* h : {best, second}) c.arena->GiveBack(ArenaKind::Header, h);
    while (others) {
      ShadowHit* n = others->next;
      c.arena->GiveBack(ArenaKind::Header, others);
      others = n;
    }
    return out;
  }
};

}  // namespace

// The hit is a Header scratch record, the kind Run gives back after use. The result is null for a
// null line and when no Shadow lies within hitMaxGap.
ShadowHit* CTouchCoreT4::NearestShadowX(const SearchBox& box, ScanLine* line) {
  return line ? NearSearch{*this, false}.Nearest(box, line) : nullptr;
}

ShadowHit* CTouchCoreT4::NearestShadowY(const SearchBox& box, ScanLine* line) {
  return line ? NearSearch{*this, true}.Nearest(box, line) : nullptr;
}

// The region returned is a member of regionList1, either found there or pushed by this call.
ShadowRegion* CTouchCoreT4::RegionNearBoxX(const SearchBox& box) { return NearSearch{*this, false}.Run(box); }

ShadowRegion* CTouchCoreT4::RegionNearBoxY(const SearchBox& box) { return NearSearch{*this, true}.Run(box); }

}  // namespace nuvix::t4
