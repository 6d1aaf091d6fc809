// Touch points of core type 6: every surviving region gets one point, placed where the centre
// lines of its own Shadows cross, and the beams that explain it hold their baselines.
#include <algorithm>

#include "common/le_bytes.h"
#include "touchcore/t6/t6_core.h"
#include "touchcore/t6/t6_regions.h"

namespace nuvix::t6 {

namespace {

int LongSide(const StripPolygon* p, bool across) { return across ? p->maxY - p->minY : p->maxX - p->minX; }

bool Explains(const CTouchCoreT6& c, const CandidateRegion* r) {
  for (const MemberNode* m = r->members; m; m = m->next) {
    const Shadow* s = m->shadow;
    if (!Settled(s) || !Closed(s) || s->useCount >= 2 || !s->firstBeam) continue;
    const uint8_t* e = s->firstBeam;
    for (uint16_t i = 0; i < s->beamCount; ++i, e = NextEntry(e))
      if (c.beamData[LoadU16(e + entry::kIndex)] > 76) return true;
  }
  return false;
}

// Moves a coordinate of a box touching the frame's limits toward the limit.
int EdgeCorrect(int v, int lo, int hi, int innerLo, int innerHi, int limitLo, int limitHi, int half, int P) {
  if (half <= 0) half = 1;
  if (lo < innerLo) {
    if (lo > limitLo) {
      const int d = (innerLo - lo) * 100 / half;
      v = (hi * 100 + lo * (d + 100)) / (d + 200);
    } else {
      v = (hi + 2 * lo) / 3;
    }
    v = std::max(v, (lo + hi - P) / 2);
  } else if (hi > innerHi) {
    if (hi < limitHi) {
      const int d = (hi - innerHi) * 100 / half;
      v = (lo * 100 + hi * (d + 100)) / (d + 200);
    } else {
      v = (lo + 2 * hi) / 3;
    }
    v = std::min(v, (lo + hi + P) / 2);
  }
  return v;
}

}  // namespace

bool CTouchCoreT6::PointOfRegion(CandidateRegion* r) {
  struct Segment {
    PackedPoint a, b;
    uint8_t tag;
  };
  constexpr int kMaxSegments = 32;
  Segment seg[kMaxSegments];
  int n = 0;
  bool open = false;
  for (const MemberNode* m = r->members; m; m = m->next) {
    const Shadow* s = m->shadow;
    const int kind = KindOf(s);
    open |= !Closed(s);
    if (n == kMaxSegments || !Settled(s) || !Closed(s) || s->useCount != 1 || kind < 1 || kind > 6) continue;
    const int16_t midA = int16_t((s->edge1A + s->edge2A) / 2), midB = int16_t((s->edge1B + s->edge2B) / 2);
    if (kind <= 3)
      seg[n++] = {PackPoint(midA, header.outerYMin), PackPoint(midB, header.outerYMax), 1};
    else
      seg[n++] = {PackPoint(header.outerXMax, midA), PackPoint(header.outerXMin, midB), 4};
  }
  const StripPolygon* box = r->region;
  const int cx = (box->minX + box->maxX) / 2, cy = (box->minY + box->maxY) / 2;
  int64_t sx = 0, sy = 0, w = 0;  // the crossings alone
  bool crossed = false;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      PackedPoint p = 0;
      if (!IntersectLines(&p, seg[i].a, seg[i].b, seg[j].a, seg[j].b)) continue;
      const int x = PointX(p), y = PointY(p);
      if (x < box->minX || x > box->maxX || y < box->minY || y > box->maxY) continue;
      const int k = seg[i].tag == seg[j].tag ? 2 : 4;
      sx += int64_t(k) * x, sy += int64_t(k) * y, w += k;
      crossed = true;
    }
  int x = cx, y = cy;
  if (crossed && open && (!activeLines[0] || !activeLines[1])) {
    // With lines of one axis group only, an open-ended Shadow's strip runs to the frame's limit
    // and leaves the region long on that side, so that neither its box centre nor its reaching
    // the limit says where the touch is: the closed lines' crossings alone do.
    x = int(sx / w);
    y = int(sy / w);
  } else {
    if (crossed) x = int((sx + cx) / (w + 1)), y = int((sy + cy) / (w + 1));
    x = EdgeCorrect(x, box->minX, box->maxX, innerXMin, innerXMax, header.rowXMin, header.rowXMax, halfPitch,
                    Pitch());
    y = EdgeCorrect(y, box->minY, box->maxY, innerYMin, innerYMax, header.rowYMin, header.rowYMax, halfPitch,
                    Pitch());
  }
  // A region of lengthened strips may reach past the frame; its point stays on it.
  RegionPoint* pt = r->point;
  pt->x = int16_t(std::clamp(x, int(header.rowXMin), int(header.rowXMax)));
  pt->y = int16_t(std::clamp(y, int(header.rowYMin), int(header.rowYMax)));
  return crossed;
}

