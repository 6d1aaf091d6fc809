// The cell grid of core type 6: the Shadows of the first active line of each group cross in
// cells, each crossing a CandidateRegion; every further line cuts, splits, moves and prunes them.
#include <algorithm>
#include <bit>
#include <climits>
#include <new>

#include "touchcore/t6/t6_core.h"
#include "touchcore/t6/t6_regions.h"

namespace nuvix::t6 {

namespace {

// Carries each frame's candidates from the first crossings to the pruned set. BuildCells puts at
// most one region in a cell, AttachTracksToCells links Tracks to cells by predicted position, and
// MarkTrackedCandidates flags the regions they support. Each further line then passes through
// RefineByLine, which gathers the regions its Shadows touch, lets AlignShadows shift those
// Shadows, hangs the clipped pieces on the regions, and has SplitCandidates, MarkTrackedCandidates
// and PruneCandidates turn them into the new set. The cells must be built and the Tracks attached
// before a line is refined. The regionWork budget is shared by these steps and cuts their loops
// short when it is spent.
enum class Open { Closed, End, Start };
Open OpenOf(const Shadow* s) {
  if (s->flags & shadow_flag::kOpenEnd) return Open::End;
  if (s->flags & shadow_flag::kOpenStart) return Open::Start;
  return Open::Closed;
}

// A result above 0 makes RefineByLine skip the region. Otherwise the sign of depth tells the side:
// negative values feed the lower gap, positive ones the upper gap. An open Shadow goes to a test
// of one edge instead of the whole strip.
int16_t Overlap(bool y, Open o, const StripPolygon* box, const BeamStrip* s, int16_t* depth) {
  *depth = 0;
  if (y) {
    if (o == Open::End) return BoxStripOverlapYEdgeA(box, s, depth);
    if (o == Open::Start) return BoxStripOverlapYEdgeB(box, s, depth);
    return BoxStripOverlapY(box, s, depth);
  }
  if (o == Open::End) return BoxStripOverlapXEdgeA(box, s, depth);
  if (o == Open::Start) return BoxStripOverlapXEdgeB(box, s, depth);
  return BoxStripOverlapX(box, s, depth);
}

// The choice of edge must match the one in Overlap, or a region would be tested against one
// boundary and cut by another.
StripPolygon* Clip(Open o, const BeamStrip* s, const StripPolygon* p, StripContext* ctx) {
  if (o == Open::End) return ClipPolygonByEdgeA(s, p, ctx);
  if (o == Open::Start) return ClipPolygonByEdgeB(s, p, ctx);
  return ClipPolygonToStrip(s, p, ctx);
}

// All four edges move by the same amount, so the Shadow keeps its width and slant; a negative d
// moves it toward lower coordinates.
void MoveShadow(Shadow* s, int d) {
  s->edge1A = int16_t(s->edge1A + d);
  s->edge1B = int16_t(s->edge1B + d);
  s->edge2A = int16_t(s->edge2A + d);
  s->edge2B = int16_t(s->edge2B + d);
}

// Sum of the distances along x and y, 0 inside the box or on its border. For a box of x 10 to 20
// and y 0 to 5, the point (25, 8) gives 5 + 3 = 8.
int32_t CellBoxDistance(const CandidateCell& c, int x, int y) {
  const int dx = std::max({0, c.x0 - x, x - c.x1});
  const int dy = std::max({0, c.y0 - y, y - c.y1});
  return dx + dy;
}

bool InBox(const StripPolygon* p, int x, int y) {
  return x >= p->minX && x <= p->maxX && y >= p->minY && y <= p->maxY;
}
// Leaves out the border, so a point on the edge shared by two regions does not count for both in
// MarkTrackedCandidates.
bool StrictlyInBox(const StripPolygon* p, int x, int y) {
  return x > p->minX && x < p->maxX && y > p->minY && y < p->maxY;
}

}  // namespace

void CTouchCoreT6::BuildCells(ScanLine& columnLine, ScanLine& rowLine) {
  int row = 0;
  for (Shadow* rs = rowLine.firstShadow; rs && rs <= rowLine.lastShadow; ++rs, ++row) {
    int column = 0;
    for (Shadow* cs = columnLine.firstShadow; cs && cs <= columnLine.lastShadow; ++cs, ++column) {
      CandidateCell& cell = *CellAt(column, row);
      cell = CandidateCell{};
      // Goes on instead of leaving the loop, so that the remaining cells are still reset; later
      // passes walk the whole grid and must find empty lists there.
      if (regionWork.Spend()) continue;
      cell.column = int16_t(column);
      cell.row = int16_t(row);
      SetStrip(rowLine, rs);
      SetStrip(columnLine, cs);
      StripPolygon* poly = StripCrossing(columnLine.strip, rowLine.strip, geometry);
      // Strips that do not cross leave a cell without regions, but it still gets a box from the
      // extents of the two strips, because AttachTracksToCells measures every cell.
      if (!poly) {
        const BeamStrip& c = *columnLine.strip;
        const BeamStrip& r = *rowLine.strip;
        cell.x0 = c[BeamStrip::kExtentLow];
        cell.x1 = c[BeamStrip::kExtentHigh];
        cell.y0 = r[BeamStrip::kExtentLow];
        cell.y1 = r[BeamStrip::kExtentHigh];
        continue;
      }
      cell.x0 = poly->minX, cell.y0 = poly->minY, cell.x1 = poly->maxX, cell.y1 = poly->maxY;
      CandidateRegion* r = NewShadowPair(cs, rs, arena);
      if (!r) {
        ReleasePolygon(poly, arena);
        continue;
      }
      r->region = poly;
      r->area = PolygonArea(poly);
      cell.regions = r;
    }
  }
}

// A Track whose predicted point lies in one or more cell boxes is linked to each of them;
// otherwise at most the nearest cell gets it. Tracks that are not valid or have reached the
// release states are left out.
void CTouchCoreT6::AttachTracksToCells() {
  const int n = gridColumns * gridRows;
  auto attach = [&](CandidateCell& cell, Track* track) {
    auto* node = static_cast<TrackNode*>(arena->CutLow(sizeof(TrackNode)));
    if (!node) return false;
    *node = TrackNode{track, cell.tracks};
    cell.tracks = node;
    return true;
  };
  for (Track* tr = tracks; tr; tr = tr->next) {
    if (tr->report.state >= track_state::kRelease1 || !(tr->flags & track_flag::kValid)) continue;
    const int px = tr->predictedX, py = tr->predictedY;
    bool inside = false;
    int best = -1, second = -1;
    int32_t bestD = INT32_MAX, secondD = INT32_MAX;
    for (int i = 0; i < n; ++i) {
      const int32_t d = CellBoxDistance(cells[i], px, py);
      if (d == 0) {
        inside = true;
        // When the low region has no room for a node the whole pass ends; the links made so far
        // stay usable.
        if (!attach(cells[i], tr)) return;
      }
      if (d < bestD) {
        second = best, secondD = bestD;
        best = i, bestD = d;
      } else if (d < secondD) {
        second = i, secondD = d;
      }
    }
    // From here on the point lies outside every cell, and a nearest cell at coverDistance or
    // farther is no match.
    if (inside || best < 0 || bestD >= t.coverDistance) continue;
    // The nearest cell must be less than a third as far as the runner-up: 10 against 31 passes, 10
    // against 30 does not. An unclear case is settled by whether the Track's outline box meets the
    // cell box.
    bool near = second < 0 || bestD * 3 < secondD;
    if (!near && tr->outline) {
      const CandidateCell& c = cells[best];
      const StripPolygon* o = tr->outline;
      near = o->minX <= c.x1 && c.x0 <= o->maxX && o->minY <= c.y1 && c.y0 <= o->maxY;
    }
    if (near && !attach(cells[best], tr)) return;
  }
}

// Runs after the grid is built and again after every refined line, since splitting changes the
// regions. It only sets kTracked; a region that once had the flag keeps it, and so do the pieces
// split from it.
void CTouchCoreT6::MarkTrackedCandidates() {
  const int n = gridColumns * gridRows;
  for (int i = 0; i < n; ++i) {
    CandidateCell& cell = cells[i];
    if (!cell.regions) continue;
    for (TrackNode* tn = cell.tracks; tn; tn = tn->next) {
      const int px = tn->track->predictedX, py = tn->track->predictedY;
      CandidateRegion* inside = nullptr;
      for (CandidateRegion* r = cell.regions; r; r = r->next)
        if (InBox(r->region, px, py)) {
          inside = r;
          break;
        }
      if (inside) {
        inside->flags |= region_flag::kTracked;
        // The first region holding the point is marked even if the point is on its border; later
        // ones need it strictly inside.
        for (CandidateRegion* r = inside->next; r; r = r->next)
          if (StrictlyInBox(r->region, px, py)) r->flags |= region_flag::kTracked;
        continue;
      }
      // No region holds the point, so the nearest one closer than coverDistance is marked; on a
      // tie the earlier in the list wins.
      CandidateRegion* best = nullptr;
      int32_t bestD = t.coverDistance;
      for (CandidateRegion* r = cell.regions; r; r = r->next) {
        const int32_t d = PointBoxDistance(int16_t(px), int16_t(py), r->region);
        if (d < bestD) best = r, bestD = d;
      }
      if (best) best->flags |= region_flag::kTracked;
    }
  }
}

// Any one of three tests keeps a piece: both sides longer than nearDistance with a depth of 0, an
// area above the squared pitch, or more than a quarter of the region it was cut from. From a
// region of area 400, a piece of 101 passes the last test and one of 100 does not.
bool CTouchCoreT6::KeepClippedPiece(const StripPolygon* piece, int16_t depth,
                                    const CandidateRegion* region) const {
  const uint32_t area = PolygonArea(piece);
  const int near = t.nearDistance;
  if (piece->maxX - piece->minX > near && piece->maxY - piece->minY > near && depth == 0) return true;
  if (area > PitchSquared()) return true;
  return uint64_t(area) * 4 > region->area;
}

// Shifts each Shadow toward the regions it just misses, using the smallest gaps found on its two
// sides; kNoGap marks a side without any. The links must be in the order of the line, as
// neighbours are compared by index.
void CTouchCoreT6::AlignShadows(ShadowLink* links, int count) {
  const int pairGap = t.shadowPairGap;
  auto dist = [&](int i) {  // gap between Shadow i-1 and Shadow i, the smaller at A and B
    const Shadow* a = links[i - 1].shadow;
    const Shadow* b = links[i].shadow;
    return std::min(b->edge1A - a->edge2A, b->edge1B - a->edge2B);
  };
  auto grouped = [&](int i) {  // Shadow i and i-1 belong to one group
    if (i <= 0 || i >= count) return false;
    const Shadow* a = links[i - 1].shadow;
    const Shadow* b = links[i].shadow;
    return b->edge1A - a->edge2A <= pairGap && b->edge1B - a->edge2B <= pairGap;
  };
  for (int i = 0; i < count; ++i) {
    ShadowLink& l = links[i];
    const bool withPrev = grouped(i), withNext = grouped(i + 1);
    int lower = l.lowerGap, upper = l.upperGap;
    if (withPrev || withNext) {
      // Halving the space to the neighbour keeps grouped Shadows from being pushed over each
      // other: with 20 between them, this one moves at most 10. The previous Shadow may already
      // have moved in this loop, and dist sees its new place.
      if (withPrev && lower != kNoGap) lower = std::min(lower, std::max(0, dist(i)) / 2);
      if (withNext && upper != kNoGap) upper = std::min(upper, std::max(0, dist(i + 1)) / 2);
      const bool knownLower = lower != kNoGap, knownUpper = upper != kNoGap;
      // A grouped Shadow moves only when regions were found on one side alone; with both sides
      // known there is no clear direction.
      if (knownLower != knownUpper) {
        if (knownUpper && upper > 0) MoveShadow(l.shadow, upper);
        if (knownLower && lower > 0) MoveShadow(l.shadow, -lower);
      }
    } else if (lower > 0 && lower != kNoGap && lower < upper / 2) {
      // A lone Shadow moves only if this gap is under half the other: 10 against 22 moves it by
      // 10, while 10 against 20 leaves it in place.
      MoveShadow(l.shadow, -lower);
    } else if (upper > 0 && upper != kNoGap && upper < lower / 2) {
      MoveShadow(l.shadow, upper);
    }
    l.lowerGap = int16_t(lower);
    l.upperGap = int16_t(upper);
  }
}

namespace {

void RefineByLine(CTouchCoreT6& c, ScanLine& line, bool y) {
  CoreArena* a = c.arena;
  // Everything cut from the low region after this point is temporary to this line.
  uint8_t* const savedLow = a->lowNext;
  const int n = line.shadowCount;
  auto* links = static_cast<ShadowLink*>(a->CutLow(sizeof(ShadowLink) * size_t(n ? n : 1)));
  int made = 0;
  if (links) {
    for (Shadow* s = line.firstShadow; s && s <= line.lastShadow; ++s, ++made) {
      ShadowLink& l = links[made];
      l = ShadowLink{kNoGap, kNoGap, nullptr, s};
      c.SetStrip(line, s);
      const BeamStrip* strip = line.strip;
      const Open o = OpenOf(s);
      const int16_t lo = (*strip)[BeamStrip::kExtentLow], hi = (*strip)[BeamStrip::kExtentHigh];
      for (int i = 0; i < c.gridColumns * c.gridRows && !c.regionWork.Spend(); ++i) {
        CandidateCell& cell = c.cells[i];
        if (y ? (cell.y1 < lo || cell.y0 > hi) : (cell.x1 < lo || cell.x0 > hi)) continue;
        for (CandidateRegion* r = cell.regions; r && !c.regionWork.Spend(); r = r->next) {
          int16_t d = 0;
          // What remains are regions the strip meets or narrowly misses. A depth that counts as
          // contact sets both gaps to 0, and the later minimums keep them there, so AlignShadows
          // does not move a Shadow that already fits.
          if (Overlap(y, o, r->region, strip, &d) > 0) continue;
          if (o == Open::Closed) {
            if (d < 0)
              l.lowerGap = std::min<int16_t>(l.lowerGap, int16_t(-d));
            else if (d > 0)
              l.upperGap = std::min(l.upperGap, d);
            else
              l.lowerGap = l.upperGap = 0;
          } else if (o == Open::End) {
            if (d >= 0)
              l.lowerGap = l.upperGap = 0;
            else
              l.lowerGap = std::min<int16_t>(l.lowerGap, int16_t(-d));
          } else {
            if (d < 1)
              l.lowerGap = l.upperGap = 0;
            else
              l.upperGap = std::min(l.upperGap, d);
          }
          auto* hit = static_cast<RegionHit*>(a->CutLow(sizeof(RegionHit)));
          if (!hit) continue;
          *hit = RegionHit{d, r, l.hits};
          l.hits = hit;
        }
      }
    }
    c.AlignShadows(links, made);
    for (int k = 0; k < made; ++k) {
      ShadowLink& l = links[k];
      if (!l.hits) continue;
      // The strip has to be set again: the line has one strip that each SetStrip call replaces,
      // and AlignShadows may have moved the edges since.
      c.SetStrip(line, l.shadow);
      const Open o = OpenOf(l.shadow);
      for (RegionHit* h = l.hits; h && !c.regionWork.Spend(); h = h->next) {
        // The region's own polygon stays unchanged until SplitCandidates, so every Shadow cuts the
        // full region and not what another Shadow left of it.
        StripPolygon* piece = Clip(o, line.strip, h->region->region, c.geometry);
        if (!piece) continue;
        if (!c.KeepClippedPiece(piece, h->depth, h->region)) {
          ReleasePolygon(piece, a);
          continue;
        }
        auto* rec = static_cast<RegionPiece*>(a->TakeScratch(ArenaKind::Record, sizeof(RegionPiece)));
        if (!rec) {
          ReleasePolygon(piece, a);
          continue;
        }
        *rec = RegionPiece{PolygonArea(piece), piece, l.shadow, h->region->pieces};
        h->region->pieces = rec;
        ++l.shadow->useCount;
      }
    }
  }
  // The order matters: splitting uses up the pieces, marking then flags the regions that result,
  // and pruning compares those flags.
  c.SplitCandidates();
  c.MarkTrackedCandidates();
  c.PruneCandidates();
  // The link and hit records of this line go; the Shadows stay.
  uint8_t* const mark = a->lowMark;
  // The mark is lowered for a moment so that the rewind frees only this line's records; the cells
  // and Track nodes cut earlier stay. The frame's own mark is then put back.
  a->lowMark = savedLow;
  a->RewindLowToMark();
  a->lowMark = mark <= a->lowNext ? mark : a->lowNext;
}

// Counts a member that joined a region.
void CountJoined(CandidateRegion* r, const Shadow* s) {
  // The use count must already include this region, so 1 means that no other region shares the
  // Shadow.
  if (!Settled(s)) return;
  if (s->useCount == 1) ++r->exclusiveMembers;
  if (Closed(s)) ++r->settledMembers;
}

// Undoes what RefineByLine did for a piece: its polygon, the use it added to the Shadow and its
// record.
void DropPiece(RegionPiece* p, CoreArena* a) {
  ReleasePolygon(p->piece, a);
  if (p->shadow->useCount) --p->shadow->useCount;
  a->GiveBack(ArenaKind::Record, p);
}

}  // namespace

void CTouchCoreT6::RefineByLineX(ScanLine& line) { RefineByLine(*this, line, false); }
void CTouchCoreT6::RefineByLineY(ScanLine& line) { RefineByLine(*this, line, true); }

void CTouchCoreT6::SplitCandidates() {
  for (int i = 0; i < gridColumns * gridRows; ++i) {
    for (CandidateRegion* r = cells[i].regions; r;) {
      // Taken before new regions are linked in behind r; visiting those would count this line as
      // missing for them, as they have no pieces.
      CandidateRegion* const after = r->next;
      if (!r->pieces) {
        // No Shadow of this line left a piece here. The count stops at 255 instead of wrapping to
        // 0, and kPending puts the region up for pruning.
        if (r->missingLines < 255) ++r->missingLines;
        r->flags |= region_flag::kPending;
        r = after;
        continue;
      }
      // Every piece but the last (the list's end) becomes a region behind this one.
      RegionPiece* last = r->pieces;
      while (last->next) last = last->next;
      CandidateRegion* tail = r;
      for (RegionPiece* p = r->pieces; p != last;) {
        RegionPiece* const next = p->next;
        auto* mem = arena->TakeScratch(ArenaKind::Record, sizeof(CandidateRegion));
        CandidateRegion* nr = mem ? new (mem) CandidateRegion{} : nullptr;
        bool ok = nr && AddMemberNode(nr, p->shadow, arena);
        // The new region inherits the members r had before this line, and each copy adds a use.
        // The piece's own Shadow was already counted in RefineByLine, so its use is not raised
        // again.
        for (MemberNode* m = r->members; ok && m; m = m->next) {
          ok = AddMemberNode(nr, m->shadow, arena);
          if (ok) ++m->shadow->useCount;
        }
        if (!ok) {
          if (nr) FreeRegion(nr, arena);  // lowers the copies' use counts, gives back the nodes
          DropPiece(p, arena);
        } else {
          nr->missingLines = r->missingLines;
          nr->settledMembers = r->settledMembers;
          nr->exclusiveMembers = r->exclusiveMembers;
          nr->flags = uint8_t(r->flags | region_flag::kPending);
          nr->region = p->piece;
          nr->area = p->area;
          CountJoined(nr, p->shadow);
          nr->next = tail->next;
          tail->next = nr;
          tail = nr;
          arena->GiveBack(ArenaKind::Record, p);
        }
        p = next;
      }
      r->pieces = nullptr;
      ReleasePolygon(r->region, arena);
      // The last piece takes over r itself, so the cell's list needs no relinking. Its Shadow
      // joins only now, after the loop, so that the other pieces do not inherit it.
      r->region = last->piece;
      r->area = last->area;
      if (AddMemberNode(r, last->shadow, arena)) {
        CountJoined(r, last->shadow);
      } else if (last->shadow->useCount) {
        --last->shadow->useCount;
      }
      arena->GiveBack(ArenaKind::Record, last);
      r = after;
    }
  }
}

// Tries the pending regions one at a time, weakest first. Freeing one lowers the use counts of its
// Shadows, which can make them exclusive to a stronger region, so the weakest is searched anew
// each round.
void CTouchCoreT6::PruneCandidates() {
  for (;;) {
    CandidateRegion* weakest = nullptr;
    CandidateCell* in = nullptr;
    // Weaker means fewer exclusive members, then more missing lines, lower flags, fewer settled
    // members and at last the smaller area.
    auto weaker = [](const CandidateRegion* a, const CandidateRegion* b) {
      if (a->exclusiveMembers != b->exclusiveMembers) return a->exclusiveMembers < b->exclusiveMembers;
      if (a->missingLines != b->missingLines) return a->missingLines > b->missingLines;
      if (a->flags != b->flags) return a->flags < b->flags;
      if (a->settledMembers != b->settledMembers) return a->settledMembers < b->settledMembers;
      return a->area < b->area;
    };
    for (int i = 0; i < gridColumns * gridRows; ++i) {
      if (regionWork.Spend()) return;
      for (CandidateRegion* r = cells[i].regions; r; r = r->next)
        if ((r->flags & region_flag::kPending) && (!weakest || weaker(r, weakest)))
          weakest = r, in = &cells[i];
    }
    if (!weakest) return;
    CandidateRegion* r = weakest;
    // Clearing the flag first means each region is tried once and the outer loop comes to an end.
    r->flags &= uint8_t(~region_flag::kPending);
    // The counts copied at a split are out of date once other regions have been split or freed.
    Recount(r);
    if (r->exclusiveMembers > 3) continue;
    const int others = std::popcount(unsigned(r->flags & 0x7F));
    // A region goes when its missing lines reach its exclusive members plus its set flag bits.
    // With 1 exclusive member and 1 flag bit, 2 missing lines remove it and 1 does not.
    if (r->missingLines && r->missingLines >= r->exclusiveMembers + others) {
      for (CandidateRegion** link = &in->regions; *link; link = &(*link)->next)
        if (*link == r) {
          *link = r->next;
          break;
        }
      FreeRegion(r, arena);
    }
  }
}

}  // namespace nuvix::t6
