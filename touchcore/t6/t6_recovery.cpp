// Regions of core type 6 outside the cell grid: a live Track that no region covers is looked
// for on the active lines near its prediction, and pairs of Shadows of different lines form
// regions when the grid cannot be built; regions that add nothing to the grid go.
#include <algorithm>
#include <climits>

#include "touchcore/t6/t6_core.h"
#include "touchcore/t6/t6_regions.h"

namespace nuvix::t6 {

namespace {

bool Corner(const ScanLine& l) { return l.kind == 7 || l.kind == 10; }

// A Shadow edge's coordinate across the line at the point's other coordinate.
int EdgeAt(int a, int b, int at, int atA, int atB) {
  if (atB == atA) return a;
  return a + int((int64_t(b) - a) * (at - atA) / (atB - atA));
}

void MoveShadow(Shadow* s, int d) {
  s->edge1A = int16_t(s->edge1A + d);
  s->edge1B = int16_t(s->edge1B + d);
  s->edge2A = int16_t(s->edge2A + d);
  s->edge2B = int16_t(s->edge2B + d);
}

void Prepend(CandidateRegion*& head, CandidateRegion* r) {
  r->next = head;
  head = r;
}

}  // namespace

namespace {

Shadow* Nearest(CTouchCoreT6& c, int16_t x, int16_t y, ScanLine& line, bool alongY) {
  // p: the point's coordinate along the line's order; q: across it.
  const int p = alongY ? y : x, q = alongY ? x : y;
  const int qA = alongY ? c.header.outerXMax : c.header.outerYMin,
            qB = alongY ? c.header.outerXMin : c.header.outerYMax;
  Shadow* best = nullptr;
  int bestD = INT_MAX;
  for (Shadow* s = line.firstShadow; s && s <= line.lastShadow; ++s) {
    int d;
    bool last = false;
    if (s->flags & shadow_flag::kOpenEnd) {
      if (s->edge1A >= p && s->edge1B >= p) break;
      d = EdgeAt(s->edge1A, s->edge1B, q, qA, qB) - p;
      last = true;
    } else if (s->flags & shadow_flag::kOpenStart) {
      if (!(p < s->edge2A || p < s->edge2B)) continue;
      d = p - EdgeAt(s->edge2A, s->edge2B, q, qA, qB);
    } else {
      if (p < s->edge1A && p < s->edge1B) break;
      if (p > s->edge2A && p > s->edge2B) continue;
      c.SetStrip(line, s);
      d = alongY ? PointStripDistanceY(x, y, line.strip) : PointStripDistanceX(x, y, line.strip);
    }
    if (d <= c.t.coverDistance && d < bestD) best = s, bestD = d;
    if (last) break;
  }
  return best;
}

Shadow* NearestOn(CTouchCoreT6& c, int16_t x, int16_t y, ScanLine& l) {
  return AlongY(l.kind) ? c.NearestShadowY(x, y, l) : c.NearestShadowX(x, y, l);
}

// Cuts a region by a line's Shadow near it, the Shadow aligned first when it is settled,
// closed and unused. False when the Shadow does not explain the region (a missing line).
bool CutByShadow(CTouchCoreT6& c, CandidateRegion* r, ScanLine& l, Shadow* s, bool keepSmall) {
  const bool fresh = s->useCount == 0;
  if (Settled(s) && Closed(s) && fresh) {
    c.SetStrip(l, s);
    int16_t d = 0;
    const int16_t res =
        AlongY(l.kind) ? BoxStripOverlapY(r->region, l.strip, &d) : BoxStripOverlapX(r->region, l.strip, &d);
    if (res > 0) return false;
    if (d != 0) MoveShadow(s, d);
  }
  c.SetStrip(l, s);
  StripPolygon* p = ClipPolygonToStrip(l.strip, r->region, c.geometry);
  if (!p) return false;
  const uint32_t area = PolygonArea(p);
  if (area > c.PitchSquared()) {
    ReleasePolygon(r->region, c.arena);
    r->region = p;
    r->area = area;
  } else {
    ReleasePolygon(p, c.arena);
    if (!keepSmall) return false;
  }
  if (!AddMemberNode(r, s, c.arena)) return true;  // no room for the node: the cut stands
  if (fresh && Settled(s)) ++r->exclusiveMembers;
  if (Settled(s) && Closed(s)) ++r->settledMembers;
  ++s->useCount;
  return true;
}

}  // namespace

Shadow* CTouchCoreT6::NearestShadowX(int16_t x, int16_t y, ScanLine& line) {
  return Nearest(*this, x, y, line, false);
}
Shadow* CTouchCoreT6::NearestShadowY(int16_t x, int16_t y, ScanLine& line) {
  return Nearest(*this, x, y, line, true);
}

void CTouchCoreT6::RecoverTracks() {
  const int n = gridColumns * gridRows;
  for (Track* tr = tracks; tr; tr = tr->next) {
    const uint8_t st = tr->report.state;
    if (st < track_state::kConfirmed || st > track_state::kLift3 || !(tr->flags & track_flag::kValid))
      continue;
    bool covered = false;
    for (int i = 0; i < n && !covered; ++i)
      for (const CandidateRegion* r = cells[i].regions; r && !covered; r = r->next)
        covered = PointBoxDistance(tr->predictedX, tr->predictedY, r->region) <= t.coverDistance;
    if (!covered) RecoverAt(tr->predictedX, tr->predictedY);
  }
}

void CTouchCoreT6::RecoverAt(int16_t x, int16_t y) {
  ScanLine* l = activeLineList;
  Shadow* first = nullptr;
  ScanLine* firstLine = nullptr;
  int passed = 0;
  for (int k = 0; l && k < 3 && !first; ++k, l = l->nextActive) {
    if (!Corner(*l)) first = NearestOn(*this, x, y, *l);
    if (first)
      firstLine = l;
    else
      ++passed;
  }
  if (!first) return;
  Shadow* second = nullptr;
  ScanLine* secondLine = nullptr;
  for (int k = 0; l && k < 3 && !second; ++k, l = l->nextActive) {
    if (!Corner(*l)) second = NearestOn(*this, x, y, *l);
    if (second) secondLine = l;
  }
  if (!second) return;
  SetStrip(*firstLine, first);
  SetStrip(*secondLine, second);
  StripPolygon* poly = ClipStripByStrip(secondLine->strip, firstLine->strip, geometry);
  if (!poly) return;
  CandidateRegion* r = NewShadowPair(first, second, arena);
  if (!r) {
    ReleasePolygon(poly, arena);
    return;
  }
  for (const Shadow* s : {first, second})
    if (Settled(s) && s->useCount < 2) ++r->exclusiveMembers;
  r->missingLines = uint8_t(passed);
  r->region = poly;
  r->area = PolygonArea(poly);
  // Later lines are searched near the Track too: the middle of the cut so far can lie where
  // another finger's Shadows cross, when this finger's Shadow merges with that one's.
  for (; l; l = l->nextActive) {
    Shadow* s = Corner(*l) ? nullptr : NearestOn(*this, x, y, *l);
    if (!s || !CutByShadow(*this, r, *l, s, false)) ++r->missingLines;
  }
  if (r->settledMembers > 2 &&
      (r->exclusiveMembers >= r->settledMembers || r->exclusiveMembers >= r->missingLines))
    Prepend(candidates, r);
  else
    FreeRegion(r, arena);
}

void CTouchCoreT6::ExtendRegion(CandidateRegion* r, const ScanLine* skipA, const ScanLine* skipB) {
  const int16_t cx = int16_t((r->region->minX + r->region->maxX) / 2);
  const int16_t cy = int16_t((r->region->minY + r->region->maxY) / 2);
  for (ScanLine* l = activeLineList; l; l = l->nextActive) {
    if (l == skipA || l == skipB) continue;
    Shadow* s = Corner(*l) ? nullptr : NearestOn(*this, cx, cy, *l);
    if (!s || !CutByShadow(*this, r, *l, s, true)) ++r->missingLines;
  }
}

void CTouchCoreT6::PairRegions() {
  auto better = [](const CandidateRegion* a, const CandidateRegion* b) {
    if (a->flags != b->flags) return a->flags > b->flags;
    if (a->missingLines != b->missingLines) return a->missingLines < b->missingLines;
    return a->area > b->area;
  };
  for (ScanLine* l1 = activeLineList; l1; l1 = l1->nextActive) {
    for (Shadow* s = l1->firstShadow; s && s <= l1->lastShadow; ++s) {
      if (!Settled(s) || s->useCount) continue;
      CandidateRegion* best = nullptr;
      for (ScanLine* l2 = l1->nextActive; l2; l2 = l2->nextActive) {
        for (Shadow* tt = l2->firstShadow; tt && tt <= l2->lastShadow; ++tt) {
          // One closed member is enough, whichever line it lies on: a touch in a corner
          // leaves an open Shadow on the slanted line that starts there, and that line may
          // come before or after the one with the closed Shadow.
          if (!Settled(tt) || (!Closed(tt) && !Closed(s))) continue;
          if (l2->kind == l1->kind && (tt->edge1A > s->edge2A || s->edge1A > tt->edge2A) &&
              (tt->edge1B > s->edge2B || s->edge1B > tt->edge2B))
            continue;
          SetStrip(*l1, s);
          SetStrip(*l2, tt);
          StripPolygon* poly = ClipStripByStrip(l2->strip, l1->strip, geometry);
          if (!poly) continue;
          CandidateRegion* r = NewShadowPair(s, tt, arena);
          if (!r) {
            ReleasePolygon(poly, arena);
            continue;
          }
          r->exclusiveMembers = 2;
          r->region = poly;
          r->area = PolygonArea(poly);
          ExtendRegion(r, l1, l2);
          int g = 0;
          for (const MemberNode* m = r->members; m; m = m->next) {
            const Shadow* x = m->shadow;
            if (x->useCount >= 2 || !Settled(x) || !Closed(x)) continue;
            g |= AlongY(KindOf(x)) ? 2 : 1;
          }
          const int mark = g == 0 ? 0 : (g == 1 ? 1 : 2);
          r->flags = uint8_t(std::min(255, r->exclusiveMembers / 2 + r->settledMembers + mark));
          if (!best || better(r, best)) {
            FreeRegion(best, arena);
            best = r;
          } else {
            FreeRegion(r, arena);
          }
        }
      }
      if (!best) continue;
      // Its members keep the one use each that this region holds: a second raise would make
      // every Shadow of a paired region look shared, so none would be its own.
      Prepend(candidates, best);
    }
  }
}

void CTouchCoreT6::DropRedundantRegions() {
  if (!cells) return;
  const int n = gridColumns * gridRows;
  for (CandidateRegion** link = &candidates; *link;) {
    CandidateRegion* r = *link;
    Recount(r);
    bool drop = false;
    if (r->exclusiveMembers <= 1) {
      int32_t nearest = INT32_MAX;
      const CandidateRegion* near = nullptr;
      for (int i = 0; i < n && !drop; ++i)
        for (const CandidateRegion* o = cells[i].regions; o && !drop; o = o->next) {
          if (BoxesOverlap(r->region, o->region)) drop = true;
          const int32_t gap = BoxGap(r->region, o->region);
          if (!(o->flags & region_flag::kTracked) && gap < nearest) nearest = gap, near = o;
        }
      if (!drop && near && nearest < Pitch() && uint64_t(near->area) * 2 > r->area) drop = true;
    }
    if (drop) {
      *link = r->next;
      FreeRegion(r, arena);
    } else {
      link = &r->next;
    }
  }
}

}  // namespace nuvix::t6