namespace {

// Fast response: a region swallows the regions near it, as the box of both.
void AbsorbNear(CTouchCoreT6& c) {
  const int32_t reach = c.Units(700);
  for (bool again = true; again;) {
    again = false;
    for (CandidateRegion* r = c.candidates; r && !again; r = r->next) {
      for (CandidateRegion** link = &r->next; *link; link = &(*link)->next) {
        CandidateRegion* o = *link;
        if (BoxGap(r->region, o->region) >= reach) continue;
        StripPolygon* box = NewPolygon(4, c.arena);
        if (!box) return;
        const StripPolygon* a = r->region;
        const StripPolygon* b = o->region;
        const int16_t x0 = std::min(a->minX, b->minX), y0 = std::min(a->minY, b->minY);
        const int16_t x1 = std::max(a->maxX, b->maxX), y1 = std::max(a->maxY, b->maxY);
        const int16_t xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
        VertexNode* v = box->ring->next;
        for (int i = 0; i < 4; ++i, v = v->next) v->x = xs[i], v->y = ys[i];
        RecomputePolygonBox(box);
        for (const MemberNode* m = o->members; m; m = m->next) {
          if (HasMember(r, m->shadow) || !AddMemberNode(r, m->shadow, c.arena)) continue;
          ++m->shadow->useCount;
        }
        ReleasePolygon(r->region, c.arena);
        r->region = box;
        r->area = PolygonArea(box);
        *link = o->next;
        FreeRegion(o, c.arena);
        again = true;
        break;
      }
    }
  }
}

}  // namespace

