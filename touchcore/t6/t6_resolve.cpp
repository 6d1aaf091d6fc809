// Ghost removal of core type 6: overlapping regions of a cell merge, small, crowded and ghost
// regions go, and the survivors move to the frame's region list.
#include <algorithm>
#include <cstdlib>

#include "touchcore/t6/t6_core.h"
#include "touchcore/t6/t6_regions.h"

namespace nuvix::t6 {

namespace {

// Walking the links rather than the nodes lets the head be removed like any other node. A region
// that is not in the list changes nothing.
void Unlink(CandidateRegion*& head, CandidateRegion* r) {
  for (CandidateRegion** link = &head; *link; link = &(*link)->next)
    if (*link == r) {
      *link = r->next;
      return;
    }
}

// Keeps the list in ascending area, with equal areas in order of arrival. Crowding depends on this
// order to stop at the first pending region of a cell.
void InsertByArea(CandidateRegion*& head, CandidateRegion* r) {
  CandidateRegion** link = &head;
  CandidateRegion* back = nullptr;
  while (*link && (*link)->area <= r->area) back = *link, link = &(*link)->next;
  r->next = *link;
  r->back = back;
  if (r->next) r->next->back = r;
  *link = r;
}

bool Tracked(const CandidateRegion* r) { return r->flags & region_flag::kTracked; }

}  // namespace

// Hands over the members that only the source region uses. The count goes from 1 to 2 here and
// back to 1 when the caller frees the source, which leaves the Shadow as the target's own. Shadows
// already shared are left out.
void CTouchCoreT6::MergeMembers(const MemberNode* members, CandidateRegion* target) {
  for (const MemberNode* m = members; m; m = m->next) {
    if (m->shadow->useCount >= 2 || HasMember(target, m->shadow)) continue;
    // With the arena exhausted the merge ends early, and the members added so far stay with the
    // target.
    if (!AddMemberNode(target, m->shadow, arena)) return;
    ++m->shadow->useCount;
  }
}

namespace {

struct Resolver {
  CTouchCoreT6& c;
  int32_t Near() const { return c.t.nearDistance; }
  // Having no exclusive member and being smaller than a square pitch each count against a region,
  // and being tracked offsets one of them. A tracked region with no exclusive member is weak only
  // if it is also small.
  bool Weak(const CandidateRegion* r) const {
    const int w = (r->exclusiveMembers == 0) - int(Tracked(r)) + (r->area < c.PitchSquared());
    return w > 0;
  }

  // Overlap merge of r (current) and o; 1: r merged away, 2: o merged away, 0: no merge.
  int TryMerge(CandidateRegion* r, CandidateRegion* o) {
    // The box test is cheap and spares most distant pairs the polygon intersection, which takes
    // arena memory.
    if (!BoxesOverlap(r->region, o->region)) return 0;
    StripPolygon* ip = IntersectPolygons(r->region, o->region, c.geometry);
    if (!ip) return 0;
    const uint32_t ia = PolygonArea(ip);
    ReleasePolygon(ip, c.arena);
    // Regions merge when they share more than a square pitch, or when one lies wholly inside the
    // other, which also lets tiny regions merge.
    if (!(ia > c.PitchSquared() || ia >= r->area || ia >= o->area)) return 0;
    // The smaller region loses, and r loses a tie. Only members move: the survivor keeps its
    // polygon and area, and the caller still has to unlink and free the loser.
    if (r->area <= o->area) {
      c.MergeMembers(r->members, o);
      return 1;
    }
    c.MergeMembers(o->members, r);
    return 2;
  }

