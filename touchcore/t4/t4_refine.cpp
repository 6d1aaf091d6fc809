// Region cross-check, refinement and pruning of core type 4: regions that the other axis
// group does not come near are dropped unless they own a weak Shadow, every further active
// line cuts the regions once more, and the regions are pruned weakest first.
#include <algorithm>
#include <new>

#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/shared/strip_words.h"
#include "touchcore/t4/t4_core.h"
#include "touchcore/t4/t4_regions_detail.h"

namespace nuvix::t4 {

using namespace shadow_bits;
using W = BeamStrip::Word;

namespace detail {

bool KeepRefinePiece(CTouchCoreT4& c, ShadowRegion* r, StripPolygon* piece, LineShadow* s) {
  void* m = c.arena->CutLow(sizeof(RegionPiece));
  if (!m) {
    FreePolygon(piece, c.arena);
    return false;
  }
  r->pieces = new (m) RegionPiece{piece, s, r->pieces};
  ++s->useCount;
  return true;
}

}  // namespace detail

using namespace detail;

void CTouchCoreT4::RemoveRegion(ShadowRegion** list, ShadowRegion* r) {
  for (ShadowRegion** link = list; *link; link = &(*link)->next) {
    regionWork.Spend();
    if (*link != r) continue;
    *link = r->next;
    FreeRegion(r, arena);
    return;
  }
}

void CTouchCoreT4::CrossCheckRegions() {
  const int m = regionMargin;
  for (ShadowRegion* r = regionList1; r;) {
    ShadowRegion* next = r->next;
    const StripPolygon* p = r->polygon;
    const int16_t minX = int16_t(p->minX - m), maxX = int16_t(p->maxX + m);
    const int16_t minY = int16_t(p->minY - m), maxY = int16_t(p->maxY + m);
    bool found = false;
    for (ShadowRegion* q = regionList2; q && !regionWork.Spend(); q = q->next) {
      const StripPolygon* b = q->polygon;
      if (b->maxX >= minX && b->minX <= maxX && b->maxY >= minY && b->minY <= maxY) {
        q->partner = r;
        found = true;
      }
    }
    if (!found && r->ownShadows == 0) {
      CountUse(r);
      if (r->ownShadows == 0) RemoveRegion(&regionList1, r);
    }
    r = next;
  }
  for (ShadowRegion* q = regionList2; q;) {
    ShadowRegion* next = q->next;
    bool removed = false;
    if (!q->partner && q->ownShadows == 0) {
      CountUse(q);
      if (q->ownShadows == 0) {
        RemoveRegion(&regionList2, q);
        removed = true;
      }
    }
    if (!removed) q->partner = nullptr;
    q = next;
  }
}

ShadowRegion* CTouchCoreT4::PruneRegions(ShadowRegion* list) {
  for (ShadowRegion* r = list; r; r = r->next) {
    r->pending = 1;
    CountUse(r);
  }
  for (;;) {
    ShadowRegion* pick = nullptr;
    for (ShadowRegion* r = list; r; r = r->next) {
      if (regionWork.Spend()) return list;
      if (!r->pending) continue;
      if (!pick || r->ownShadows < pick->ownShadows ||
          (r->ownShadows == pick->ownShadows &&
           (r->weakShadows < pick->weakShadows ||
            (r->weakShadows == pick->weakShadows && r->misses > pick->misses))))
        pick = r;
    }
    if (!pick) return list;
    const int o = pick->ownShadows, w = pick->weakShadows, m = pick->misses;
    bool stays;
    if (o > 3) {
      stays = true;
    } else if (o >= 1) {
      const StripPolygon* p = pick->polygon;
      const int cx = (p->minX + p->maxX) / 2, cy = (p->minY + p->maxY) / 2;
      const bool inside = cx >= innerMinX && cx <= innerMaxX && cy >= innerMinY && cy <= innerMaxY;
      stays = inside ? 2 * m <= w + o : m <= w + o;
    } else {
      stays = w > 2 * m;
    }
    if (stays) {
      pick->pending = 0;
      continue;
    }
    RemoveRegion(&list, pick);
    for (ShadowRegion* r = list; r && !regionWork.Spend(); r = r->next) CountUse(r);
  }
}

namespace {

// The strip of a Shadow of a line of angle class 7 or 10 (a horizontal and a vertical frame
// edge joined): the halves that do not depend on start B and end B.
void FillCornerStrip(BeamStrip& w, const LineShadow& s, int cls) {
  if (cls == 10) {
    w[W::kA1y] = s.startA;
    w[W::kB0y] = s.endA;
    w[W::kExtentHigh] = s.endB;
    w[W::kDxA] = int16_t(s.startB - w[W::kA1x]);
    w[W::kDyA] = int16_t(w[W::kA0y] - s.startA);
    w[W::kDxB] = int16_t(s.endB - w[W::kB0x]);
    w[W::kDyB] = int16_t(w[W::kB1y] - s.endA);
  } else {
    w[W::kA1x] = s.startA;
    w[W::kB0x] = s.endA;
    w[W::kExtentHigh] = s.endA;
    w[W::kDxA] = int16_t(w[W::kA0x] - s.startA);
    w[W::kDyA] = int16_t(s.startB - w[W::kA1y]);
    w[W::kDxB] = int16_t(w[W::kB1x] - s.endA);
    w[W::kDyB] = int16_t(s.endB - w[W::kB0y]);
  }
}

void FillCornerHalves(BeamStrip& w, const LineShadow& s, int cls) {
  if (cls == 10) {
    w[W::kA0x] = s.startB;
    w[W::kB1x] = s.endB;
  } else {
    w[W::kA0y] = s.startB;
    w[W::kB1y] = s.endB;
  }
}

// One refinement line cuts every region, swept with one cursor.
void CutRegions(CTouchCoreT4& c, ScanLine* line, ShadowRegion* list, bool y) {
  const int cls = line->angleClass;
  const bool corner = !y && (cls == 7 || cls == 10);
  BeamStrip& strip = line->stripRecord;
  // A corner line's strip reads the words of the two bars it joins, which the other stages
  // overwrite when they fill the record with a Shadow's straight-line form: they are set
  // again here, so the cut does not hang on which Shadow some earlier stage filled last.
  if (corner) SetFixedStripWords(strip, cls, c.header.OuterBars().data());
  auto side = [&](const StripPolygon* q) { return y ? BoxSideY(q, &strip) : BoxSideX(q, &strip); };
  auto sideA = [&](const StripPolygon* q) { return y ? BoxSideYEdgeA(q, &strip) : BoxSideXEdgeA(q, &strip); };
  auto sideB = [&](const StripPolygon* q) { return y ? BoxSideYEdgeB(q, &strip) : BoxSideXEdgeB(q, &strip); };
  auto fill = [&](const LineShadow& s) {
    if (corner)
      FillCornerStrip(strip, s, cls);
    else if (y)
      c.ShadowToStripY(strip, s, *line);
    else
      c.ShadowToStripX(strip, s, *line);
  };
  const int n = line->shadowCount;
  int cursor = n - 1;
  for (ShadowRegion* r = list; r && !c.regionWork.Over(); r = r->next) {
    const StripPolygon* q = r->polygon;
    if (!q) continue;
    bool full = false;  // the low end ran out: this region's scan ends
    auto keep = [&](StripPolygon* piece, LineShadow* s) {
      if (!piece) return;
      if (!KeepRefinePiece(c, r, piece, s)) full = true;
    };
    // The corner lines' along halves of start B and end B join once the box is in reach.
    auto reach = [&](const LineShadow& s) {
      if (corner) FillCornerHalves(strip, s, cls);
    };
    for (int i = cursor + 1; i < n && !full && !c.regionWork.Spend(); ++i) {
      LineShadow& s = line->firstShadow[i];
      fill(s);
      if (!(s.flags & (kOpenStart | kOpenEnd))) {
        const uint8_t k = side(q);
        if (k == kSideBeyondA) break;
        if (k == kSideInStrip) {
          reach(s);
          keep(ClipPolygonToStrip(&strip, q, c.strip), &s);
        }
      } else {
        const uint8_t k = sideA(q);
        if (k == kSideBeyondA) break;
        if (k == kSideInStrip) {
          reach(s);
          keep(ClipPolygonByEdgeA(&strip, q, c.strip), &s);
        }
      }
    }
    int i = cursor;
    for (; i >= 0 && !full && !c.regionWork.Spend(); --i) {
      LineShadow& s = line->firstShadow[i];
      fill(s);
      if (!(s.flags & (kOpenStart | kOpenEnd))) {
        const uint8_t k = side(q);
        if (k == kSideBeyondB) break;
        if (k == kSideInStrip) {
          reach(s);
          keep(ClipPolygonToStrip(&strip, q, c.strip), &s);
        }
      } else if (s.flags & kOpenStart) {
        const uint8_t k = sideB(q);
        if (k == kSideBeyondB) break;
        if (k == kSideInStrip) {
          reach(s);
          keep(ClipPolygonByEdgeB(&strip, q, c.strip), &s);
        }
      } else if (sideA(q) == kSideInStrip) {
        reach(s);
        keep(ClipPolygonByEdgeA(&strip, q, c.strip), &s);
      }
    }
    if (i >= 0) cursor = i;
  }
}

ShadowRegion* Refine(CTouchCoreT4& c, ScanLine* first, ShadowRegion* list, bool y) {
  for (ScanLine* l = first; l; l = l->activeNext) {
    uint8_t* const lowCursor = c.arena->lowNext;
    const int cls = l->angleClass;
    const bool cuts = y || cls <= 3 || cls == 7 || cls == 10;
    if (l->shadowCount && list && cuts) CutRegions(c, l, list, y);
    list = c.SplitRegions(list);
    c.arena->lowNext = lowCursor;
  }
  return c.PruneRegions(list);
}

}  // namespace

ShadowRegion* CTouchCoreT4::RefineRegionsX(ScanLine* first) {
  regionList1 = Refine(*this, first, regionList1, false);
  return regionList1;
}

ShadowRegion* CTouchCoreT4::RefineRegionsY(ScanLine* first) {
  regionList2 = Refine(*this, first, regionList2, true);
  return regionList2;
}

void CTouchCoreT4::BuildRegions() {
  ListScannedCells();
  regionList1 = regionList2 = nullptr;
  regionWork.Start();
  if (scanLines1 && scanLines2) {
    ScanLine* left1 = BuildRegionsX();
    ScanLine* left2 = nullptr;
    ScanLine* l1 = shadowLines2;
    ScanLine* l2 = l1 ? l1->activeNext : nullptr;
    ScanLine* l3 = l2 ? l2->activeNext : nullptr;
    if (l3) {
      regionList2 = CrossThreeLinesY(l1, l2, l3);
      left2 = l3->activeNext;
    } else if (l2) {
      regionList2 = CrossLinesY(l1, l2);
    } else if (l1) {
      regionList2 = LineRegionsY(l1);
    }
    // Past the bound no further stage starts on the lists the last one left half-built.
    if (!regionWork.Over()) CrossCheckRegions();
    if (!regionWork.Over()) RefineRegionsX(left1);
    if (!regionWork.Over()) RefineRegionsY(left2);
  } else {
    ScanLine* left1 = BuildRegionsX();
    if (!regionWork.Over()) RefineRegionsX(left1);
  }
  // A frame that ran out of work gives no new candidates rather than half-built regions.
  if (regionWork.Finish()) regionList1 = regionList2 = nullptr;
}

void CTouchCoreT4::BuildCandidates() {
  BuildRegions();
  if (scanLines1 && scanLines2)
    ResolvePoints();
  else
    ResolvePointsOneGroup();
  MarkZoneRowsCols(shadowLines1, shadowLines2);
}

}  // namespace nuvix::t4