void CTouchCoreT6::PlacePoints() {
  if (t.fastResponse) AbsorbNear(*this);
  CandidateRegion* list = candidates;
  candidates = nullptr;
  CandidateRegion** tail = &candidates;
  auto keep = [&](CandidateRegion* r) {
    r->next = nullptr;
    *tail = r;
    tail = &r->next;
  };
  bool full = false;
  while (list) {
    CandidateRegion* r = list;
    list = r->next;
    if (full) {
      FreeRegion(r, arena);
      continue;
    }
    const StripPolygon* b = r->region;
    if (r->exclusiveMembers == 0) Recount(r);
    if (r->exclusiveMembers == 0 &&
        (LongSide(b, true) > 4 * LongSide(b, false) || LongSide(b, false) > 4 * LongSide(b, true))) {
      FreeRegion(r, arena);
      continue;
    }
    bool stays = r->missingLines == 0;
    if (!stays) {
      if (r->missingLines * 2 >= r->exclusiveMembers + r->settledMembers) {
        FreeRegion(r, arena);
        continue;
      }
      uint8_t bits = uint8_t((activeLines[0] ? 0x40 : 0) | (activeLines[1] ? 0x80 : 0));
      for (const MemberNode* m = r->members; m; m = m->next) {
        if (!Settled(m->shadow)) continue;
        const int k = KindOf(m->shadow);
        // Each active group must have a member in the region.
        if (k >= 1 && k <= 3) bits &= uint8_t(~0x40);
        if (k >= 4 && k <= 6) bits &= uint8_t(~0x80);
      }
      r->missingLines |= bits;
      stays = r->settledMembers > 4 || (!bits && Explains(*this, r));
      if (!stays) {
        FreeRegion(r, arena);
        continue;
      }
    }
    auto* pt = static_cast<RegionPoint*>(arena->TakeScratch(ArenaKind::Header, sizeof(RegionPoint)));
    if (!pt) {
      full = true;
      FreeRegion(r, arena);
      continue;
    }
    *pt = RegionPoint{int16_t((b->minX + b->maxX) / 2), int16_t((b->minY + b->maxY) / 2),
                      int16_t(b->maxX - b->minX), int16_t(b->maxY - b->minY), r->area};
    r->point = pt;
    if (!PointOfRegion(r)) {
      // Without a crossing a small region next to a much larger one is its fringe.
      bool fringe = false;
      auto larger = [&](const CandidateRegion* o) {
        return o != r && uint64_t(o->area) > uint64_t(r->area) * 8 && BoxGap(o->region, b) < t.searchDistance;
      };
      for (const CandidateRegion* o = list; o && !fringe; o = o->next) fringe = larger(o);
      for (const CandidateRegion* o = candidates; o && !fringe; o = o->next) fringe = larger(o);
      if (fringe) {
        FreeRegion(r, arena);
        continue;
      }
    }
    keep(r);
  }
  for (CandidateRegion* r = candidates; r; r = r->next) {
    Recount(r);
    r->back = nullptr;
  }
}

void CTouchCoreT6::ReleaseMembers() {
  // The member nodes go back; the use counts stay for the beam marks.
  for (CandidateRegion* r = candidates; r; r = r->next) {
    for (MemberNode* m = r->members; m;) {
      MemberNode* next = m->next;
      arena->GiveBack(ArenaKind::Node, m);
      m = next;
    }
    r->members = nullptr;
  }
}

void CTouchCoreT6::MarkExplainedBeams() {
  // Each held beam is listed once: its dim-mark byte (read by this frame's beam stage only)
  // tells it is.
  heldCount = 0;
  auto hold = [&](const uint8_t* e) {
    const uint16_t i = LoadU16(e + entry::kIndex);
    BeamStatus& s = beamStatus[i];
    s = (s & ~beam::kCounterMask) | beam::kHold;
    if (dimMarks[i] == beam::kHeldListed) return;
    dimMarks[i] = beam::kHeldListed;
    heldBeams[heldCount++] = i;
  };
  for (ScanLine* l = activeLineList; l; l = l->nextActive) {
    for (Shadow* s = l->firstShadow; s && s <= l->lastShadow; ++s) {
      if (!s->useCount) continue;
      if (!s->firstBeam) {
        const bool atEnd = s->flags & shadow_flag::kOpenEnd;
        const uint8_t* e = atEnd ? l->lastBeam : l->firstBeam;
        for (int i = 0; i < 3; ++i) {
          hold(e);
          if (atEnd ? e == l->firstBeam : e == l->lastBeam) break;
          e = atEnd ? e - entry::kBytes : NextEntry(e);
        }
        continue;
      }
      const uint8_t* from = s->firstBeam;
      const uint8_t* to = s->firstBeam + entry::kBytes * (s->beamCount ? s->beamCount - 1 : 0);
      for (int i = 0; i < 3 && from > l->firstBeam; ++i) from -= entry::kBytes;
      for (int i = 0; i < 3 && to < l->lastBeam; ++i) to += entry::kBytes;
      for (const uint8_t* e = from; e <= to; e = NextEntry(e)) hold(e);
    }
  }
}

}  // namespace nuvix::t6
