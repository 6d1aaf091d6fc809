// Candidate regions of core types 1 and 2 from one and from two scan directions of an axis
// group, and the small record helpers the later candidate stages share.
#include "touchcore/shared/scan_level/candidate_regions.h"
#include "touchcore/shared/scan_level/regions_detail.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <new>

namespace nuvix::scan_level {

// ---------------------------------------------------------------------------------------------
// Records

using namespace detail;

namespace {

// Turns the shadows of an axis group's scan lines into candidate regions, each holding a polygon,
// an area and references to its shadows. BuildGroupCandidates picks the build for one, two or
// three lines by how many usable lines head the group's shadow-line list, and returns the line to
// go on from. Shadow use counts are shared state: making a region raises them and freeing it
// lowers them. Records come from the core's arena, and a build that runs out of room gives back
// what it took and adds no region.
uint8_t WeakNormal(const Shadow* s) { return IsWeak(s) && IsNormal(s) ? 1 : 0; }

}  // namespace

// The use count rises only once both records are in hand, so the failure path has no count to
// undo.
CandidateRegion* NewRegion(Shadow* s, CoreArena* arena) {
  CandidateRegion* r = TakeRegion(arena);
  if (!r) return nullptr;
  ShadowRef* ref = TakeRef(arena, s, nullptr);
  if (!ref) {
    arena->GiveBack(ArenaKind::Record, r);
    return nullptr;
  }
  r->refs = ref;
  r->weakCount = WeakNormal(s);
  ++s->useCount;
  return r;
}

CandidateRegion* NewPairRegion(Shadow* p, Shadow* q, CoreArena* arena) {
  CandidateRegion* r = TakeRegion(arena);
  if (!r) return nullptr;
  // The list is built from its tail, so the reference that ends up second is taken first.
  ShadowRef* second = TakeRef(arena, p, nullptr);
  ShadowRef* first = second ? TakeRef(arena, q, second) : nullptr;
  // first is null when either reference could not be taken, so one test covers both failures.
  if (!first) {
    arena->GiveBack(ArenaKind::Node, second);
    arena->GiveBack(ArenaKind::Record, r);
    return nullptr;
  }
  r->refs = first;  // q first, then p
  r->weakCount = uint8_t(WeakNormal(p) + WeakNormal(q));
  ++p->useCount;
  ++q->useCount;
  return r;
}

// The count is stored in the region, and neither making nor freeing a region here updates it.
// HasOwnShadow reads the shadows afresh and stops at the first hit.
void RecountUnique(CandidateRegion* r) {
  uint8_t n = 0;
  for (const ShadowRef* f = r->refs; f; f = f->next)
    if (IsOwn(f->shadow)) ++n;
  r->uniqueCount = n;
}

bool HasOwnShadow(const CandidateRegion* r) {
  for (const ShadowRef* f = r->refs; f; f = f->next)
    if (IsOwn(f->shadow)) return true;
  return false;
}

// Does not unlink r. A region that is still in a list must go through RemoveRegion, or the list
// keeps a pointer to a returned record.
void FreeRegionRecords(CandidateRegion* r, CoreArena* arena) {
  ReleasePolygon(r->polygon, arena);
  r->polygon = nullptr;
  for (ShadowRef* f = r->refs; f;) {
    // The node belongs to the arena once given back, so its next is read first.
    ShadowRef* next = f->next;
    // The count is an unsigned byte; without the test a zero would wrap to 255.
    if (f->shadow->useCount) --f->shadow->useCount;
    arena->GiveBack(ArenaKind::Node, f);
    f = next;
  }
  r->refs = nullptr;
  arena->GiveBack(ArenaKind::Record, r);
}

// Walking the links instead of the regions makes the head an ordinary case. A region that is not
// in the list leaves the list as it is but is still freed.
void RemoveRegion(CandidateRegion*& head, CandidateRegion* r, CoreArena* arena) {
  for (CandidateRegion** link = &head; *link; link = &(*link)->next) {
    if (*link == r) {
      *link = r->next;
      break;
    }
  }
  FreeRegionRecords(r, arena);
}

// Rolls the arena's low end back to an earlier mark. Records placed above the mark are given up as
// a block, so none of them may still be in use.
void RestoreLowEnd(CoreArena* a, uint8_t* saved) {
  // A mark outside lowStart to lowNext is ignored, so the call can lower the end but not raise it.
  if (saved < a->lowStart || saved > a->lowNext) return;
  a->lowNext = saved;
  // Free records that fail InLow after the move are unlinked; left in, the same bytes could be
  // handed out twice. The link stays put after a removal, so neighbours that both go are caught.
  for (auto& head : a->lowFree) {
    ArenaFreeRecord** link = &head;
    while (*link) {
      if (a->InLow(*link))
        link = &(*link)->next;
      else
        *link = (*link)->next;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Strips and the cross-line check

void FillStripFromShadow(BeamStrip& w, const Shadow* s, const ScanLine& line, const ScanLevelBase& c) {
  // Edge A takes the shadow's starts and edge B its ends, with the 0 and 1 corners swapped between
  // them. For startA 100, startB 120, endA 180 and endB 210, kDxA is 20, kDxB is 30 and the extent
  // is 100 to 210. Only the x fields and the extent are written.
  w[BeamStrip::kA1x] = s->startA;
  w[BeamStrip::kA0x] = s->startB;
  w[BeamStrip::kB0x] = s->endA;
  w[BeamStrip::kB1x] = s->endB;
  // An edge shadow gets a straight edge outside the row: rowXMax 1000 with a run width of 40 puts
  // both corners at 1040, and kDxB becomes 0. With both flags set, only edge B moves.
  if (s->flags & shadow_flag::kEdgeB) {
    w[BeamStrip::kB0x] = w[BeamStrip::kB1x] = int16_t(c.header.rowXMax + line.edgeBRunWidth);
  } else if (s->flags & shadow_flag::kEdgeA) {
    w[BeamStrip::kA1x] = w[BeamStrip::kA0x] = int16_t(c.header.rowXMin - line.edgeARunWidth);
  }
  // Extent and differences are taken after the edge is moved, so that they match the final
  // corners.
  w[BeamStrip::kExtentLow] = std::min(w[BeamStrip::kA1x], w[BeamStrip::kA0x]);
  w[BeamStrip::kExtentHigh] = std::max(w[BeamStrip::kB0x], w[BeamStrip::kB1x]);
  w[BeamStrip::kDxA] = int16_t(w[BeamStrip::kA0x] - w[BeamStrip::kA1x]);
  w[BeamStrip::kDxB] = int16_t(w[BeamStrip::kB1x] - w[BeamStrip::kB0x]);
}

// The y twin of FillStripFromShadow, with the same corner order but the limits rowYMin and
// rowYMax.
void FillStripFromShadowY(BeamStrip& w, const Shadow* s, const ScanLine& line, const ScanLevelBase& c) {
  w[BeamStrip::kA1y] = s->startA;
  w[BeamStrip::kA0y] = s->startB;
  w[BeamStrip::kB0y] = s->endA;
  w[BeamStrip::kB1y] = s->endB;
  if (s->flags & shadow_flag::kEdgeB) {
    w[BeamStrip::kB0y] = w[BeamStrip::kB1y] = int16_t(c.header.rowYMax + line.edgeBRunWidth);
  } else if (s->flags & shadow_flag::kEdgeA) {
    w[BeamStrip::kA1y] = w[BeamStrip::kA0y] = int16_t(c.header.rowYMin - line.edgeARunWidth);
  }
  w[BeamStrip::kExtentLow] = std::min(w[BeamStrip::kA1y], w[BeamStrip::kA0y]);
  w[BeamStrip::kExtentHigh] = std::max(w[BeamStrip::kB0y], w[BeamStrip::kB1y]);
  w[BeamStrip::kDyA] = int16_t(w[BeamStrip::kA0y] - w[BeamStrip::kA1y]);
  w[BeamStrip::kDyB] = int16_t(w[BeamStrip::kB1y] - w[BeamStrip::kB0y]);
}

// Finds one overlapping shadow by halving, then looks at its neighbours both ways for a weak one.
// This needs the line's shadows in rising order. Only the A coordinates are compared, and touching
// ends count as overlap. For 50 to 60 over shadows 10-20, 40-55, 58-70 and 90-95, the search hits
// index 1 and the walks test indexes 1 and 2. An empty line gives 0.
uint8_t WeakShadowCovers(int16_t low, int16_t high, const ScanLine& line) {
  const int n = line.shadowCount;
  auto overlaps = [&](int i) {
    const Shadow* s = ShadowAt(line, i);
    return s->startA <= high && s->endA >= low;
  };
  int lo = 0, hi = n - 1, found = -1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const Shadow* s = ShadowAt(line, mid);
    if (s->endA < low)
      lo = mid + 1;
    else if (s->startA > high)
      hi = mid - 1;
    else {
      found = mid;
      break;
    }
  }
  if (found < 0) return 0;
  for (int i = found; i >= 0 && overlaps(i); --i)
    if (IsWeak(ShadowAt(line, i))) return 1;
  for (int i = found + 1; i < n && overlaps(i); ++i)
    if (IsWeak(ShadowAt(line, i))) return 1;
  return 0;
}

// Can reject a polygon only when both groups have a line, the own line has at least 4 weak shadows
// and the cross line has the expected angle class; otherwise the polygon passes. Group index 0
// checks the polygon's y range, index 1 its x range.
bool ConfirmedByCrossLine(int group, const ScanLevelBase& c, const StripPolygon* p) {
  const ScanLine* cross = c.shadowLines[1 - group];
  const ScanLine* own = c.shadowLines[group];
  if (!cross || !own || own->weakShadowCount < 4) return true;
  if (cross->angleClass != (group == 0 ? 4 : 1)) return true;
  const bool covered =
      group == 0 ? WeakShadowCovers(p->minY, p->maxY, *cross) : WeakShadowCovers(p->minX, p->maxX, *cross);
  return covered;
}

// ---------------------------------------------------------------------------------------------
// One direction

namespace {

struct Pt {
  int x, y;
};

// A polygon of the given vertices in order (no merging) with the given box; null when the
// arena has no room.
StripPolygon* PolygonOf(std::initializer_list<Pt> pts, CoreArena* a) {
  StripPolygon* p = NewPolygon(int(pts.size()), a);
  if (!p) return nullptr;
  VertexNode* v = p->ring;
  // The box starts inside out, so the first vertex sets all four bounds.
  int minX = 0x7FFF, minY = 0x7FFF, maxX = -0x8000, maxY = -0x8000;
  for (const Pt& q : pts) {
    v->x = int16_t(q.x);
    v->y = int16_t(q.y);
    minX = std::min(minX, q.x);
    maxX = std::max(maxX, q.x);
    minY = std::min(minY, q.y);
    maxY = std::max(maxY, q.y);
    v = v->next;
  }
  p->minX = int16_t(minX);
  p->minY = int16_t(minY);
  p->maxX = int16_t(maxX);
  p->maxY = int16_t(maxY);
  return p;
}

// Takes over the polygon: it ends up in the region or is released here, so callers have nothing to
// clean up. A null polygon passes through as null.
CandidateRegion* RegionOfPolygon(StripPolygon* poly, Shadow* s, CoreArena* a) {
  if (!poly) return nullptr;
  CandidateRegion* r = NewRegion(s, a);
  if (!r) {
    ReleasePolygon(poly, a);
    return nullptr;
  }
  r->polygon = poly;
  r->area = PolygonArea(poly);
  return r;
}

// Group 1 works in (along, across) = (x, y), group 2 in (y, x); `pt` maps back.
CandidateRegion* SingleShadowRegion(int group, Shadow* s, ScanLevelBase& c) {
  CoreArena* a = c.arena;
  // Swapping the axes mirrors the plane, so index 1 runs from maximum to minimum. That keeps the
  // vertices turning the same way in both groups.
  const int side0 = group == 0 ? c.header.outerYMin : c.header.outerXMax;  // first side
  const int side1 = group == 0 ? c.header.outerYMax : c.header.outerXMin;  // second side
  const int edgeLow = group == 0 ? c.header.rowXMin : c.header.rowYMin;
  const int edgeHigh = group == 0 ? c.header.rowXMax : c.header.rowYMax;
  auto pt = [&](int along, int across) { return group == 0 ? Pt{along, across} : Pt{across, along}; };
  // Each side moves out by a fifth of the span: sides 0 and 1000 give v = -200, so y0 = -200 and
  // y1 = 1200.
  const int v = (side0 - side1) / 5;
  const int y0 = side0 + v, y1 = side1 - v;  // the lengthened sides
  const int s1 = s->startA, s2 = s->startB, e1 = s->endA, e2 = s->endB;
  // The edges are lengthened in the same ratio: s1 = 100 and s2 = 150 give u = -10, so f0 = 90 and
  // f1 = 160.
  const int u = (s1 - s2) / 5, t = (e1 - e2) / 5;
  // F runs from its second-side point to its first-side point; L from first to second.
  int f1 = s2 - u, f0 = s1 + u;  // F's along-coordinate on the second and first side
  int l0 = e1 + t, l1 = e2 - t;  // L's on the first and second side
  // The override touches only the values for the crossing test and the intersection; vertices on
  // the sides keep the shadow's own coordinates.
  if (s->flags & shadow_flag::kEdgeB) {
    l0 = l1 = edgeHigh;
  } else if (s->flags & shadow_flag::kEdgeA) {
    f0 = f1 = edgeLow;
  }
  auto crossing = [&](Pt* out) {
    const Pt fa = pt(f1, y1), fb = pt(f0, y0), la = pt(l0, y0), lb = pt(l1, y1);
    PackedPoint x;
    if (!IntersectLines(&x, PackPoint(int16_t(fa.x), int16_t(fa.y)), PackPoint(int16_t(fb.x), int16_t(fb.y)),
                        PackPoint(int16_t(la.x), int16_t(la.y)), PackPoint(int16_t(lb.x), int16_t(lb.y))))
      return false;
    *out = Pt{PointX(x), PointY(x)};
    return true;
  };
  StripPolygon* poly = nullptr;
  if (f0 >= l0) {
    // Crossed on the first side: a triangle toward the second side for group 1 (our choice),
    // nothing for group 2; crossed on both sides: nothing.
    if (f1 >= l1 || group != 0) return nullptr;
    Pt x;
    if (!crossing(&x)) return nullptr;
    poly = PolygonOf({x, pt(e2, side1), pt(s2, side1)}, a);
  } else if (f1 >= l1) {
    // With s1 = 100, e1 = 200, s2 = 300 and e2 = 250, f0 = 60 lies before l0 = 190 but f1 = 340
    // lies past l1 = 260. The edges meet two thirds of the way across, and the triangle keeps the
    // first side. As the test uses lengthened sides, the tip may lie slightly beyond the second
    // side.
    Pt x;
    if (!crossing(&x)) return nullptr;
    poly = PolygonOf({x, pt(s1, side0), pt(e1, side0)}, a);
  } else {
    poly = PolygonOf({pt(s1, side0), pt(e1, side0), pt(e2, side1), pt(s2, side1)}, a);
  }
  return RegionOfPolygon(poly, s, a);
}

}  // namespace

CandidateRegion* SingleShadowRegionX(Shadow* s, ScanLevelBase& c) { return SingleShadowRegion(0, s, c); }
CandidateRegion* SingleShadowRegionY(Shadow* s, ScanLevelBase& c) { return SingleShadowRegion(1, s, c); }

// ---------------------------------------------------------------------------------------------
// Two directions

namespace {

// a from l2, p from l1.
void PairShadows(int group, Shadow* a, ScanLine* l2, Shadow* p, ScanLine* l1, ScanLevelBase& c,
                 CandidateRegion*& list, bool backward) {
  CoreArena* ar = c.arena;
  // Each line's strip is refilled for every pair, so its contents hold only until the next pair.
  Fill(group, *l2->strip, a, *l2, c);
  Fill(group, *l1->strip, p, *l1, c);
  // Either edge flag lifts the byte to at least 64, while the strong flag with a small angle class
  // stays below 32, as 0x13 = 19. Edge shadows therefore go to the clipping routine.
  StripPolygon* poly = (a->flags >= 32 || p->flags >= 32) ? ClipStripByStrip(l2->strip, l1->strip, c.geometry)
                                                          : StripCrossing(l2->strip, l1->strip, c.geometry);
  if (!poly) return;
  // Checked before any region is made, so a rejected polygon leaves the use counts alone.
  if (!ConfirmedByCrossLine(group, c, poly)) {
    ReleasePolygon(poly, ar);
    return;
  }
  CandidateRegion* r = NewPairRegion(p, a, ar);
  if (!r) {
    ReleasePolygon(poly, ar);
    return;
  }
  r->polygon = poly;
  r->area = PolygonArea(poly);
  InsertByMinimum(group, list, r, backward);
}

// Sweeps both lines together. b is where an earlier forward walk met a shadow wholly after its a,
// so the next a looks back from b - 1 and forward from b. With l1 at 0-10, 20-30, 40-50 and l2 at
// 5-25, 22-45, the first a pairs with indexes 0 and 1 and sets b = 2; the second pairs with 1
// going back and 2 going forward.
CandidateRegion* TwoLineRegions(int group, ScanLine* l1, ScanLine* l2, ScanLevelBase& c) {
  CandidateRegion* list = nullptr;
  if (!l1 || !l2 || l1->shadowCount == 0 || l2->shadowCount == 0) return nullptr;
  const int n1 = l1->shadowCount;
  int b = 0;
  for (int ai = 0; ai < l2->shadowCount; ++ai) {
    Shadow* a = ShadowAt(*l2, ai);
    for (int pi = b - 1; pi >= 0; --pi) {
      Shadow* p = ShadowAt(*l1, pi);
      // Spend limits the work: once it returns true the walk stops, and the regions found so far
      // stay in the list.
      if (WhollyBefore(p, a) || c.regionWork.Spend()) break;
      // Going back, a shadow beyond a is only skipped, as lower ones may still overlap.
      if (WhollyAfter(p, a)) continue;
      PairShadows(group, a, l2, p, l1, c, list, true);
    }
    for (int ri = b; ri < n1 && !c.regionWork.Spend(); ++ri) {
      Shadow* r = ShadowAt(*l1, ri);
      // If no shadow lies wholly after a, b stays as it was and the next a starts from the same
      // place.
      if (WhollyAfter(r, a)) {
        b = ri;
        break;
      }
      if (!WhollyAfter(a, r)) PairShadows(group, a, l2, r, l1, c, list, false);
    }
  }
  return list;
}

}  // namespace

CandidateRegion* TwoLineRegionsX(ScanLine* l1, ScanLine* l2, ScanLevelBase& c) {
  return TwoLineRegions(0, l1, l2, c);
}
CandidateRegion* TwoLineRegionsY(ScanLine* l1, ScanLine* l2, ScanLevelBase& c) {
  return TwoLineRegions(1, l1, l2, c);
}

// ---------------------------------------------------------------------------------------------
// The per-group entry

ScanLine* BuildGroupCandidates(int group, ScanLevelBase& c) {
  // An alias of the core's own list head, cleared before the early return so that no earlier
  // candidates remain.
  CandidateRegion*& list = c.candidates[group];
  list = nullptr;
  ScanLine* l1 = c.shadowLines[group];
  // Group 1 uses only its lines of angle classes 0 to 3 for the build.
  auto usable = [&](const ScanLine* l) { return l && (group != 0 || l->angleClass <= 3); };
  if (!usable(l1)) return nullptr;
  ScanLine* l2 = l1->shadowNext;
  if (usable(l2)) {
    ScanLine* l3 = l2->shadowNext;
    if (usable(l3)) {
      list = group == 0 ? ThreeLineRegionsX(l1, l2, l3, c) : ThreeLineRegionsY(l1, l2, l3, c);
      // All three lines are used up, so the caller goes on from the fourth, whichever the group.
      return l3->shadowNext;
    }
    list = TwoLineRegions(group, l1, l2, c);
    // For index 1 usable only tests for null, so l3 is null here anyway. For index 0 it may be a
    // line of a higher angle class, left for the caller.
    return group == 0 ? l3 : nullptr;
  }
  // Regions are pushed at the head, so the list runs against the shadow order. Shadows that give
  // no region are skipped.
  for (int i = 0; i < l1->shadowCount; ++i) {
    if (CandidateRegion* r = SingleShadowRegion(group, ShadowAt(*l1, i), c)) {
      r->next = list;
      list = r;
    }
  }
  return group == 0 ? l2 : nullptr;
}

ScanLine* ScanLevelBase::BuildCandidates(int group) { return BuildGroupCandidates(group, *this); }

// ---------------------------------------------------------------------------------------------
// Track proximity

namespace {
int Manhattan16(int ax, int ay, int bx, int by) { return std::abs(ax - bx) + std::abs(ay - by); }
}  // namespace

// Only the box's centre counts here, measured against the predicted position of reported tracks. A
// centre at (500, 300) and a track at (520, 330) are 50 apart, which passes for a matchDistance of
// 51 but not 50.
bool TrackNearBox(const StripPolygon* p, const ScanLevelBase& c) {
  const int cx = CentreX(p), cy = CentreY(p);
  for (const Track* t = c.tracks; t; t = t->next) {
    if (t->report.state != kTrackReported) continue;
    if (Manhattan16(t->predictedX, t->predictedY, cx, cy) < c.matchDistance) return true;
  }
  return false;
}

// Stricter than TrackNearBox: the predicted position must also lie strictly inside the box. In a
// large box, a track far from the centre still fails.
bool TrackInsideBox(const StripPolygon* p, const ScanLevelBase& c) {
  const int cx = CentreX(p), cy = CentreY(p);
  for (const Track* t = c.tracks; t; t = t->next) {
    if (t->report.state != kTrackReported) continue;
    const int x = t->predictedX, y = t->predictedY;
    if (x <= p->minX || x >= p->maxX || y <= p->minY || y >= p->maxY) continue;
    if (Manhattan16(x, y, cx, cy) < c.matchDistance) return true;
  }
  return false;
}

}  // namespace nuvix::scan_level