  // Takes the cell's list apart and compares each region with those still waiting in it, so a pair
  // meets once. Survivors go back sorted by area.
  void Step1(CandidateCell& cell) {
    CandidateRegion* old = cell.regions;
    cell.regions = nullptr;
    while (old) {
      CandidateRegion* r = old;
      old = r->next;
      // A region needs two settled members, or a single one that no other region uses, to be
      // considered further.
      if (r->settledMembers == 0 || (r->settledMembers == 1 && r->exclusiveMembers == 0)) {
        FreeRegion(r, c.arena);
        continue;
      }
      bool gone = false;
      for (CandidateRegion* o = old; o && !gone;) {
        // Read before o can be freed below.
        CandidateRegion* const after = o->next;
        if (BoxGap(r->region, o->region) >= Near()) {
          o = after;
          continue;
        }
        const int m = TryMerge(r, o);
        if (m == 1) {
          FreeRegion(r, c.arena);
          gone = true;
        } else if (m == 2) {
          Unlink(old, o);
          FreeRegion(o, c.arena);
        } else if (uint64_t(o->area) * 2 < r->area) {
          Unlink(old, o);
          FreeRegion(o, c.arena);
        } else if (uint64_t(r->area) * 2 < o->area) {
          FreeRegion(r, c.arena);
          gone = true;
        } else if (o->flags < r->flags) {
          Unlink(old, o);
          FreeRegion(o, c.arena);
        } else if (r->flags < o->flags) {
          FreeRegion(r, c.arena);
          gone = true;
        }
        o = after;
      }
      if (gone) continue;
      // Set only after the comparisons, so the pending bits do not weigh in the flags test above.
      // Crowding clears one of them, Ghosts both.
      r->flags |= region_flag::kGhostPending | region_flag::kPending;
      InsertByArea(cell.regions, r);
    }
  }

  // Removes regions under half the cell's largest area that have little of their own. The largest
  // itself cannot fall under its own half, so the limit stays valid during the walk.
  void Step2(CandidateCell& cell) {
    uint32_t largest = 0;
    for (CandidateRegion* r = cell.regions; r; r = r->next) largest = std::max(largest, r->area);
    for (CandidateRegion* r = cell.regions; r;) {
      CandidateRegion* const after = r->next;
      if (uint64_t(r->area) * 2 < largest) {
        // Each removal can make a Shadow exclusive to a later region, so the count is refreshed
        // just before it is used. As the list ascends, the smallest regions give way first.
        Recount(r);
        if (r->exclusiveMembers == 0 || (r->exclusiveMembers == 1 && r->area < c.PitchSquared())) {
          Unlink(cell.regions, r);
          FreeRegion(r, c.arena);
        }
      }
      r = after;
    }
  }

  int Cells() const { return c.gridColumns * c.gridRows; }

  // Judges pending regions from the smallest up, over the whole grid. Each round either frees one
  // or clears its pending bit, so the loop ends.
  void Crowding() {
    for (;;) {
      CandidateRegion* best = nullptr;
      CandidateCell* in = nullptr;
      for (int i = 0; i < Cells(); ++i)
        for (CandidateRegion* r = c.cells[i].regions; r; r = r->next)
          if (r->flags & region_flag::kPending) {
            if (!best || r->area < best->area) best = r, in = &c.cells[i];
            // The list ascends by area, so the first pending region is the smallest one of this
            // cell.
            break;
          }
      if (!best) return;
      Recount(best);
      if (best->exclusiveMembers < 2 && Weak(best) && c.IsCrowded(best, in)) {
        Unlink(in->regions, best);
        FreeRegion(best, c.arena);
      } else {
        best->flags &= uint8_t(~region_flag::kPending);
      }
    }
  }

  // Compares regions of different cells, each pair of cells once; pairs within a cell were handled
  // in Step1. Since r is removed only from a and o only from b, the saved successors stay valid.
  void CrossCells() {
    for (int i = 0; i < Cells(); ++i) {
      for (int j = i + 1; j < Cells(); ++j) {
        CandidateCell& a = c.cells[i];
        CandidateCell& b = c.cells[j];
        for (CandidateRegion* r = a.regions; r;) {
          CandidateRegion* const rNext = r->next;
          bool gone = false;
          for (CandidateRegion* o = b.regions; o && !gone;) {
            CandidateRegion* const after = o->next;
            if (BoxGap(r->region, o->region) >= Near()) {
              o = after;
              continue;
            }
            const int m = TryMerge(r, o);
            if (m == 1) {
              Unlink(a.regions, r);
              FreeRegion(r, c.arena);
              gone = true;
            } else if (m == 2) {
              Unlink(b.regions, o);
              FreeRegion(o, c.arena);
            } else if (Weak(r)) {
              if (uint64_t(o->area) * 2 < r->area || o->flags < r->flags) {
                if (Weak(o)) {
                  Unlink(b.regions, o);
                  FreeRegion(o, c.arena);
                }
              } else if (uint64_t(r->area) * 2 < o->area || r->flags < o->flags) {
                Unlink(a.regions, r);
                FreeRegion(r, c.arena);
                gone = true;
              }
            }
            o = after;
          }
          r = rNext;
        }
      }
    }
  }

