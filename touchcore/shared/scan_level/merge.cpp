// The candidate regions of core types 1 and 2 cut by further scan directions: the three-line
// build, the cross-group merge, the refinement by the remaining directions of each group and
// the ghost elimination that ends it.
#include <algorithm>

#include "touchcore/shared/scan_level/candidate_regions.h"
#include "touchcore/shared/scan_level/regions_detail.h"

namespace nuvix::scan_level {

using namespace detail;

// ---------------------------------------------------------------------------------------------
// Pieces

void KeepPiece(int group, Shadow* s, StripPolygon* piece, CandidateRegion* region, ScanLevelBase& c) {
  // A kept piece waits on the region's link until SplitRegionsByPieces turns it into a region, and
  // the region's own polygon stays uncut, so every Shadow of a line cuts the same outline. This
  // function owns the piece it is given: each path that doesn't keep it releases it.
  CoreArena* a = c.arena;
  const uint32_t area = PolygonArea(piece);
  const StripPolygon* rp = region->polygon;
  const bool inner = group == 0 ? (piece->minY != rp->minY && piece->maxY != rp->maxY)
                                : (piece->minX != rp->minX && piece->maxX != rp->maxX);
  // A piece that reaches an end of the region along the group's axis must be large enough: with a
  // region area of 400 it needs c.pieceArea or 100, whichever is less. A piece touching neither
  // end passes at any size.
  if (!(inner || area >= c.pieceArea || uint64_t(area) * 4 >= region->area)) {
    ReleasePolygon(piece, a);  // a sliver at the region's end
    return;
  }
  // Records are cut from the arena's low end and not given back one by one; the caller notes
  // lowNext beforehand and restores it once the pieces are split.
  void* m = a->CutLow(sizeof(RegionPiece));
  if (!m) {
    ReleasePolygon(piece, a);
    return;
  }
  auto* rec = new (m) RegionPiece{area, piece, s, nullptr};
  // The record holds one use of the Shadow, which later passes to a region's reference or is taken
  // back by DropPieces.
  ++s->useCount;
  // New records go in behind the head, so pieces kept as 1, 2, 3 are listed as 1, 3, 2.
  if (RegionPiece* head = Pieces(region)) {
    rec->next = head->next;
    head->next = rec;
  } else {
    region->link = rec;
  }
}

namespace {

// The extra test of the three-line build; refinement calls KeepPiece without it. A piece narrower
// than halfPitch across the group's axis is refused, and one of a region with weakCount below 2
// also needs a confirming cross line.
bool RejectPiece(int group, const StripPolygon* piece, const CandidateRegion* region,
                 const ScanLevelBase& c) {
  const int extent = group == 0 ? Width(piece) : Height(piece);
  if (extent < c.halfPitch) return true;
  return region->weakCount < 2 && !ConfirmedByCrossLine(group, c, piece);
}

void CountPieceShadow(CandidateRegion* r, const Shadow* s) {
  if (!IsOwn(s)) return;
  ++r->uniqueCount;
  ++r->weakCount;
}

void CountPieceShadowNormal(CandidateRegion* r, const Shadow* s, bool countUnique) {
  if (countUnique && IsOwn(s)) ++r->uniqueCount;
  if (IsNormal(s)) ++r->weakCount;
}

// Undoes what KeepPiece took for pieces that get no region: the polygon and the Shadow's use. The
// records themselves go when the caller restores the low end.
void DropPieces(RegionPiece* p, CoreArena* a) {
  for (; p; p = p->next) {
    ReleasePolygon(p->polygon, a);
    if (p->shadow->useCount) --p->shadow->useCount;
  }
}

}  // namespace

// Replaces each region that has pieces by one region per piece. All but the last listed piece get
// new regions placed right behind the old one, and the last goes into the old region itself, so
// its record and place in the list remain. Because the follower is read first, the new regions are
// not visited again.
CandidateRegion* SplitRegionsByPieces(CandidateRegion* list, ScanLevelBase& c) {
  CoreArena* a = c.arena;
  for (CandidateRegion* r = list; r;) {
    CandidateRegion* following = r->next;
    RegionPiece* pieces = Pieces(r);
    if (!pieces) {
      // A region this line did not cut keeps its polygon and counts a miss, up to 254; the ghost
      // test weighs these misses later.
      if (r->misses < 254) ++r->misses;
      r = following;
      continue;
    }
    r->link = nullptr;
    ReleasePolygon(r->polygon, a);
    r->polygon = nullptr;
    // Cleared before the copies below, so that each of several pieces starts its own uniqueCount
    // at 0. A single piece continues the region's count, and weakCount is carried on in both
    // cases.
    if (pieces->next) {
      r->uniqueCount = 0;
      r->mark = 0;
    }
    CandidateRegion* after = r;
    const bool normalCount = c.profile->countNormalPieces;
    const bool single = !pieces->next;
    for (RegionPiece* p = pieces; p;) {
      RegionPiece* nextPiece = p->next;
      if (nextPiece) {
        CandidateRegion* n = TakeRegion(a);
        // The reference takes over the use KeepPiece counted, so useCount isn't raised here. The
        // region's older Shadows gain a new holder with each copy and are raised below.
        ShadowRef* ref = n ? TakeRef(a, p->shadow, nullptr) : nullptr;
        if (ref) {
          n->misses = r->misses;
          n->weakCount = r->weakCount;
          n->uniqueCount = r->uniqueCount;
          n->mark = r->mark;
          n->polygon = p->polygon;
          n->area = p->area;
          if (normalCount)
            CountPieceShadowNormal(n, p->shadow, true);
          else
            CountPieceShadow(n, p->shadow);
          // Copies of the region's references (reversed), then the piece's Shadow.
          n->refs = ref;
          // Each copy is put in front: references A, B and a piece of Shadow S give B, A, S. If
          // the arena runs out here, the new region stays with the references copied so far.
          for (ShadowRef* f = r->refs; f; f = f->next) {
            ShadowRef* copy = TakeRef(a, f->shadow, n->refs);
            if (!copy) break;
            n->refs = copy;
            ++f->shadow->useCount;
          }
          n->next = after->next;
          after->next = n;
          after = n;
          p = nextPiece;
          continue;
        }
        if (n) a->GiveBack(ArenaKind::Record, n);
      }
      // The last piece, or the piece at hand when the arena ran out: into the region itself.
      r->polygon = p->polygon;
      // Written only after the new regions have copied the old counts, since it changes them.
      // Under countNormalPieces the old region counts an own Shadow only if it had a single piece.
      r->area = p->area;
      if (normalCount)
        CountPieceShadowNormal(r, p->shadow, single);
      else
        CountPieceShadow(r, p->shadow);
      // Without a reference nothing would hold the Shadow for this region, so the use from
      // KeepPiece is taken back.
      if (ShadowRef* ref = TakeRef(a, p->shadow, r->refs))
        r->refs = ref;
      else if (p->shadow->useCount)
        --p->shadow->useCount;
      // Does nothing after the last piece; when the arena ran out, it releases the pieces that
      // found no region.
      DropPieces(nextPiece, a);
      break;
    }
    r = following;
  }
  return list;
}

// ---------------------------------------------------------------------------------------------
// Three directions

namespace {

// The mark shares beamCount with the count itself, so code that needs the plain number must mask
// it out.
void MarkVisited(CandidateRegion* r) {
  for (ShadowRef* f = r->refs; f; f = f->next) f->shadow->beamCount |= kVisitMark;
}

void ClearVisits(ScanLine* l) {
  for (int i = 0; i < l->shadowCount; ++i) ShadowAt(*l, i)->beamCount &= uint16_t(~kVisitMark);
}

}  // namespace

// Builds the regions of the first two lines, cuts them by each Shadow of the third and collects
// the pieces, which become regions only after the last Shadow. Pairs founded at line ends stay in
// a separate list until then, so no later Shadow cuts them. If the third line has no Shadows, the
// two-line regions are returned as they are.
static CandidateRegion* ThreeLineRegions(int group, ScanLine* l1, ScanLine* l2, ScanLine* l3,
                                         ScanLevelBase& c) {
  CoreArena* a = c.arena;
  StripContext* ctx = c.geometry;
  CandidateRegion* list = group == 0 ? TwoLineRegionsX(l1, l2, c) : TwoLineRegionsY(l1, l2, c);
  if (l3->shadowCount == 0) return list;
  // Taken after the two-line build, so that the restore at the end drops only what was cut from
  // the low end since, the piece records among it.
  uint8_t* saved = a->lowNext;
  CandidateRegion* founded = nullptr;
  ScanLine* swept[2] = {l2, l1};
  int resume[2] = {0, 0};
  const BeamStrip* strip = l3->strip;

  for (int pi = 0; pi < l3->shadowCount; ++pi) {
    Shadow* p = ShadowAt(*l3, pi);
    Fill(group, *l3->strip, p, *l3, c);
    for (CandidateRegion* r = list; r; r = r->next) {
      if (c.regionWork.Spend()) break;
      StripPolygon* piece = nullptr;
      // Below 64 both edges of the strip cut. Otherwise one edge does, and the flag names the edge
      // left out: kEdgeB cuts by edge A alone. The region's Shadows are marked as soon as its box
      // lies in the strip, even if no piece is kept.
      if (p->flags < 64) {
        if (BoxSide(group, r->polygon, strip) != kSideInStrip) continue;
        MarkVisited(r);
        piece = ClipPolygonToStrip(strip, r->polygon, ctx);
      } else if (p->flags & shadow_flag::kEdgeB) {
        if (BoxSideEdgeA(group, r->polygon, strip) != kSideInStrip) continue;
        MarkVisited(r);
        piece = ClipPolygonByEdgeA(strip, r->polygon, ctx);
      } else {
        if (BoxSideEdgeB(group, r->polygon, strip) != kSideInStrip) continue;
        MarkVisited(r);
        piece = ClipPolygonByEdgeB(strip, r->polygon, ctx);
      }
      if (!piece) continue;
      if (RejectPiece(group, piece, r, c))
        ReleasePolygon(piece, a);
      else
        KeepPiece(group, p, piece, r, c);
    }
    if (p->flags < 32) continue;
    // A Shadow reaching a line end also founds two-line regions with the Shadows of the first
    // two directions that no cut region holds.
    for (int k = 0; k < 2; ++k) {
      ScanLine* line = swept[k];
      int i = resume[k];
      while (i < line->shadowCount && WhollyBefore(ShadowAt(*line, i), p)) ++i;
      // Shadows wholly before p are skipped for the later Shadows of the third line too, which
      // relies on both lines holding their Shadows in order.
      resume[k] = i;
      for (; i < line->shadowCount; ++i) {
        Shadow* r = ShadowAt(*line, i);
        if (WhollyAfter(r, p) || c.regionWork.Spend()) break;
        if (r->beamCount & kVisitMark) {
          r->beamCount &= uint16_t(~kVisitMark);
          continue;
        }
        if (r->beamCount == 0 && p->beamCount == 0) continue;
        // Fills the swept line's strip while l3's strip still holds p, so the clip below gives the
        // area the two share.
        Fill(group, *line->strip, r, *line, c);
        StripPolygon* poly = ClipStripByStrip(l3->strip, line->strip, ctx);
        if (!poly) continue;
        if (!ConfirmedByCrossLine(group, c, poly)) {
          ReleasePolygon(poly, a);
          continue;
        }
        CandidateRegion* n = NewPairRegion(r, p, a);
        if (!n) {
          ReleasePolygon(poly, a);
          continue;
        }
        // Only two of the three directions hold this region, so it starts with one miss.
        n->misses = 1;
        n->polygon = poly;
        n->area = PolygonArea(poly);
        n->next = founded;
        founded = n;
      }
      ClearVisits(line);
    }
  }
  // Must run before the founded regions join the list: they have no pieces and would be given a
  // second miss.
  list = SplitRegionsByPieces(list, c);
  for (CandidateRegion* n = founded; n;) {
    CandidateRegion* following = n->next;
    InsertByMinimum(group, list, n, false);
    n = following;
  }
  // Only now, since the split above still reads the piece records.
  RestoreLowEnd(a, saved);
  return list;
}

CandidateRegion* ThreeLineRegionsX(ScanLine* l1, ScanLine* l2, ScanLine* l3, ScanLevelBase& c) {
  return ThreeLineRegions(0, l1, l2, l3, c);
}
CandidateRegion* ThreeLineRegionsY(ScanLine* l1, ScanLine* l2, ScanLine* l3, ScanLevelBase& c) {
  return ThreeLineRegions(1, l1, l2, l3, c);
}

// ---------------------------------------------------------------------------------------------
// Cross-group merge

namespace {

// Compares bounding boxes only, and boxes that merely touch count as overlapping.
bool BoxesOverlap(const StripPolygon* p, const StripPolygon* q) {
  return p->minX <= q->maxX && q->minX <= p->maxX && p->minY <= q->maxY && q->minY <= p->maxY;
}

// The first region of the list, in the selection order, whose mark is not `settled`.
// Null once the frame is past its work bound.
CandidateRegion* SelectUnsettled(CandidateRegion* list, uint8_t settled, WorkBound& work) {
  // Scans the whole list on each call, so a caller must settle or remove the region it gets or its
  // loop would pick the same one again. The null at the work bound also ends those loops.
  CandidateRegion* best = nullptr;
  for (CandidateRegion* r = list; r; r = r->next) {
    if (work.Spend()) return nullptr;
    if (r->mark != settled && (!best || SelectedBefore(r, best))) best = r;
  }
  return best;
}

}  // namespace

// Keeps a region if its box meets one of the other group, if it has a uniqueCount, or if it holds
// a Shadow of its own. The last is asked when the region's turn comes, after earlier removals, so
// the selection order matters. Here link only says that an overlap was found.
void MergeGroups(ScanLevelBase& c) {
  for (CandidateRegion* r = c.candidates[0]; r && !c.regionWork.Over(); r = r->next)
    for (CandidateRegion* s = c.candidates[1]; s && !c.regionWork.Spend(); s = s->next)
      if (BoxesOverlap(r->polygon, s->polygon)) r->link = s->link = r;
  for (int g = 0; g < 2; ++g) {
    CandidateRegion*& list = c.candidates[g];
    while (CandidateRegion* r = SelectUnsettled(list, 1, c.regionWork)) {
      if (!r->link && r->uniqueCount == 0) {
        if (!HasOwnShadow(r)) {
          RemoveRegion(list, r, c.arena);
          continue;
        }
        r->uniqueCount = 1;
      }
      r->mark = 1;
      // Refinement reads the same field as the head of the piece list, so a link left over from
      // the overlap test would be taken for a piece.
      r->link = nullptr;
    }
  }
}

void ScanLevelBase::MergeCandidateGroups() { MergeGroups(*this); }

// ---------------------------------------------------------------------------------------------
// Refinement

CandidateRegion* EliminateGhostRegions(CandidateRegion* list, ScanLevelBase& c) {
  // Marks run the other way from MergeGroups, where 1 means settled: here 1 is pending and 0 is
  // kept, so all are set to 1 first.
  for (CandidateRegion* r = list; r; r = r->next) {
    RecountUnique(r);
    r->mark = 1;  // pending
  }
  while (CandidateRegion* r = SelectUnsettled(list, 0, c.regionWork)) {
    // Every region is pending (1) or kept (0); SelectUnsettled skips the kept ones.
    const bool ghost =
        r->weakCount == 0 || (r->misses >= 1 && r->uniqueCount <= 1 && r->misses >= r->uniqueCount);
    // With a weakCount above 0, one miss and a uniqueCount of 1 make a ghost, while a uniqueCount
    // of 2 keeps the region whatever its misses, and so does having no miss.
    if (!ghost) {
      r->mark = 0;
      continue;
    }
    RemoveRegion(list, r, c.arena);
    // A removal can change which Shadows the others hold alone, so pending regions are judged on
    // fresh counts. Regions already kept aren't judged again.
    for (CandidateRegion* q = list; q && !c.regionWork.Spend(); q = q->next) RecountUnique(q);
  }
  return list;
}

namespace {

enum class CutMode { None, Straight, CornerFirst, CornerSecond };

// The strip of a refining Shadow: its own two edges, without the inner-box edges of the build.
void FillRefineStrip(int group, CutMode mode, BeamStrip& w, const Shadow* s, const ScanLevelBase& c) {
  // Writes only the fields that depend on the Shadow and the mode; the others stay as the line's
  // strip holds them. For a straight line with startA 100, startB 130, endA 120 and endB 150, both
  // edge steps are 30 and the extent is 100 to 150.
  const int16_t s1 = s->startA, s2 = s->startB, e1 = s->endA, e2 = s->endB;
  switch (mode) {
    case CutMode::Straight:
      if (group == 0) {
        w[BeamStrip::kA1x] = s1;
        w[BeamStrip::kA0x] = s2;
        w[BeamStrip::kB0x] = e1;
        w[BeamStrip::kB1x] = e2;
        w[BeamStrip::kDxA] = int16_t(s2 - s1);
        w[BeamStrip::kDxB] = int16_t(e2 - e1);
      } else {
        w[BeamStrip::kA1y] = s1;
        w[BeamStrip::kA0y] = s2;
        w[BeamStrip::kB0y] = e1;
        w[BeamStrip::kB1y] = e2;
        w[BeamStrip::kDyA] = int16_t(s2 - s1);
        w[BeamStrip::kDyB] = int16_t(e2 - e1);
      }
      w[BeamStrip::kExtentLow] = std::min(s1, s2);
      w[BeamStrip::kExtentHigh] = std::max(e1, e2);
      break;
    case CutMode::CornerFirst:  // from the side y = G0 to the side x = G3
      w[BeamStrip::kA1x] = s1;
      w[BeamStrip::kB0x] = e1;
      w[BeamStrip::kExtentLow] = s1;
      w[BeamStrip::kA0y] = s2;
      w[BeamStrip::kB1y] = e2;
      // Edge A runs from (s1, outerYMin) to (outerXMax, s2). With outerXMax 1000, s1 900,
      // outerYMin 0 and s2 80 its step is (100, 80).
      w[BeamStrip::kDxA] = int16_t(c.header.outerXMax - s1);
      w[BeamStrip::kDyA] = int16_t(s2 - c.header.outerYMin);
      w[BeamStrip::kDxB] = int16_t(c.header.outerXMax - e1);
      w[BeamStrip::kDyB] = int16_t(e2 - c.header.outerYMin);
      break;
    case CutMode::CornerSecond:  // from the side x = G2 to the side y = G1
      w[BeamStrip::kA1y] = s1;
      w[BeamStrip::kB0y] = e1;
      w[BeamStrip::kA0x] = s2;
      w[BeamStrip::kB1x] = e2;
      w[BeamStrip::kExtentHigh] = e2;
      // Edge A runs from (outerXMin, s1) to (s2, outerYMax), so its step is taken from the side it
      // leaves to the side it meets.
      w[BeamStrip::kDxA] = int16_t(s2 - c.header.outerXMin);
      w[BeamStrip::kDyA] = int16_t(c.header.outerYMax - s1);
      w[BeamStrip::kDxB] = int16_t(e2 - c.header.outerXMin);
      w[BeamStrip::kDyB] = int16_t(c.header.outerYMax - e1);
      break;
    case CutMode::None:
      break;
  }
}

// Collects pieces for every region of the list without changing any polygon. For each region one
// walk goes up from q0 + 1 and one down from q0, so no Shadow is tried twice on it.
void CutByLine(int group, CutMode mode, ScanLine* line, CandidateRegion* list, ScanLevelBase& c) {
  StripContext* ctx = c.geometry;
  BeamStrip* strip = line->strip;
  const int n = line->shadowCount;
  int q0 = 0;
  auto keep = [&](Shadow* s, StripPolygon* piece, CandidateRegion* r) {
    if (piece) KeepPiece(group, s, piece, r, c);
  };
  for (CandidateRegion* r = list; r && !c.regionWork.Over(); r = r->next) {
    const StripPolygon* box = r->polygon;
    for (int i = q0 + 1; i < n && !c.regionWork.Spend(); ++i) {
      Shadow* s = ShadowAt(*line, i);
      FillRefineStrip(group, mode, *strip, s, c);
      if (s->flags >= 64) {
        if (BoxSideEdgeA(group, box, strip) == kSideBeyondA) break;
        keep(s, ClipPolygonByEdgeA(strip, r->polygon, ctx), r);
        continue;
      }
      const uint8_t side = BoxSide(group, box, strip);
      // The walk ends here because Shadows lie in order along the line: those further on are
      // beyond the box as well.
      if (side == kSideBeyondA) break;
      if (side == kSideInStrip) keep(s, ClipPolygonToStrip(strip, r->polygon, ctx), r);
    }
    int stop = q0;
    for (int i = q0; i >= 0 && !c.regionWork.Spend(); --i) {
      Shadow* s = ShadowAt(*line, i);
      FillRefineStrip(group, mode, *strip, s, c);
      if (s->flags & shadow_flag::kEdgeB) {
        if (BoxSideEdgeA(group, box, strip) == kSideInStrip)
          keep(s, ClipPolygonByEdgeA(strip, r->polygon, ctx), r);
        // Such a Shadow is cut by edge A alone, so it can't show the box to be beyond edge B and
        // never ends this walk.
        continue;
      }
      const uint8_t side =
          (s->flags & shadow_flag::kEdgeA) ? BoxSideEdgeB(group, box, strip) : BoxSide(group, box, strip);
      if (side == kSideBeyondB) {
        stop = i;
        break;
      }
      if (side != kSideInStrip) continue;
      keep(s,
           (s->flags & shadow_flag::kEdgeA) ? ClipPolygonByEdgeB(strip, r->polygon, ctx)
                                            : ClipPolygonToStrip(strip, r->polygon, ctx),
           r);
    }
    q0 = stop;
  }
}

}  // namespace

// Each line is cut and split before the next, so a later line cuts the pieces of the earlier ones.
// With no line at all, only the ghost elimination runs.
CandidateRegion* RefineGroup(int group, ScanLine* line, ScanLevelBase& c) {
  CandidateRegion* list = c.candidates[group];
  for (; line; line = line->shadowNext) {
    uint8_t* saved = c.arena->lowNext;
    CutMode mode = CutMode::None;
    // Group 1 treats every line as straight. In group 0 an angleClass other than up to 3, 9 or 10
    // cuts nothing.
    if (group == 1 || line->angleClass <= 3)
      mode = CutMode::Straight;
    else if (line->angleClass == 9)
      mode = CutMode::CornerFirst;
    else if (line->angleClass == 10 && list)
      mode = CutMode::CornerSecond;
    if (mode != CutMode::None && line->shadowCount > 0) CutByLine(group, mode, line, list, c);
    // Runs even when nothing was cut, so a line without Shadows gives every region a miss.
    list = SplitRegionsByPieces(list, c);
    RestoreLowEnd(c.arena, saved);
  }
  // Waits until all lines are done, as it weighs the misses gathered over them.
  list = EliminateGhostRegions(list, c);
  // Splitting and removal worked on a local head, which may have changed, so it has to be stored
  // back.
  c.candidates[group] = list;
  return list;
}

void ScanLevelBase::RefineCandidatesX(ScanLine* line) { RefineGroup(0, line, *this); }
void ScanLevelBase::RefineCandidatesY(ScanLine* line) { RefineGroup(1, line, *this); }

}  // namespace nuvix::scan_level
