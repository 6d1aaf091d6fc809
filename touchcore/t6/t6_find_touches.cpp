// The candidate stage of core type 6: the Shadows of every scanned line, the regions where
// they cross (the cell grid with both axis groups, a lone line's strips otherwise), ghost
// removal and one point per surviving region.
#include <algorithm>
#include <new>

#include "touchcore/t6/t6_core.h"
#include "touchcore/t6/t6_regions.h"

namespace nuvix::t6 {

namespace {

// The four-point region a Shadow of the only active line casts across the frame.
CandidateRegion* SingleLineCandidate(CTouchCoreT6& c, Shadow* s, const ScanLine& line, bool y) {
  auto& mline = const_cast<ScanLine&>(line);
  c.SetStrip(mline, s);
  StripPolygon* poly = BuildStripPolygon(line.strip, c.geometry);
  if (!poly) return nullptr;
  // The box spans the Shadow's own extent across the line and the frame along it.
  const int16_t lo = std::min(s->edge1A, s->edge1B), hi = std::max(s->edge2A, s->edge2B);
  if (y) {
    poly->minY = std::max(poly->minY, lo), poly->maxY = std::min(poly->maxY, hi);
    poly->minX = std::max(poly->minX, c.header.rowXMin), poly->maxX = std::min(poly->maxX, c.header.rowXMax);
  } else {
    poly->minX = std::max(poly->minX, lo), poly->maxX = std::min(poly->maxX, hi);
    poly->minY = std::max(poly->minY, c.header.rowYMin), poly->maxY = std::min(poly->maxY, c.header.rowYMax);
  }
  if (poly->minX > poly->maxX || poly->minY > poly->maxY) {
    ReleasePolygon(poly, c.arena);
    return nullptr;
  }
  void* mem = c.arena->TakeScratch(ArenaKind::Record, sizeof(CandidateRegion));
  auto* r = mem ? new (mem) CandidateRegion{} : nullptr;
  if (!r || !AddMemberNode(r, s, c.arena)) {
    if (r) c.arena->GiveBack(ArenaKind::Record, r);
    ReleasePolygon(poly, c.arena);
    return nullptr;
  }
  ++s->useCount;
  r->settledMembers = Settled(s) ? 1 : 0;
  r->region = poly;
  r->area = PolygonArea(poly);
  return r;
}

}  // namespace

CandidateRegion* CTouchCoreT6::SingleLineCandidateX(Shadow* s, const ScanLine& line) {
  return SingleLineCandidate(*this, s, line, false);
}
CandidateRegion* CTouchCoreT6::SingleLineCandidateY(Shadow* s, const ScanLine& line) {
  return SingleLineCandidate(*this, s, line, true);
}

void CTouchCoreT6::FindTouches() {
  frameShadows = 0;
  activeLines[0] = activeLines[1] = 0;
  activeLineList = nullptr;
  candidates = nullptr;
  cells = nullptr;
  gridColumns = gridRows = 0;
  ResetStripFrame(geometry);
  arena->MarkLow();
  regionWork.Start();
  ScanLine** tail = &activeLineList;
  ScanLine* first[2] = {};
  // Lines of both groups in turn; a group that runs out leaves the other to continue.
  ScanLine* next[2] = {lines[0], lines[1]};
  auto extract = [&](ScanLine* l, int g) {
    l->nextActive = nullptr;
    l->firstShadow = l->lastShadow = nullptr;
    l->shadowCount = 0;
    if (scannedLineBits != 255 && !(scannedLineBits & l->lineBit)) return;
    const bool active = l->kind == 10 ? ExtractShadowsMirrored(*l) : ExtractShadows(*l);
    if (!active) {
      // Every beam blocked, or no room: the line counts as not scanned.
      l->firstShadow = l->lastShadow = nullptr;
      l->shadowCount = 0;
      return;
    }
    ++activeLines[g];
    if (!first[g]) first[g] = l;
    *tail = l;
    tail = &l->nextActive;
  };
  // The first active line of group 1, then of group 2, start the chain.
  for (int g = 0; g < 2; ++g)
    while (next[g] && !first[g]) {
      extract(next[g], g);
      next[g] = next[g]->next;
    }
  while (next[0] || next[1])
    for (int g = 0; g < 2; ++g)
      if (next[g]) {
        extract(next[g], g);
        next[g] = next[g]->next;
      }

  if (first[0] && first[1]) {
    const int columns = first[0]->shadowCount, rows = first[1]->shadowCount;
    if (columns * rows == 0) {
      RecoverTracks();
      PairRegions();
    } else if (auto* mem = arena->CutLow(sizeof(CandidateCell) * size_t(columns * rows))) {
      cells = static_cast<CandidateCell*>(mem);
      gridColumns = uint16_t(columns);
      gridRows = uint16_t(rows);
      BuildCells(*first[0], *first[1]);
      AttachTracksToCells();
      MarkTrackedCandidates();
      for (ScanLine* l = activeLineList; l && !regionWork.Over(); l = l->nextActive) {
        if (l == first[0] || l == first[1]) continue;
        if (AlongY(l->kind))
          RefineByLineY(*l);
        else
          RefineByLineX(*l);
      }
      // A frame that ran out of work gives no new candidates rather than half-built cells.
      if (!regionWork.Finish()) ResolveCells();
    }
  } else if (first[0] || first[1]) {
    const int g = first[0] ? 0 : 1;
    if (activeLines[g] >= 2) {
      RecoverTracks();
      PairRegions();
    } else {
      ScanLine* l = first[g];
      for (Shadow* s = l->firstShadow; s && s <= l->lastShadow; ++s) {
        CandidateRegion* r = g == 0 ? SingleLineCandidateX(s, *l) : SingleLineCandidateY(s, *l);
        if (!r) continue;
        r->next = candidates;
        candidates = r;
      }
    }
  }

  int total = 0;
  for (ScanLine* l = activeLineList; l; l = l->nextActive) {
    if (!l->shadowCount) continue;
    total += l->shadowCount;
    if (l->lastShadow->flags & shadow_flag::kAdapting) --total;
    if (l->firstShadow != l->lastShadow && (l->firstShadow->flags & shadow_flag::kAdapting)) --total;
  }
  frameShadows = int16_t(total);

  PlacePoints();
  MarkZones(first[0], first[1]);
  UpdateLineRequest();
  ReleaseMembers();
  MarkExplainedBeams();
  // The cells, links and Shadows of this frame go; the points live in the scratch region.
  cells = nullptr;
  gridColumns = gridRows = 0;
  arena->RewindLowToMark();
}

}  // namespace nuvix::t6