  // Takes the weakest pending region first: fewest exclusive members, then most missing lines,
  // then untracked, then smallest area. Removing it releases its Shadows, which may give a
  // stronger neighbour a member of its own and so save it.
  void Ghosts() {
    auto weaker = [](const CandidateRegion* a, const CandidateRegion* b) {
      if (a->exclusiveMembers != b->exclusiveMembers) return a->exclusiveMembers < b->exclusiveMembers;
      if (a->missingLines != b->missingLines) return a->missingLines > b->missingLines;
      if (Tracked(a) != Tracked(b)) return !Tracked(a);
      return a->area < b->area;
    };
    for (;;) {
      CandidateRegion* best = nullptr;
      CandidateCell* in = nullptr;
      for (int i = 0; i < Cells(); ++i)
        for (CandidateRegion* r = c.cells[i].regions; r; r = r->next)
          if ((r->flags & region_flag::kGhostPending) && (!best || weaker(r, best)))
            best = r, in = &c.cells[i];
      if (!best) return;
      Recount(best);
      // The recount decides here, not the count that ranked it: a region that has gained an
      // exclusive member stays without any look at its neighbours.
      if (best->exclusiveMembers == 0 && c.IsGhost(best, in)) {
        Unlink(in->regions, best);
        FreeRegion(best, c.arena);
      } else {
        best->flags &= uint8_t(~(region_flag::kGhostPending | region_flag::kPending));
      }
    }
  }
};

}  // namespace

// The order matters. Cells are thinned before lost Tracks are looked for, so that only surviving
// regions count as covering a Track, and added regions are checked against the cells before those
// are judged. With an empty grid the cell loops do nothing and the paired regions remain.
void CTouchCoreT6::ResolveCells() {
  Resolver rs{*this};
  const int n = gridColumns * gridRows;
  for (int i = 0; i < n; ++i) rs.Step1(cells[i]);
  for (int i = 0; i < n; ++i) rs.Step2(cells[i]);
  RecoverTracks();
  PairRegions();
  DropRedundantRegions();
  // Recovery and pairing have changed use counts since the last recount, and both Crowding and
  // CrossCells rely on the stored numbers.
  for (int i = 0; i < n; ++i)
    for (CandidateRegion* r = cells[i].regions; r; r = r->next) Recount(r);
  rs.Crowding();
  rs.CrossCells();
  rs.Ghosts();
  // Cell by cell to the front of the region list.
  CandidateRegion* front = nullptr;
  CandidateRegion** tail = &front;
  for (int i = 0; i < n; ++i) {
    for (CandidateRegion* r = cells[i].regions; r; r = r->next) {
      *tail = r;
      tail = &r->next;
    }
    // The regions now belong to the frame's list alone. Clearing the cell keeps a region from
    // being reached through two owners.
    cells[i].regions = nullptr;
  }
  *tail = candidates;
  // Regions added by recovery and pairing follow those from the cells.
  candidates = front;
}

bool CTouchCoreT6::IsCrowded(const CandidateRegion* r, const CandidateCell* cell) const {
  const int search = t.searchDistance;
  auto within = [&](const CandidateCell& o) {
    const int dx = std::max({0, o.x0 - cell->x1, cell->x0 - o.x1});
    const int dy = std::max({0, o.y0 - cell->y1, cell->y0 - o.y1});
    return dx + dy <= search;
  };
  // The reach is measured along the cell's own row and column only; the rectangle they span is
  // then searched whole, diagonal cells included.
  int c0 = cell->column, c1 = cell->column, r0 = cell->row, r1 = cell->row;
  while (c0 > 0 && within(*CellAt(c0 - 1, cell->row))) --c0;
  while (c1 + 1 < gridColumns && within(*CellAt(c1 + 1, cell->row))) ++c1;
  while (r0 > 0 && within(*CellAt(cell->column, r0 - 1))) --r0;
  while (r1 + 1 < gridRows && within(*CellAt(cell->column, r1 + 1))) ++r1;
  const bool lonely = !Tracked(r) && r->exclusiveMembers == 0;
  int count = 0;
  for (int row = r0; row <= r1; ++row)
    for (int col = c0; col <= c1; ++col)
      for (const CandidateRegion* o = CellAt(col, row)->regions; o; o = o->next) {
        if (o == r || o->area <= r->area) continue;
        // Only larger regions count, and one over twice the area counts double. Two such regions
        // make 4, enough to crowd out an untracked region without exclusive members; for others it
        // takes a total of 6.
        count += o->area > uint64_t(r->area) * 2 ? 2 : 1;
        if ((count > 3 && lonely) || count > 5) return true;
      }
  return false;
}

// Finds the nearest region above or below and the nearest one beside r, with the signed gap to
// each. IsGhost treats r as a possible false crossing of those two.
CTouchCoreT6::GhostNeighbours CTouchCoreT6::FindGhostNeighbours(const CandidateRegion* r,
                                                                const CandidateCell* cell) const {
  GhostNeighbours n;
  const StripPolygon* R = r->region;
  const CandidateRegion*& V = n.vertical;
  const CandidateRegion*& N = n.horizontal;
  int32_t& g = n.gapY;
  int32_t& h = n.gapX;
  int32_t vd = INT32_MAX, nd = INT32_MAX;  // the distances that chose them
  const int32_t search = t.searchDistance;
  // Negative when the boxes overlap on that axis: for R from 100 to 200, a box from 250 gives 50
  // and one from 150 to 300 gives -50.
  auto gapX = [&](const StripPolygon* o) { return std::max(o->minX - R->maxX, R->minX - o->maxX); };
  auto gapY = [&](const StripPolygon* o) { return std::max(o->minY - R->maxY, R->minY - o->maxY); };
  auto take = [&](const CandidateRegion* o, bool vertical, int32_t dist) {
    // The strict comparison lets the first region found win a tie, so the own cell comes before
    // the frame's list and that before other cells.
    if (vertical && dist < vd) V = o, vd = dist, g = gapY(o->region);
    if (!vertical && dist < nd) N = o, nd = dist, h = gapX(o->region);
  };
  // Own cell and the frame's list: the direction from the boxes.
  auto free = [&](const CandidateRegion* o) {
    if (o == r || !o->region) return;
    const int32_t gx = gapX(o->region), gy = gapY(o->region);
    const int32_t dist = std::max(0, gx) + std::max(0, gy);
    if (dist >= search) return;
    bool vertical;
    // Overlap on one axis alone settles the direction. Otherwise the axis with the smaller gap is
    // the aligned one: 10 in x and 30 in y means vertical.
    if (gx < 0 && gy >= 0)
      vertical = true;
    else if (gy < 0 && gx >= 0)
      vertical = false;
    else if (std::max(0, gx) != std::max(0, gy))
      vertical = std::max(0, gx) < std::max(0, gy);
    else {
      // Equal gaps, including boxes that overlap on both axes, are settled by whether R's middle
      // lies within the other's x range.
      const int cx = (R->minX + R->maxX) / 2;
      vertical = cx >= o->region->minX && cx <= o->region->maxX;
    }
    take(o, vertical, dist);
  };
  for (const CandidateRegion* o = cell->regions; o; o = o->next) free(o);
  for (const CandidateRegion* o = candidates; o; o = o->next) free(o);
  auto cellNear = [&](const CandidateCell& o) {
    const int dx = std::max({0, o.x0 - cell->x1, cell->x0 - o.x1});
    const int dy = std::max({0, o.y0 - cell->y1, cell->y0 - o.y1});
    return dx + dy <= search;
  };
  // Here the grid position gives the direction, and the search distance applies to the cells, not
  // to each region. False ends the walk; an empty cell within reach does not.
  auto scan = [&](int col, int row, bool vertical) {
    const CandidateCell& o = *CellAt(col, row);
    if (!cellNear(o)) return false;
    for (const CandidateRegion* x = o.regions; x; x = x->next) take(x, vertical, BoxGap(R, x->region));
    return true;
  };
  for (int row = cell->row - 1; row >= 0 && scan(cell->column, row, true); --row) {
  }
  for (int row = cell->row + 1; row < gridRows && scan(cell->column, row, true); ++row) {
  }
  for (int col = cell->column - 1; col >= 0 && scan(col, cell->row, false); --col) {
  }
  for (int col = cell->column + 1; col < gridColumns && scan(col, cell->row, false); ++col) {
  }

  return n;
}

bool CTouchCoreT6::IsGhost(const CandidateRegion* r, const CandidateCell* cell) const {
  const GhostNeighbours n = FindGhostNeighbours(r, cell);
  const CandidateRegion* V = n.vertical;
  const CandidateRegion* N = n.horizontal;
  const int32_t g = n.gapY, h = n.gapX;
  const StripPolygon* R = r->region;
  // Held in 64 bits because the comparisons below multiply areas by up to 16.
  const int64_t B = r->area;
  const int32_t P = Pitch();
  const bool tracked = Tracked(r);
  // The verdict between V and N, for R taken as tracked or not.
  auto between = [&](const bool rt) {
    // Clear of both by a pitch or more where three settled lines or more cross it and none is
    // missing: a false crossing of V's and N's Shadows so far from both lies off their Shadows
    // on the slanted lines, which crossed here only because their beams are blocked here too
    // (fingers at the corners of a square, each line seeing two as one Shadow).
    if (h >= P && g >= P && r->missingLines == 0 && r->settledMembers > 2) return false;
    const int64_t vB = V->area, nB = N->area;
    const bool vt = Tracked(V), nt = Tracked(N);
    // Between two larger neighbours a tracked R goes only if one exceeds four times its area: with
    // 100, neighbours of 300 and 350 spare it, 401 does not. An untracked R goes when both
    // neighbours are tracked or have an exclusive member.
    if (vB > B && nB > B) {
      if (rt) return 4 * B < vB || 4 * B < nB;
      return (vt || V->exclusiveMembers) && (nt || N->exclusiveMembers);
    }
    // One huge neighbour is enough to drop an untracked R. A tracked R goes only if both
    // neighbours are tracked or have a member of their own.
    const int64_t big = 16 * int64_t(PitchSquared());
    if ((nB > B && vB <= B && nB > 8 * B && nB > big) || (vB > B && nB <= B && vB > 8 * B && vB > big))
      return V->exclusiveMembers + int(vt) >= int(rt) && N->exclusiveMembers + int(nt) >= int(rt);
    int e = 0;
    if (h >= P && g >= P) return false;
    if (h >= P && g < P) {
      if (rt) {
        if (vt) {
          if (2 * B < vB && 2 * B < nB) return true;
          // A tracked R beside a tracked V stays if there is a gap between them or if R is at
          // least about twice as large as either neighbour. Otherwise six settled members are
          // needed to keep it.
          if (g > 0 || B / 2 >= vB || B / 2 >= nB) return false;
          return r->settledMembers < 6;
        }
        return vB > B;
      }
      if (2 * B < vB && 2 * B < nB) return true;
      e = g <= 0;
    } else if (h < P && g >= P) {
      // Mirrors the branch above, with N and its gap in x taking the part of V.
      if (rt) {
        if (nt) {
          if ((2 * B >= vB || 2 * B >= nB) && (h > 0 || B / 2 >= vB || B / 2 >= nB || r->settledMembers >= 6))
            return false;
          return true;
        }
        return nB > B;
      }
      if (2 * B < vB && 2 * B < nB) return true;
      e = h <= 0;
    } else {
      if (2 * B < vB || 2 * B < nB) return true;
      if (rt) return vt && nt && (nB > B || vB > B);
      // Close to both, an untracked R goes only when each neighbour is either larger or tracked.
      if (nB > B || nt) return vB > B || vt;
      return false;
    }
    // Reached only for an untracked R that is near one neighbour and clear of the other. Touching
    // the near one, with V tracked and larger and N lacking exclusive members, gives 1 + 1 + 1 - 1
    // = 2, so R goes.
    const int tally =
        e + vt + nt + (vB > B) + (nB > B) - (V->exclusiveMembers == 0) - (N->exclusiveMembers == 0);
    return tally > 1;
  };
  if (V && N) {
    // A Track confirmed on a region that no missing line and three settled lines or more vouch
    // for (fingers in a square or a grid, no member its own) keeps it where the region would
    // stay without that Track: its being tracked is no reason to drop it.
    if (tracked && r->missingLines == 0 && r->settledMembers > 2 && !between(false)) return false;
    return between(tracked);
  }
  if (V || N) {
    const CandidateRegion* o = V ? V : N;
    // With a single neighbour there is no crossing to explain R, so an untracked neighbour cannot
    // displace a tracked region.
    if (tracked && !Tracked(o)) return false;
    const int W = R->maxX - R->minX, H = R->maxY - R->minY;
    // Shape decides the rest: thinner than a pitch or more than three times as long as wide. At
    // 200 by 650, 600 is below 650, so R goes.
    return H < P || W < P || 3 * W < H || 3 * H < W;
  }
  return false;
}

}  // namespace nuvix::t6
