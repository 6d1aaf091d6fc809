// Candidate regions of core type 4: the Shadows of each axis group's first lines crossed
// pairwise, a third line cutting them into pieces, and the lone regions of unpaired Shadows.
// The X forms work on axis group 1 (x-ordered lines), the Y forms on group 2.
#include <algorithm>
#include <new>

#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/t4/t4_core.h"
#include "touchcore/t4/t4_regions_detail.h"

namespace nuvix::t4 {

using namespace shadow_bits;
using W = BeamStrip::Word;

namespace detail {

bool Weak(const LineShadow& s) { return !(s.flags & kStrong); }

// Counts afresh the weak Shadows that no other region uses: r lists the Shadow, so a useCount of 1
// is r's own use. The stored number goes stale when other regions go away, which is why
// PruneRegions calls this on the whole list after each removal.
void CountUse(ShadowRegion* r) {
  int own = 0;
  for (ShadowNode* n = r->shadows; n; n = n->next)
    if (n->shadow->useCount == 1 && Weak(*n->shadow)) ++own;
  r->ownShadows = uint8_t(own);
}

// Reads the box through r->polygon, so a region needs its polygon before it can be put in an
// ordered list.
int16_t MinKey(const ShadowRegion* r, bool y) { return y ? r->polygon->minY : r->polygon->minX; }

// Inserts r before the first region whose key is at least (atLeast) or at most its own; at
// the end when there is none.
void InsertOrdered(ShadowRegion*& list, ShadowRegion* r, bool y, bool atLeast, WorkBound& work) {
  // With list keys 40, 20, 10 and a new key 20, atLeast false passes 40 and stops before the old
  // 20; atLeast true stops at once, since 40 is already at least 20. Equal keys therefore put the
  // new region first. The result of Spend is ignored here, so an insertion that has begun is
  // completed and the caller notices the bound afterwards.
  ShadowRegion** link = &list;
  const int16_t k = MinKey(r, y);
  while (*link && !(atLeast ? MinKey(*link, y) >= k : MinKey(*link, y) <= k)) {
    work.Spend();
    link = &(*link)->next;
  }
  r->next = *link;
  *link = r;
}

// Overwrites r->next, so a caller that is walking a list must have saved the next link before
// passing r on.
void PushHead(ShadowRegion*& list, ShadowRegion* r) {
  r->next = list;
  list = r;
}

StripPolygon* Polygon(CoreArena* arena, std::initializer_list<std::pair<int, int>> pts, int minX, int minY,
                      int maxX, int maxY) {
  // The box is taken from the caller and not worked out from the points, so both must be kept in
  // step wherever a shape is changed. Returns null when no polygon can be had.
  StripPolygon* p = NewPolygon(int(pts.size()), arena);
  if (!p) return nullptr;
  VertexNode* v = p->ring;
  for (auto [x, y] : pts) {
    v->x = int16_t(x);
    v->y = int16_t(y);
    v = v->next;
  }
  p->minX = int16_t(minX);
  p->minY = int16_t(minY);
  p->maxX = int16_t(maxX);
  p->maxY = int16_t(maxY);
  return p;
}

}  // namespace detail

using namespace detail;

// A test of the box only, not of the polygon's true outline. With zone cells the box must overlap
// at least one cell of scannedCells, which BuildRegions has listed beforehand; otherwise it must
// overlap the header's rectangle. The comparisons are strict, so a box that merely touches an edge
// is outside. A null polygon gives false.
bool CTouchCoreT4::BoxInTouchArea(const StripPolygon* p) const {
  if (!p) return false;
  if (zoneCells) {
    for (const ZoneCell* z = scannedCells; z; z = z->next)
      if (p->minX < z->MaxX() && p->maxX > z->MinX() && p->minY < z->MaxY() && p->maxY > z->MinY())
        return true;
    return false;
  }
  return header.rowXMin < p->maxX && p->minX < header.rowXMax && header.rowYMin < p->maxY &&
         p->minY < header.rowYMax;
}

// Sets only the x words, the extents and the x differences. The y words of the record stay as they
// are and must already describe the line. With startA = 100 and startB = 110, edge A runs from x
// 100 to 110, so kDxA is 10 and the low extent is 100.
void CTouchCoreT4::ShadowToStripX(BeamStrip& w, const LineShadow& s, const ScanLine& l) const {
  w[W::kA0x] = s.startB;
  w[W::kA1x] = s.startA;
  w[W::kB0x] = s.endA;
  w[W::kB1x] = s.endB;
  // An open side has no edge of its own to use, so the strip is run out to the touch area's
  // border, moved further outward by the line's widening for that corner.
  if (s.flags & kOpenStart) {
    w[W::kA0x] = int16_t(header.rowXMin - l.widen[kWidenStartB]);
    w[W::kA1x] = int16_t(header.rowXMin - l.widen[kWidenStartA]);
  }
  if (s.flags & kOpenEnd) {
    w[W::kB0x] = int16_t(header.rowXMax + l.widen[kWidenEndA]);
    w[W::kB1x] = int16_t(header.rowXMax + l.widen[kWidenEndB]);
  }
  // Extents and differences are derived from the words, not from s, so they must follow the
  // open-side replacements above.
  w[W::kExtentLow] = std::min(w[W::kA1x], w[W::kA0x]);
  w[W::kExtentHigh] = std::max(w[W::kB0x], w[W::kB1x]);
  w[W::kDxA] = int16_t(w[W::kA0x] - w[W::kA1x]);
  w[W::kDxB] = int16_t(w[W::kB1x] - w[W::kB0x]);
}

// The counterpart for y-ordered lines: y words, extents and y differences are written, and the x
// words must already be in place.
void CTouchCoreT4::ShadowToStripY(BeamStrip& w, const LineShadow& s, const ScanLine& l) const {
  w[W::kA0y] = s.startB;
  w[W::kA1y] = s.startA;
  w[W::kB0y] = s.endA;
  w[W::kB1y] = s.endB;
  if (s.flags & kOpenStart) {
    w[W::kA0y] = int16_t(header.rowYMin - l.widen[kWidenStartB]);
    w[W::kA1y] = int16_t(header.rowYMin - l.widen[kWidenStartA]);
  }
  if (s.flags & kOpenEnd) {
    w[W::kB0y] = int16_t(header.rowYMax + l.widen[kWidenEndA]);
    w[W::kB1y] = int16_t(header.rowYMax + l.widen[kWidenEndB]);
  }
  w[W::kExtentLow] = std::min(w[W::kA1y], w[W::kA0y]);
  w[W::kExtentHigh] = std::max(w[W::kB0y], w[W::kB1y]);
  w[W::kDyA] = int16_t(w[W::kA0y] - w[W::kA1y]);
  w[W::kDyB] = int16_t(w[W::kB1y] - w[W::kB0y]);
}

namespace {

// The region of one Shadow with its polygon; null (polygon freed) when it is not in the
// touch area or the arena has no room.
ShadowRegion* LoneRegion(CTouchCoreT4& c, LineShadow* s, StripPolygon* p) {
  // Takes over p: on success the region owns it, and on each failure it is freed here, so the
  // callers have nothing to clean up.
  if (!p) return nullptr;
  if (!c.BoxInTouchArea(p)) {
    FreePolygon(p, c.arena);
    return nullptr;
  }
  void* rm = c.arena->TakeScratch(ArenaKind::Record, sizeof(ShadowRegion));
  if (!rm) {
    FreePolygon(p, c.arena);
    return nullptr;
  }
  auto* r = new (rm) ShadowRegion{};
  if (!AddShadowNode(r, s, c.arena)) {
    c.arena->GiveBack(ArenaKind::Record, r);
    FreePolygon(p, c.arena);
    return nullptr;
  }
  r->weakShadows = Weak(*s) ? 1 : 0;
  r->polygon = p;
  return r;
}

}  // namespace

// Builds the area between the Shadow's start edge and end edge across the outer frame. Both edges
// are first lengthened by a fifth at each end, and the order of the lengthened ends picks the
// shape: a four-cornered strip, a triangle if the edges cross, or nothing.
ShadowRegion* CTouchCoreT4::ShadowRegionX(LineShadow* s) {
  const int yA = header.outerYMin, yB = header.outerYMax;
  // With yA = 0, yB = 1000, startA = 100 and startB = 150, v is -200 and u is -10, so the start
  // edge is lengthened to run from (90, -200) to (160, 1200).
  const int v = (yA - yB) / 5, u = (s->startA - s->startB) / 5, t = (s->endA - s->endB) / 5;
  int p1x = s->startA + u, p2x = s->startB - u, p3x = s->endA + t, p4x = s->endB - t;
  if (s->flags & kOpenStart) p1x = p2x = header.rowXMin;
  if (s->flags & kOpenEnd) p3x = p4x = header.rowXMax;
  const PackedPoint P1 = PackPoint(int16_t(p1x), int16_t(yA + v)),
                    P2 = PackPoint(int16_t(p2x), int16_t(yB - v));
  const PackedPoint P3 = PackPoint(int16_t(p3x), int16_t(yA + v)),
                    P4 = PackPoint(int16_t(p4x), int16_t(yB - v));
  StripPolygon* p = nullptr;
  // The lengthened ends decide, so edges that meet a little outside the frame still count as
  // crossing. Continuing the numbers above with endA = 200 and endB = 160, the end edge runs from
  // 208 to 152: 90 < 208 but 160 >= 152, so the result is a triangle whose tip lies near y = 1111,
  // past yB.
  if (p1x < p3x && p2x < p4x) {
    p = Polygon(arena, {{s->startA, yA}, {s->endA, yA}, {s->endB, yB}, {s->startB, yB}},
                std::min(s->startA, s->startB), yA, std::max(s->endA, s->endB), yB);
  } else if (p1x >= p3x && p2x >= p4x) {
    // Start lies at or past end on both sides, so nothing is left between the edges.
    return nullptr;
  } else {
    PackedPoint X;
    if (!IntersectLines(&X, P1, P2, P3, P4)) return nullptr;
    const int xx = PointX(X), xy = PointY(X);
    if (p1x < p3x) {  // the strip closes toward edge B
      p = Polygon(arena, {{xx, xy}, {s->startA, yA}, {s->endA, yA}}, std::min<int>(s->startA, xx), yA,
                  std::max<int>(s->endA, xx), xy);
    } else {  // it opens toward edge B: the triangle of X and the strip's corners there
      p = Polygon(arena, {{xx, xy}, {s->endB, yB}, {s->startB, yB}}, std::min<int>(xx, s->startB), xy,
                  std::max<int>(xx, s->endB), yB);
    }
  }
  return LoneRegion(*this, s, p);
}

ShadowRegion* CTouchCoreT4::ShadowRegionY(LineShadow* s) {
  // Side A is the high x edge here, so v is positive for an ordinary frame and xB is the low side
  // of the box.
  const int xA = header.outerXMax, xB = header.outerXMin;
  const int v = (xA - xB) / 5, u = (s->startA - s->startB) / 5, t = (s->endA - s->endB) / 5;
  int p1y = s->startA + u, p2y = s->startB - u, p3y = s->endA + t, p4y = s->endB - t;
  if (s->flags & kOpenStart) p1y = p2y = header.rowYMin;
  if (s->flags & kOpenEnd) p3y = p4y = header.rowYMax;
  // Only the order at side A is asked for. A strip whose edges are already crossed there gives no
  // region even if it opens toward side B, which differs from ShadowRegionX; the triangle below
  // can therefore have its base on side A only.
  if (p3y <= p1y) return nullptr;
  StripPolygon* p = nullptr;
  if (p2y < p4y) {
    p = Polygon(arena, {{xA, s->startA}, {xA, s->endA}, {xB, s->endB}, {xB, s->startB}}, xB,
                std::min(s->startA, s->startB), xA, std::max(s->endA, s->endB));
  } else {
    PackedPoint X;
    const PackedPoint P1 = PackPoint(int16_t(xA + v), int16_t(p1y)),
                      P2 = PackPoint(int16_t(xB - v), int16_t(p2y));
    const PackedPoint P3 = PackPoint(int16_t(xA + v), int16_t(p3y)),
                      P4 = PackPoint(int16_t(xB - v), int16_t(p4y));
    if (!IntersectLines(&X, P1, P2, P3, P4)) return nullptr;
    const int xx = PointX(X), xy = PointY(X);
    p = Polygon(arena, {{xx, xy}, {xA, s->startA}, {xA, s->endA}}, xx, std::min<int>(s->startA, xy), xA,
                std::max<int>(s->endA, xy));
  }
  return LoneRegion(*this, s, p);
}

// Used when a group has a single line to build from. Regions come out in reverse Shadow order,
// with misses and ownShadows still 0; a null line gives an empty list.
ShadowRegion* CTouchCoreT4::LineRegionsX(ScanLine* l) {
  ShadowRegion* out = nullptr;
  for (int i = 0; l && i < l->shadowCount; ++i)
    if (ShadowRegion* r = ShadowRegionX(&l->firstShadow[i])) PushHead(out, r);
  return out;
}

ShadowRegion* CTouchCoreT4::LineRegionsY(ScanLine* l) {
  ShadowRegion* out = nullptr;
  for (int i = 0; l && i < l->shadowCount; ++i)
    if (ShadowRegion* r = ShadowRegionY(&l->firstShadow[i])) PushHead(out, r);
  return out;
}

namespace {

// Pairs of two lines, swept with a cursor into the first line's Shadows.
ShadowRegion* CrossLines(CTouchCoreT4& c, ScanLine* A, ScanLine* B, bool y) {
  auto lineRegions = [&](ScanLine* l) { return y ? c.LineRegionsY(l) : c.LineRegionsX(l); };
  auto lone = [&](LineShadow* s) { return y ? c.ShadowRegionY(s) : c.ShadowRegionX(s); };
  auto fill = [&](ScanLine* l, const LineShadow& s) {
    if (y)
      c.ShadowToStripY(l->stripRecord, s, *l);
    else
      c.ShadowToStripX(l->stripRecord, s, *l);
  };
  // With one line empty there is nothing to cross, so the other line's Shadows become lone
  // regions, each charged one miss for the line that did not see them. If both are empty the list
  // is null.
  if (!A->shadowCount || !B->shadowCount) {
    ShadowRegion* out = lineRegions(A->shadowCount ? A : B);
    for (ShadowRegion* r = out; r; r = r->next) r->misses = 1;
    return out;
  }
  ShadowRegion* out = nullptr;
  const int nA = A->shadowCount;
  // Index of the first Shadow of A that lay wholly past an earlier b. Each b looks back from there
  // and then forward, which relies on the Shadows being in order along the axis. For A spans 0-10,
  // 20-30, 40-50, a b of 5-25 stops at the third and sets the cursor to 2; a next b of 22-45 then
  // finds 20-30 backward and 40-50 forward.
  int cursor = 0;
  for (int j = 0; j < B->shadowCount && !c.regionWork.Over(); ++j) {
    LineShadow& b = B->firstShadow[j];
    fill(B, b);
    auto test = [&](LineShadow& a, bool backward) {
      fill(A, a);
      StripPolygon* p = ClipStripByStrip(&B->stripRecord, &A->stripRecord, c.strip);
      if (!p) return;
      if (!c.BoxInTouchArea(p)) {
        FreePolygon(p, c.arena);
        return;
      }
      ShadowRegion* r = NewShadowPair(&a, &b, c.arena);
      if (!r) {
        FreePolygon(p, c.arena);
        return;
      }
      // From here the region owns p. It must be set before InsertOrdered, which reads the key from
      // the polygon's box.
      r->polygon = p;
      InsertOrdered(out, r, y, backward, c.regionWork);
    };
    for (int i = cursor - 1; i >= 0; --i) {
      LineShadow& a = A->firstShadow[i];
      // A Shadow counts as wholly before b only if it is so at both side A and side B. A slanted
      // pair that overlaps at just one side still goes to the clip.
      if ((a.endA <= b.startA && a.endB <= b.startB) || c.regionWork.Spend()) break;
      if (a.startA >= b.endA && a.startB >= b.endB) continue;
      test(a, true);
    }
    for (int i = cursor; i < nA && !c.regionWork.Spend(); ++i) {
      LineShadow& a = A->firstShadow[i];
      if (a.startA >= b.endA && a.startB >= b.endB) {
        cursor = i;
        break;
      }
      if (a.endA <= b.startA && a.endB <= b.startB) continue;
      test(a, false);
    }
    // Asked after both sweeps, when useCount tells whether any pair took b. An unpaired weak
    // Shadow keeps a region of its own, with itself as the one own Shadow; an unpaired strong one
    // gets none.
    if (b.useCount == 0 && Weak(b)) {
      if (ShadowRegion* r = lone(&b)) {
        r->misses = 1;
        r->ownShadows = 1;
        PushHead(out, r);
      }
    }
  }
  // The Shadows of A have to wait until every b has been tried, because a later b may still pair
  // with them.
  for (int i = 0; i < nA && !c.regionWork.Over(); ++i) {
    LineShadow& a = A->firstShadow[i];
    if (a.useCount != 0 || !Weak(a)) continue;
    if (ShadowRegion* r = lone(&a)) {
      r->misses = 1;
      r->ownShadows = 1;
      PushHead(out, r);
    }
  }
  return out;
}

}  // namespace

ShadowRegion* CTouchCoreT4::CrossLinesX(ScanLine* a, ScanLine* b) { return CrossLines(*this, a, b, false); }
ShadowRegion* CTouchCoreT4::CrossLinesY(ScanLine* a, ScanLine* b) { return CrossLines(*this, a, b, true); }

// Turns the pieces collected by the cuts of one line into regions. A region without pieces keeps
// its polygon and gets one more miss. Otherwise its polygon is replaced: the last piece stays in r
// and each other piece becomes a new region behind it, so three pieces give two new regions plus
// r.
ShadowRegion* CTouchCoreT4::SplitRegions(ShadowRegion* list) {
  for (ShadowRegion* r = list; r;) {
    ShadowRegion* after = r;  // the last region inserted for r
    if (!r->pieces) {
      ++r->misses;
      r = r->next;
      continue;
    }
    FreePolygon(r->polygon, arena);
    r->polygon = nullptr;
    RegionPiece* pieces = r->pieces;
    // The piece records lie in low arena space that the callers take back after this call, so no
    // region may keep a link to them.
    r->pieces = nullptr;
    if (!pieces->next) {
      if (pieces->shadow->useCount == 1 && Weak(*pieces->shadow)) ++r->ownShadows;
    } else {
      // Each older Shadow of r is about to be shared by several regions, so none is its own any
      // more. The count is provisional: CrossCheckRegions and PruneRegions recount with CountUse
      // before they drop a region.
      r->ownShadows = 0;
      r->pending = 0;
      while (pieces->next) {
        RegionPiece* piece = pieces;
        void* rm = arena->TakeScratch(ArenaKind::Record, sizeof(ShadowRegion));
        void* nm = rm ? arena->TakeScratch(ArenaKind::Node, sizeof(ShadowNode)) : nullptr;
        if (!nm) {
          if (rm) arena->GiveBack(ArenaKind::Record, rm);
          // r takes this piece; the pieces after it are dropped.
          for (RegionPiece* d = piece->next; d; d = d->next) {
            // Undoes what KeepRefinePiece did for each dropped piece: the polygon is freed and the
            // use it added to the Shadow is taken back.
            FreePolygon(d->polygon, arena);
            if (d->shadow->useCount) --d->shadow->useCount;
          }
          piece->next = nullptr;
          break;
        }
        auto* n = new (rm) ShadowRegion{};
        n->misses = r->misses;
        n->weakShadows = r->weakShadows;
        n->ownShadows = r->ownShadows;
        n->pending = r->pending;
        // The piece's use passes to the node.
        n->shadows = new (nm) ShadowNode{piece->shadow, nullptr};
        if (piece->shadow->useCount == 1 && Weak(*piece->shadow)) ++n->ownShadows;
        if (Weak(*piece->shadow)) ++n->weakShadows;
        n->polygon = piece->polygon;
        // The older Shadows are added behind the piece's own. If there is no room for a node, the
        // region stays, listing only those added so far.
        for (ShadowNode* s = r->shadows; s; s = s->next)
          if (!AddShadowNode(n, s->shadow, arena)) break;
        n->next = after->next;
        after->next = n;
        after = n;
        pieces = piece->next;
      }
    }
    // r takes the remaining piece.
    RegionPiece* last = pieces;
    // Raised only now, after the new regions have copied the old count, so that they do not count
    // a Shadow that did not cut them. With a count of 2 and three weak pieces, every resulting
    // region ends at 3.
    if (Weak(*last->shadow)) ++r->weakShadows;
    r->polygon = last->polygon;
    void* nm = arena->TakeScratch(ArenaKind::Node, sizeof(ShadowNode));
    if (nm)
      r->shadows = new (nm) ShadowNode{last->shadow, r->shadows};
    else if (last->shadow->useCount)
      --last->shadow->useCount;
    // Steps over the regions just inserted. They have no pieces, so visiting them would charge
    // them a miss for the very line that made them.
    r = after->next;
  }
  return list;
}

namespace {

// The mark is one bit of beamCount, so it must be masked out wherever the count itself is read.
void ClearMarks(ScanLine* l) {
  for (int i = 0; i < l->shadowCount; ++i) l->firstShadow[i].beamCount &= uint16_t(~kVisitMark);
}

// Notes that the current Shadow of C has met this region, so that PairShadowWithLine does not pair
// it again with Shadows the region already holds.
void MarkShadows(ShadowRegion* r) {
  for (ShadowNode* n = r->shadows; n; n = n->next) n->shadow->beamCount |= kVisitMark;
}

void FillLineStrip(CTouchCoreT4& c, ScanLine* l, const LineShadow& s, bool y) {
  if (y)
    c.ShadowToStripY(l->stripRecord, s, *l);
  else
    c.ShadowToStripX(l->stripRecord, s, *l);
}

// A y-ordered region whose one tested box corner lies beyond the open Shadow's edge may still
// reach into the open strip, the part of the frame the line's beams do not cover: a slanted
// region long in x crosses the edge along its other side. Its piece inside the strip is cut
// when some corner of its box lies on the strip's side of the edge (the side of the strip's
// opposite corner), so a touch there is not cut away with the rest of the region.
StripPolygon* OpenPieceReaching(CTouchCoreT4& c, ShadowRegion* r, const BeamStrip& strip, bool openEnd) {
  using W = BeamStrip;
  const StripPolygon* q = r->polygon;
  // The one real edge of an open strip: edge A through A1 when the end is open, edge B through B0
  // when the start is.
  const int ex = openEnd ? strip[W::kA1x] : strip[W::kB0x], ey = openEnd ? strip[W::kA1y] : strip[W::kB0y];
  const int dx = openEnd ? strip[W::kDxA] : strip[W::kDxB], dy = openEnd ? strip[W::kDyA] : strip[W::kDyB];
  // The sign tells on which side of the edge a point lies. For an edge through (0, 100) with dx =
  // 100 and dy = 0, the point (50, 130) gives 3000 and (50, 80) gives -2000. The products are
  // taken in 64 bits because coordinate differences can exceed 32 bits once multiplied.
  auto side = [&](int x, int y) { return int64_t(y - ey) * dx - int64_t(x - ex) * dy; };
  const int64_t inner = openEnd ? side(strip[W::kB0x], strip[W::kB0y]) : side(strip[W::kA0x], strip[W::kA0y]);
  // The opposite corner lies on the edge itself, so there is no inner side to compare with.
  if (inner == 0) return nullptr;
  bool reaches = false;
  for (int x : {int(q->minX), int(q->maxX)})
    for (int y : {int(q->minY), int(q->maxY)}) reaches = reaches || (side(x, y) > 0) == (inner > 0);
  if (!reaches) return nullptr;
  StripPolygon* piece =
      openEnd ? ClipPolygonByEdgeA(&strip, q, c.strip) : ClipPolygonByEdgeB(&strip, q, c.strip);
  // Marked only when a piece came out; otherwise the region's Shadows remain open to pairing with
  // this one.
  if (piece) MarkShadows(r);
  return piece;
}

// The piece of region polygon q inside the strip of C's Shadow cs (for an open Shadow, on the
// inner side of its one edge), or none; openCut tells the open forms.
StripPolygon* CutPiece(CTouchCoreT4& c, ShadowRegion* r, const LineShadow& cs, BeamStrip& strip, bool y,
                       bool* openCut) {
  const StripPolygon* q = r->polygon;
  *openCut = false;
  if (!(cs.flags & (kOpenStart | kOpenEnd))) {
    if ((y ? BoxSideY(q, &strip) : BoxSideX(q, &strip)) != kSideInStrip) return nullptr;
    // Marked before the clip, so the region's Shadows are passed over in pairing even if the clip
    // yields nothing or the piece is later found too small.
    MarkShadows(r);
    return ClipPolygonToStrip(&strip, q, c.strip);
  }
  *openCut = true;
  if (cs.flags & kOpenStart) {
    // Edge B of the strip: the box corner nearest to it must lie on its inner side.
    const int dxB = strip[W::kDxB], dyB = strip[W::kDyB];
    int x, yy;
    bool reach;
    if (!y) {
      reach = q->minX < strip[W::kExtentHigh];
      x = q->minX;
      // Picks the box corner with the best chance of being inside. For B0 = (200, 0), dxB = 50 and
      // dyB = 1000, a box with minX 190 and maxY 600 gives 600 * 50 + 10 * 1000 = 40000, inside;
      // with minX 240 it gives -10000, outside, as the edge is at x = 230 there.
      yy = dxB > 0 ? q->maxY : q->minY;
    } else {
      reach = q->minY < strip[W::kExtentHigh];
      yy = q->minY;
      x = dyB > 0 ? q->maxX : q->minX;
    }
    const int64_t side = int64_t(yy - strip[W::kB0y]) * dxB - int64_t(x - strip[W::kB0x]) * dyB;
    if (!reach) return nullptr;
    // The inner side has the opposite sign in the y form. Only that form gets a second try through
    // the box's other corners.
    if (!(y ? side < 0 : side > 0)) return y ? OpenPieceReaching(c, r, strip, false) : nullptr;
    MarkShadows(r);
    return ClipPolygonByEdgeB(&strip, q, c.strip);
  }
  // Only the end is open here, so edge A is the bound. The tests mirror those above: the far side
  // of the box is compared with the low extent, and the inner signs are swapped.
  const int dxA = strip[W::kDxA], dyA = strip[W::kDyA];
  int x, yy;
  bool reach;
  if (!y) {
    reach = q->maxX > strip[W::kExtentLow];
    x = q->maxX;
    yy = dxA > 0 ? q->minY : q->maxY;
  } else {
    reach = q->maxY > strip[W::kExtentLow];
    yy = q->maxY;
    x = dyA > 0 ? q->minX : q->maxX;
  }
  const int64_t side = int64_t(yy - strip[W::kA1y]) * dxA - int64_t(x - strip[W::kA1x]) * dyA;
  if (!reach) return nullptr;
  if (!(y ? side > 0 : side < 0)) return y ? OpenPieceReaching(c, r, strip, true) : nullptr;
  MarkShadows(r);
  return ClipPolygonByEdgeA(&strip, q, c.strip);
}

// 1. Cuts the regions of R by C's Shadow cs, keeping the pieces wide enough and in the area.
void CutRegionsByShadow(CTouchCoreT4& c, ShadowRegion* R, LineShadow& cs, BeamStrip& strip, bool y) {
  // Each Shadow of C cuts the region's whole polygon, which stays unchanged until SplitRegions, so
  // pieces from different Shadows do not build on one another.
  for (ShadowRegion* r = R; r && !c.regionWork.Spend(); r = r->next) {
    bool openCut = false;
    StripPolygon* piece = CutPiece(c, r, cs, strip, y, &openCut);
    if (!piece) continue;
    const int size = y ? piece->maxY - piece->minY : piece->maxX - piece->minX;
    const int least = (y && !openCut) ? c.header.beamPitch : c.minPieceWidth;
    if (size < least || !c.BoxInTouchArea(piece)) {
      FreePolygon(piece, c.arena);
      continue;
    }
    // A failed keep has already freed the piece and means the low arena space is used up, so
    // trying further regions is pointless.
    if (!KeepRefinePiece(c, r, piece, &cs)) break;
  }
}

// 2. Pairs C's Shadow cs with the Shadows of line X near it (from cursor on, which it moves),
// pushing the new regions on side.
void PairShadowWithLine(CTouchCoreT4& c, ScanLine* C, LineShadow& cs, ScanLine* X, int& cursor,
                        ShadowRegion*& side, bool y) {
  const int n = X->shadowCount;
  auto test = [&](LineShadow& x) {
    if (x.beamCount & kVisitMark) return;
    // A pair in which neither Shadow has any beams counted makes no region.
    if ((cs.beamCount & ~kVisitMark) == 0 && (x.beamCount & ~kVisitMark) == 0) return;
    FillLineStrip(c, X, x, y);
    StripPolygon* p = ClipStripByStrip(&C->stripRecord, &X->stripRecord, c.strip);
    if (!p) return;
    if (!c.BoxInTouchArea(p)) {
      FreePolygon(p, c.arena);
      return;
    }
    ShadowRegion* r = NewShadowPair(&x, &cs, c.arena);
    if (!r) {
      FreePolygon(p, c.arena);
      return;
    }
    // The pair holds Shadows of two of the three lines, so it is charged one miss for the
    // remaining one.
    r->misses = 1;
    r->polygon = p;
    PushHead(side, r);
  };
  for (int i = cursor - 1; i >= 0 && !c.regionWork.Spend(); --i) {
    LineShadow& x = X->firstShadow[i];
    if (x.endA <= cs.startA && x.endB <= cs.startB) break;
    if (x.startA >= cs.endA && x.startB >= cs.endB) continue;
    test(x);
  }
  for (int i = cursor; i < n && !c.regionWork.Spend(); ++i) {
    LineShadow& x = X->firstShadow[i];
    if (x.startA >= cs.endA && x.startB >= cs.endB) {
      cursor = i;
      break;
    }
    if (x.endA <= cs.startA && x.endB <= cs.startB) continue;
    test(x);
  }
  // A marked Shadow is passed over once; no mark outlives the Shadow of C.
  ClearMarks(X);
}

ShadowRegion* CrossThreeLines(CTouchCoreT4& c, ScanLine* A, ScanLine* B, ScanLine* C, bool y) {
  ShadowRegion* R = y ? c.CrossLinesY(A, B) : c.CrossLinesX(A, B);
  if (!C->shadowCount) {
    for (ShadowRegion* r = R; r; r = r->next) ++r->misses;
    return R;
  }
  // Piece records are cut from low arena space from here on and given back together at the end,
  // which is allowed only after SplitRegions has consumed them.
  uint8_t* const lowCursor = c.arena->lowNext;
  int cursors[2] = {0, 0};  // into B, into A
  ScanLine* others[2] = {B, A};
  // New pairs are kept apart from R while C is swept. In R they would be cut by later Shadows of
  // C, although they already hold one, and SplitRegions would charge them another miss.
  ShadowRegion* side = nullptr;
  BeamStrip& strip = C->stripRecord;
  for (int k = 0; k < C->shadowCount && !c.regionWork.Over(); ++k) {
    LineShadow& cs = C->firstShadow[k];
    // Both the cutting and the pairing read C's strip record, so it is filled first. Cutting must
    // precede pairing, because it sets the marks that pairing consults and then clears on each
    // line.
    FillLineStrip(c, C, cs, y);
    CutRegionsByShadow(c, R, cs, strip, y);
    for (int o = 0; o < 2; ++o) PairShadowWithLine(c, C, cs, others[o], cursors[o], side, y);
    // 3. c's lone region.
    if (cs.useCount == 0 && Weak(cs)) {
      if (ShadowRegion* r = y ? c.ShadowRegionY(&cs) : c.ShadowRegionX(&cs)) {
        // Neither A nor B has a matching Shadow, hence two misses.
        r->misses = 2;
        r->ownShadows = 1;
        PushHead(side, r);
      }
    }
  }
  R = c.SplitRegions(R);
  for (ShadowRegion* r = side; r && !c.regionWork.Over();) {
    // Saved first because InsertOrdered relinks r into R.
    ShadowRegion* next = r->next;
    InsertOrdered(R, r, y, false, c.regionWork);
    r = next;
  }
  c.arena->lowNext = lowCursor;
  return R;
}

}  // namespace

ShadowRegion* CTouchCoreT4::CrossThreeLinesX(ScanLine* a, ScanLine* b, ScanLine* c) {
  return CrossThreeLines(*this, a, b, c, false);
}
ShadowRegion* CTouchCoreT4::CrossThreeLinesY(ScanLine* a, ScanLine* b, ScanLine* c) {
  return CrossThreeLines(*this, a, b, c, true);
}

// Builds regionList1 from up to three leading lines of angle class 3 or less and returns the first
// line not used, where RefineRegionsX goes on. If the first line has a higher class, the list
// stays empty and null is returned.
ScanLine* CTouchCoreT4::BuildRegionsX() {
  ScanLine* l1 = shadowLines1;
  regionList1 = nullptr;
  if (!l1 || l1->angleClass > 3) return nullptr;
  ScanLine* l2 = l1->activeNext;
  ScanLine* l3 = l2 ? l2->activeNext : nullptr;
  // The third line counts only together with the second. If just l1 and l3 qualify, l1 alone gives
  // the regions and l2 is returned, so l3 is reached by refinement.
  const bool c2 = l2 && l2->angleClass <= 3, c3 = l3 && l3->angleClass <= 3;
  if (c2 && c3) {
    regionList1 = CrossThreeLinesX(l1, l2, l3);
    return l3->activeNext;
  }
  if (c2) {
    regionList1 = CrossLinesX(l1, l2);
    return l2->activeNext;
  }
  regionList1 = LineRegionsX(l1);
  return l2;
}

}  // namespace nuvix::t4
