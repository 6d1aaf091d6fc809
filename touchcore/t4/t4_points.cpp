// Point resolution of core type 4: the regions of the two axis groups crossed into
// candidates, small and overlapping ones merged or dropped, ghosts removed strongest first
// (the tests in t4_ghost_tests.cpp), and the survivors with the crossings found near lonely
// regions and unexplained Shadows handed to tracking as touch regions.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/shared/scan_level/point_pairs.h"
#include "touchcore/shared/strip_words.h"
#include "touchcore/t4/t4_point_centre.h"
#include "touchcore/t4/t4_points.h"
#include "touchcore/t4/t4_regions_detail.h"

namespace nuvix::t4 {

using namespace shadow_bits;

namespace {

RegionCrossing* Head(const ShadowRegion* r) { return reinterpret_cast<RegionCrossing*>(r->pieces); }
void SetHead(ShadowRegion* r, RegionCrossing* c) { r->pieces = reinterpret_cast<RegionPiece*>(c); }

bool Killed(const ShadowRegion* r) { return r->misses == 255; }
bool Live(const RegionCrossing* c) { return c->score != 0; }

uint32_t FirstWord(const ShadowRegion* r) {
  return uint32_t(r->misses) | uint32_t(r->weakShadows) << 8 | uint32_t(r->ownShadows) << 16 |
         uint32_t(r->pending) << 24;
}

bool Overlap(const StripPolygon* a, const StripPolygon* b) {
  return a->minX <= b->maxX && b->minX <= a->maxX && a->minY <= b->maxY && b->minY <= a->maxY;
}
bool OverlapStrict(const StripPolygon* a, const StripPolygon* b, int m) {
  return a->minX - m < b->maxX && b->minX < a->maxX + m && a->minY - m < b->maxY && b->minY < a->maxY + m;
}
bool OverlapWide(const StripPolygon* a, const StripPolygon* b, int m) {
  return a->minX - m <= b->maxX && b->minX <= a->maxX + m && a->minY - m <= b->maxY && b->minY <= a->maxY + m;
}

// A crossing more than twice as long as it is wide, lying between the element rows along its
// length, is placed at its polygon's centroid along that length: in a group of fingers such a
// crossing is a finger's slice of a Shadow that several fingers cast together, a wedge whose box
// middle lies off the finger toward its open end.
void PlaceLongCrossing(const StripPolygon& p, const GeometryHeader& h, TouchPointRecord* pt) {
  const int w = p.maxX - p.minX, ht = p.maxY - p.minY;
  const bool tall = ht > 2 * w, wide = w > 2 * ht;
  if (!p.ring || (!tall && !wide)) return;
  const int lo = tall ? p.minY : p.minX, hi = tall ? p.maxY : p.maxX;
  const int barA = tall ? h.outerYMax : h.outerXMin, barB = tall ? h.outerYMin : h.outerXMax;
  if (lo < std::min(barA, barB) || hi > std::max(barA, barB)) return;
  int64_t a = 0, s = 0;
  const VertexNode* v = p.ring;
  do {
    const VertexNode* n = v->next;
    const int64_t cross = int64_t(v->x) * n->y - int64_t(n->x) * v->y;
    a += cross;
    s += (tall ? int64_t(v->y) + n->y : int64_t(v->x) + n->x) * cross;
    v = n;
  } while (v != p.ring);
  if (a == 0) return;
  const int16_t at = int16_t(std::clamp<int64_t>(s / (3 * a), lo, hi));
  (tall ? pt->y : pt->x) = at;
}

SearchBox BoxOf(const StripPolygon* p) { return SearchBox{p->minX, p->minY, p->maxX, p->maxY}; }

// A weak Shadow that only one region holds.
bool Own(const LineShadow* s) { return s->useCount == 1 && !(s->flags & kStrong); }

// True when a and b each own a Shadow of one active line: that line sees two touches apart, not
// one touch and a ghost of it (a ghost owns no Shadow).
bool SeenApart(const ShadowRegion* a, const ShadowRegion* b, const ScanLine* lines) {
  for (const ShadowNode* n = a->shadows; n; n = n->next) {
    if (!Own(n->shadow)) continue;
    for (const ScanLine* l = lines; l; l = l->activeNext) {
      if (!l->lastShadow || n->shadow < l->firstShadow || n->shadow > l->lastShadow) continue;
      for (const ShadowNode* m = b->shadows; m; m = m->next)
        if (m->shadow != n->shadow && Own(m->shadow) && m->shadow >= l->firstShadow &&
            m->shadow <= l->lastShadow)
          return true;
      break;
    }
  }
  return false;
}

// True when an active Track's prediction lies in p's box.
bool TrackPredictsInside(const Track* tracks, const StripPolygon* p) {
  for (const Track* t = tracks; t; t = t->next)
    if (t->report.state == 3 && t->predX >= p->minX && t->predX <= p->maxX && t->predY >= p->minY &&
        t->predY <= p->maxY)
      return true;
  return false;
}

bool Holds(const ShadowRegion* r, const LineShadow* s) {
  for (const ShadowNode* n = r->shadows; n; n = n->next)
    if (n->shadow == s) return true;
  return false;
}

// True for a region by a side of the frame, inside the touch area, that holds a slanted line's
// Shadow at the line's open end with no blocked beam in it: the slanted beams do not reach
// there, and the straight lines alone see a touch in it.
bool BySideUnreached(const CTouchCoreT4& c, const ShadowRegion* r) {
  const StripPolygon* p = r->polygon;
  if (!p) return false;
  const GeometryHeader& h = c.header;
  const int cx = (p->minX + p->maxX) / 2, cy = (p->minY + p->maxY) / 2, side = 5 * h.beamPitch;
  if (cx < h.rowXMin || cx > h.rowXMax || cy < h.rowYMin || cy > h.rowYMax) return false;
  if (cx > h.rowXMin + side && cx < h.rowXMax - side) return false;
  for (const ShadowNode* n = r->shadows; n; n = n->next)
    if ((n->shadow->beamCount & ~kVisitMark) == 0 && (n->shadow->flags & (kOpenStart | kOpenEnd)))
      return true;
  return false;
}

// True when o has weak Shadows that r lacks and a third region holds each of them too: o is r
// crossed with another touch's Shadow, not r seen by more lines.
bool LeadIsBorrowed(const ShadowRegion* o, const ShadowRegion* r, const ShadowRegion* list) {
  bool lead = false;
  for (const ShadowNode* n = o->shadows; n; n = n->next) {
    const LineShadow* s = n->shadow;
    if ((s->flags & kStrong) || Holds(r, s)) continue;
    lead = true;
    bool third = false;
    for (const ShadowRegion* q = list; q && !third; q = q->next) third = q != o && q != r && Holds(q, s);
    if (!third) return false;
  }
  return lead;
}

// True when a region beside r holds every weak Shadow of r, and borrowed ones besides.
bool HasBorrowingTwin(const ShadowRegion* r, const ShadowRegion* list, int near) {
  for (const ShadowRegion* o = list; o; o = o->next) {
    if (o == r || !o->polygon || !r->polygon || !OverlapWide(o->polygon, r->polygon, near)) continue;
    bool all = true;
    for (const ShadowNode* n = r->shadows; n && all; n = n->next)
      all = (n->shadow->flags & kStrong) || Holds(o, n->shadow);
    if (all && LeadIsBorrowed(o, r, list)) return true;
  }
  return false;
}

// True when kept regions (pending 255), one of them beside r, hold every weak Shadow of r.
bool ExplainedByKept(const ShadowRegion* r, const ShadowRegion* list, int near) {
  bool beside = false;
  for (const ShadowRegion* k = list; k && !beside; k = k->next)
    beside =
        k != r && k->pending == 255 && k->polygon && r->polygon && OverlapWide(k->polygon, r->polygon, near);
  if (!beside) return false;
  for (const ShadowNode* n = r->shadows; n; n = n->next) {
    if (n->shadow->flags & kStrong) continue;
    bool held = false;
    for (const ShadowRegion* k = list; k && !held; k = k->next)
      held = k != r && k->pending == 255 && Holds(k, n->shadow);
    if (!held) return false;
  }
  return true;
}

}  // namespace

void MovePolygon(StripPolygon* p, int dx, int dy) {
  if (!p || (dx == 0 && dy == 0)) return;
  p->minX = int16_t(p->minX + dx);
  p->maxX = int16_t(p->maxX + dx);
  p->minY = int16_t(p->minY + dy);
  p->maxY = int16_t(p->maxY + dy);
  if (!p->ring) return;
  VertexNode* v = p->ring;
  do {
    v->x = int16_t(v->x + dx);
    v->y = int16_t(v->y + dy);
    v = v->next;
  } while (v != p->ring);
}

int MoveToward(int al, int ah, int bl, int bh) {
  if (bh < ah && bl < al) return std::min(al - bl, ah - bh);
  if (bh >= ah && al < bl) return std::max(al - bl, ah - bh);
  return 0;
}

// The working state of one ResolvePoints.
struct Resolver {
  CTouchCoreT4& c;
  RegionCrossing* areaList = nullptr;
  uint8_t* room = nullptr;  // the spent beam-level buffer
  uint32_t roomLeft = 0;

  // The beam-level buffer holds floor(InputLength / record size) records (from its first
  // aligned byte).
  explicit Resolver(CTouchCoreT4& core) : c(core) {
    roomLeft = scan_level::BeamDataRecordRoom(c.beamLevels, c.inputLength, sizeof(RegionCrossing), &room);
  }

  RegionCrossing* Take() {
    void* m = nullptr;
    if (roomLeft) {
      --roomLeft;
      m = room;
      room += sizeof(RegionCrossing);
    } else {
      m = c.arena->CutLow(sizeof(RegionCrossing));
    }
    return m ? new (m) RegionCrossing{} : nullptr;
  }

  void Fill(RegionCrossing* x, StripPolygon* p) {
    x->polygon = p;
    x->width = int16_t(p->maxX - p->minX);
    x->height = int16_t(p->maxY - p->minY);
    x->area = PolygonArea(p);
  }

  void InsertByArea(RegionCrossing* x) {
    RegionCrossing* prev = nullptr;
    RegionCrossing* at = areaList;
    while (at && at->area <= x->area) {
      prev = at;
      at = at->nextByArea;
    }
    x->prevByArea = prev;
    x->nextByArea = at;
    if (at) at->prevByArea = x;
    (prev ? prev->nextByArea : areaList) = x;
  }
  void LeaveAreaList(RegionCrossing* x) {
    (x->prevByArea ? x->prevByArea->nextByArea : areaList) = x->nextByArea;
    if (x->nextByArea) x->nextByArea->prevByArea = x->prevByArea;
    x->prevByArea = x->nextByArea = nullptr;
  }

  // Inserts into a region's list by key (region 1: min y, region 2: min x).
  static void InsertInRegion(RegionCrossing* x, bool second) {
    ShadowRegion* r = second ? x->region2 : x->region1;
    auto key = [&](const RegionCrossing* y) { return second ? y->polygon->minX : y->polygon->minY; };
    auto nextOf = [&](RegionCrossing* y) -> RegionCrossing*& { return second ? y->next2 : y->next1; };
    auto prevOf = [&](RegionCrossing* y) -> RegionCrossing*& { return second ? y->prev2 : y->prev1; };
    RegionCrossing* prev = nullptr;
    RegionCrossing* at = Head(r);
    while (at && key(at) <= key(x)) {
      prev = at;
      at = nextOf(at);
    }
    prevOf(x) = prev;
    nextOf(x) = at;
    if (at) prevOf(at) = x;
    if (prev)
      nextOf(prev) = x;
    else
      SetHead(r, x);
    ++r->pending;
  }

  RegionCrossing* NewCrossing(ShadowRegion* r1, ShadowRegion* r2, StripPolygon* p) {
    RegionCrossing* x = Take();
    if (!x) return nullptr;
    Fill(x, p);
    x->region1 = r1;
    x->region2 = r2;
    InsertInRegion(x, false);
    InsertInRegion(x, true);
    InsertByArea(x);
    return x;
  }

  // Ownership of a region's weak Shadows again (its Shadows used by it alone).
  static void Recount(ShadowRegion* r) { detail::CountUse(r); }
  static uint8_t OwnAfterRecount(ShadowRegion* r) {
    if (r->ownShadows == 0) Recount(r);
    return r->ownShadows;
  }
  static uint8_t OwnAtLeast3(ShadowRegion* r) {
    if (r->ownShadows < 3) Recount(r);
    return r->ownShadows;
  }

  // A chosen crossing four times x's area or more: a palm beside x.
  static bool PalmSized(const RegionCrossing* chosen, const RegionCrossing* x) {
    return 4ull * x->area < chosen->area;
  }

  bool TrackPredictsInside(const StripPolygon* p) const {
    return nuvix::t4::TrackPredictsInside(c.trackList, p);
  }

  uint8_t Score(const RegionCrossing* x) const {
    int s = 1;
    if (x->region1->pending == 1) s += x->region1->ownShadows;
    if (x->region2->pending == 1) s += x->region2->ownShadows;
    return uint8_t(std::min(s, 255));
  }
  void Rescore() {
    for (RegionCrossing* x = areaList; x; x = x->nextByArea)
      if (Live(x)) x->score = Score(x);
  }

  void Remove(RegionCrossing* x) {
    if (!Live(x)) return;
    x->score = 0;
    for (ShadowRegion* r : {x->region1, x->region2}) {
      if (r->pending) --r->pending;
      if (r->pending == 0) c.KillRegion(r);
    }
    Rescore();
  }

  static void UnlinkFrom(ShadowRegion*& list, ShadowRegion* r) {
    ShadowRegion** link = &list;
    while (*link && *link != r) link = &(*link)->next;
    if (*link) *link = r->next;
  }

  // Region alignment and crossing; the moves are undone when nothing crosses (unless keep).
  StripPolygon* AlignAndCross(ShadowRegion* A, ShadowRegion* B, bool bFirst, bool moveB = true,
                              bool moveA = true, bool keepMoves = false, bool* moved = nullptr) {
    const int dx =
        moveB ? MoveToward(A->polygon->minX, A->polygon->maxX, B->polygon->minX, B->polygon->maxX) : 0;
    const int dy =
        moveA ? MoveToward(B->polygon->minY, B->polygon->maxY, A->polygon->minY, A->polygon->maxY) : 0;
    MovePolygon(B->polygon, dx, 0);
    MovePolygon(A->polygon, 0, dy);
    if (moved) *moved = dx || dy;
    StripPolygon* x = bFirst ? IntersectPolygons(B->polygon, A->polygon, c.strip)
                             : IntersectPolygons(A->polygon, B->polygon, c.strip);
    if (!x && !keepMoves) {
      MovePolygon(B->polygon, -dx, 0);
      MovePolygon(A->polygon, 0, -dy);
    }
    return x;
  }

  TouchRegion* Output(uint32_t word, StripPolygon* p) {
    void* m = c.arena->TakeScratch(ArenaKind::Record, sizeof(TouchRegion));
    void* q = c.arena->TakeScratch(ArenaKind::Header, sizeof(TouchPointRecord));
    if (!m || !q) {
      c.arena->GiveBack(ArenaKind::Record, m);
      c.arena->GiveBack(ArenaKind::Header, q);
      return nullptr;
    }
    auto* t = new (m) TouchRegion{};
    t->misses = uint8_t(word);
    t->weakCount = uint8_t(word >> 8);
    t->uniqueCount = uint8_t(word >> 16);
    t->mark = uint8_t(word >> 24);
    t->polygon = p;
    auto* pt =
        new (q) TouchPointRecord{RegionPointX(*p, c.header.outerXMin, c.header.outerXMax),
                                 RegionPointY(*p, c.header.outerYMax, c.header.outerYMin),
                                 int16_t(p->maxX - p->minX), int16_t(p->maxY - p->minY), PolygonArea(p)};
    PlaceLongCrossing(*p, c.header, pt);
    t->estimate = reinterpret_cast<scan_level::PointEstimate*>(pt);
    t->next = c.candidateList;
    c.candidateList = t;
    return t;
  }

  // Fills strip from s along its group and tells whether another live crossing than x meets it.
  template <class Meets>
  bool OtherMeets(const RegionCrossing* x, BeamStrip& strip, const LineShadow& s, bool group2,
                  Meets meets) const {
    const ScanLine closed{};
    if (group2)
      c.ShadowToStripY(strip, s, closed);
    else
      c.ShadowToStripX(strip, s, closed);
    for (const RegionCrossing* o = areaList; o; o = o->nextByArea)
      if (o != x && Live(o) && meets(o)) return true;
    return false;
  }

  // True when a finger-wide closed Shadow of x's regions meets no other live crossing's box:
  // nothing but x blocks its beams, so x is no false crossing of other touches' Shadows. (In a
  // group of fingers the ghost tests take such a crossing, beside a chosen one in a region that
  // merged several fingers' Shadows, for a ghost.) A closed Shadow's strip reads no line widening.
  // Without `bars` the strip holds the Shadow's ends alone, not the bars its line runs between,
  // and a straight line's Shadow meets no box there: every finger-wide straight Shadow counts.
  // Beside a palm-sized chosen crossing the strip lies between the bars: the palm's column
  // crossed with a finger's row holds that finger's straight Shadow, which the finger meets.
  bool AloneExplainsAShadow(const RegionCrossing* x, bool bars = false) const {
    BeamStrip strip{};
    for (bool group2 : {false, true}) {
      const ShadowRegion* r = group2 ? x->region2 : x->region1;
      for (const ShadowNode* n = r->shadows; n; n = n->next) {
        const LineShadow& s = *n->shadow;
        if (s.flags & (kOpenStart | kOpenEnd)) continue;
        if (std::max(s.endA - s.startA, s.endB - s.startB) > 4 * c.header.beamPitch) continue;
        if (bars && (s.flags & 0x0F) <= 6)
          SetFixedStripWords(strip, s.flags & 0x0F, c.header.OuterBars().data());
        const bool met = OtherMeets(x, strip, s, group2, [&](const RegionCrossing* o) {
          return (group2 ? BoxSideY(o->polygon, &strip) : BoxSideX(o->polygon, &strip)) == kSideInStrip;
        });
        if (!met) return true;
      }
    }
    return false;
  }

  // True when a finger-wide closed Shadow of x's regions holds no other live crossing's point
  // within half a pitch: in a group of fingers the others' crossings are tall where the lines of
  // one group see them run together, and their boxes reach into x's Shadows though the fingers
  // themselves lie off them.
  bool AloneHoldsAShadowByPoints(const RegionCrossing* x) const {
    const int a = c.header.beamPitch;
    for (bool group2 : {false, true}) {
      const ShadowRegion* r = group2 ? x->region2 : x->region1;
      for (const ShadowNode* n = r->shadows; n; n = n->next) {
        const LineShadow& s = *n->shadow;
        const int cls = s.flags & 0x0F;
        if ((s.flags & (kOpenStart | kOpenEnd)) || (s.beamCount & ~kVisitMark) == 0 || cls > 6) continue;
        if (std::max(s.endA - s.startA, s.endB - s.startB) > 4 * a) continue;
        BeamStrip strip{};
        SetFixedStripWords(strip, cls, c.header.OuterBars().data());
        const bool met = OtherMeets(x, strip, s, group2, [&](const RegionCrossing* o) {
          const StripPolygon* q = o->polygon;
          const int16_t px = int16_t((q->minX + q->maxX) / 2), py = int16_t((q->minY + q->maxY) / 2);
          return (group2 ? PointStripDistanceY(px, py, &strip) : PointStripDistanceX(px, py, &strip)) < a / 2;
        });
        if (!met) return true;
      }
    }
    return false;
  }

  void Cross();
  void DropSmallAtEnds();
  void Merge();
  void KeepStaying();
  void AlignSingles();
  void PairLonelyRegions();
  void Select();
  void RemoveWeakLeftovers();
  void RemoveCrowdedSmall();
  void RemoveCorners();
  bool CornerSeenAlone(const RegionCrossing* x) const;
  void BuildOutput();
  void ExplainShadows();
  void NearBoxOutput(ShadowRegion* r, bool group1);
};

void Resolver::Cross() {
  const int m = c.minPieceWidth;
  ShadowRegion* prevKept = nullptr;
  for (ShadowRegion* r1 = c.regionList1; r1;) {
    ShadowRegion* next1 = r1->next;
    for (ShadowRegion* r2 = c.regionList2; r2; r2 = r2->next) {
      if (r1->misses + r2->misses != 0 && r1->weakShadows + r2->weakShadows < 3) continue;
      StripPolygon* p = IntersectPolygons(r2->polygon, r1->polygon, c.strip);
      if (!p) continue;
      const int w = p->maxX - p->minX, h = p->maxY - p->minY;
      if (w < m && h < m) {
        FreePolygon(p, c.arena);
        continue;
      }
      if ((w < m) != (h < m) && OwnAfterRecount(r1) == 0 && OwnAfterRecount(r2) == 0) {
        FreePolygon(p, c.arena);
        continue;
      }
      if (!NewCrossing(r1, r2, p)) {
        FreePolygon(p, c.arena);
        break;
      }
    }
    if (!c.KeepLonelyRegion(r1)) {
      UnlinkFrom(c.regionList1, r1);
      FreeRegion(r1, c.arena);
    } else {
      r1->back = prevKept;
      prevKept = r1;
    }
    r1 = next1;
  }
  prevKept = nullptr;
  for (ShadowRegion* r2 = c.regionList2; r2;) {
    ShadowRegion* next2 = r2->next;
    if (!c.KeepLonelyRegion(r2)) {
      UnlinkFrom(c.regionList2, r2);
      FreeRegion(r2, c.arena);
    } else {
      r2->back = prevKept;
      prevKept = r2;
    }
    r2 = next2;
  }
}

void Resolver::DropSmallAtEnds() {
  const int a = c.header.beamPitch;
  for (RegionCrossing* x = areaList; x;) {
    RegionCrossing* next = x->nextByArea;
    if (x->area >= c.smallArea) break;
    int d = 0, e = 0;
    bool test = false;
    const StripPolygon* p = x->polygon;
    if (!x->prev1 || !x->next1) {
      if ((x->prev2 && x->prev2->area > x->area) || (x->next2 && x->next2->area > x->area)) {
        const StripPolygon* r = x->region1->polygon;
        d = std::min(r->maxY - p->minY, p->maxY - r->minY);
        e = r->maxY - r->minY;
        test = true;
      }
    } else if ((!x->prev2 || !x->next2) && (x->area < x->prev1->area || x->area < x->next1->area)) {
      const StripPolygon* r = x->region2->polygon;
      d = std::min(r->maxX - p->minX, p->maxX - r->minX);
      e = r->maxX - r->minX;
      test = true;
    }
    if (test && d < 4 * a && d < e / 4) {
      c.UnlinkCandidate(x);
      LeaveAreaList(x);
    }
    x = next;
  }
}

// Adds the Shadows of `from` that `to` does not hold yet.
static void AddUniqueShadows(ShadowRegion* to, const ShadowRegion* from, CoreArena* arena) {
  if (to == from) return;
  for (ShadowNode* n = from->shadows; n; n = n->next) {
    bool held = false;
    for (ShadowNode* m = to->shadows; m && !held; m = m->next) held = m->shadow == n->shadow;
    if (!held && !AddShadowNode(to, n->shadow, arena)) return;
  }
}

void Resolver::Merge() {
  for (RegionCrossing* x = areaList; x;) {
    RegionCrossing* next = x->nextByArea;
    for (RegionCrossing* d = x->nextByArea; d; d = d->nextByArea) {
      const StripPolygon *p = x->polygon, *q = d->polygon;
      if (!Overlap(p, q)) continue;
      const bool share1 = x->region1 == d->region1, share2 = x->region2 == d->region2;
      const int ox = std::min(p->maxX, q->maxX) - std::max(p->minX, q->minX);
      const int oy = std::min(p->maxY, q->maxY) - std::max(p->minY, q->minY);
      const bool merge = (x->area < c.mediumArea && (x->area < d->area / 2 || share1 || share2)) ||
                         (ox > d->width / 2 && oy > d->height / 2);
      if (!merge) continue;
      if (share1 && !share2) {
        AddUniqueShadows(d->region2, x->region2, c.arena);
      } else if (share2 && !share1) {
        AddUniqueShadows(d->region1, x->region1, c.arena);
      } else if (!share1) {
        AddUniqueShadows(d->region1, x->region1, c.arena);
        AddUniqueShadows(d->region2, x->region2, c.arena);
      }
      c.UnlinkCandidate(x);
      LeaveAreaList(x);
      break;
    }
    x = next;
  }
}

static bool HoldsWeakShadow(const ShadowRegion* r) {
  for (const ShadowNode* n = r->shadows; n; n = n->next)
    if (!(n->shadow->flags & kStrong)) return true;
  return false;
}

void Resolver::KeepStaying() {
  for (RegionCrossing* x = areaList; x;) {
    RegionCrossing* next = x->nextByArea;
    if (c.CandidateStays(x) == 255 && (HoldsWeakShadow(x->region1) || HoldsWeakShadow(x->region2))) {
      x->done = 0;
      x->score = 1;
      x->keepMark = TrackPredictsInside(x->polygon) ? 1 : 0;
    } else {
      c.UnlinkCandidate(x);
      LeaveAreaList(x);
    }
    x = next;
  }
}

void Resolver::AlignSingles() {
  for (RegionCrossing* x = areaList; x; x = x->nextByArea) {
    ShadowRegion *r1 = x->region1, *r2 = x->region2;
    if (r1->pending != 1 || r2->pending != 1) continue;
    const bool moveB = OwnAtLeast3(r2) >= 3, moveA = OwnAtLeast3(r1) >= 3;
    bool moved = false;
    StripPolygon* p = AlignAndCross(r1, r2, true, moveB, moveA, true, &moved);
    if (!p) continue;
    if (!moved) {
      FreePolygon(p, c.arena);
      continue;
    }
    FreePolygon(x->polygon, c.arena);
    Fill(x, p);
  }
}

void Resolver::PairLonelyRegions() {
  const int m = c.regionMargin;
  for (ShadowRegion* r1 = c.regionList1; r1; r1 = r1->next) {
    if (r1->pending != 0 || OwnAtLeast3(r1) < 3) continue;
    for (ShadowRegion* r2 = c.regionList2; r2; r2 = r2->next) {
      if (r2->pending != 0 || OwnAtLeast3(r2) < 3) continue;
      if (!OverlapStrict(r1->polygon, r2->polygon, m)) continue;
      StripPolygon* p = AlignAndCross(r1, r2, true);
      if (!p) continue;
      RegionCrossing* x = NewCrossing(r1, r2, p);
      if (!x) {
        FreePolygon(p, c.arena);
        return;
      }
      x->score = 1;
      break;
    }
  }
}

void Resolver::Select() {
  c.UpdateScanRequest(areaList);
  c.CountOwnShadows(c.regionList1);
  c.CountOwnShadows(c.regionList2);
  Rescore();
  for (int pass = 1; pass <= 2; ++pass) {
    for (;;) {
      RegionCrossing* best = nullptr;
      for (RegionCrossing* x = areaList; x; x = x->nextByArea) {
        const bool eligible = pass == 1 ? x->done < x->score : (x->done == 255 && x->score != 0);
        if (!eligible) continue;
        if (!best || best->score < x->score || (best->score == x->score && best->keepMark < x->keepMark) ||
            (best->keepMark == x->keepMark && best->area < x->area))
          best = x;
      }
      if (!best) break;
      best->done = pass == 1 ? 255 : 254;
      auto candidate = [&](RegionCrossing* n) {
        if (!n || n->score != 1) return false;
        return pass == 1 ? n->keepMark == 0 : (n->keepMark == 0 || n->area < c.smallArea);
      };
      for (bool forward : {false, true})
        for (RegionCrossing* n = forward ? best->next1 : best->prev1; n; n = forward ? n->next1 : n->prev1)
          if (candidate(n) && (c.GhostTestAlongX(n, best) & 0xFF) == 0 &&
              !AloneExplainsAShadow(n, PalmSized(best, n)))
            Remove(n);
      for (bool forward : {false, true})
        for (RegionCrossing* n = forward ? best->next2 : best->prev2; n; n = forward ? n->next2 : n->prev2)
          if (candidate(n) && (c.GhostTestAlongY(n, best) & 0xFF) == 0 &&
              !AloneExplainsAShadow(n, PalmSized(best, n)))
            Remove(n);
    }
  }
}

void Resolver::RemoveWeakLeftovers() {
  const int a = c.header.beamPitch;
  for (RegionCrossing* x = areaList; x; x = x->nextByArea) {
    if (x->score == 1) {
      if ((x->keepMark == 0 || x->area < c.smallArea) && x->area < c.mediumArea) {
        Remove(x);
        continue;
      }
      const StripPolygon* p = x->polygon;
      bool side[4] = {};
      for (RegionCrossing* q = areaList; q; q = q->nextByArea) {
        if (q == x || !Live(q) || q->area <= x->area) continue;
        const StripPolygon* b = q->polygon;
        if (b->minY < p->maxY && p->minY < b->maxY) {
          const bool left = b->minX < p->maxX;
          const int gap = std::max({0, b->minX - p->maxX, p->minX - b->maxX});
          if (gap < 10 * a) side[left ? 0 : 1] = true;
        } else if (b->minX < p->maxX && p->minX < b->maxX) {
          const bool below = b->minY < p->maxY;
          const int gap = std::max({0, b->minY - p->maxY, p->minY - b->maxY});
          if (gap < 10 * a) side[below ? 2 : 3] = true;
        }
      }
      if (side[0] + side[1] + side[2] + side[3] > 2 && !AloneHoldsAShadowByPoints(x)) Remove(x);
    } else if (x->score == 2) {
      const int m = c.minPieceWidth;
      if ((x->keepMark == 0 && (x->width < m || x->height < m)) ||
          (x->keepMark == 1 && x->width < m && x->height < m))
        Remove(x);
    }
  }
  for (RegionCrossing* x = areaList; x; x = x->nextByArea)
    if (x->score == 1 && c.GhostTestByGap(x) == 0) Remove(x);
}

void Resolver::RemoveCrowdedSmall() {
  for (RegionCrossing* x = areaList; x; x = x->nextByArea) {
    if (x->score != 1 || x->area >= c.smallArea) continue;
    int near = 0;
    for (RegionCrossing* q = areaList; q; q = q->nextByArea)
      if (q != x && q->area > x->area && OverlapStrict(x->polygon, q->polygon, c.nearDistance)) ++near;
    if (near >= 3) Remove(x);
  }
}

void Resolver::RemoveCorners() {
  const int a = c.header.beamPitch;
  for (RegionCrossing* x = areaList; x; x = x->nextByArea) {
    // A sliver at a corner is no finger, even alone in its regions, unless a Track is on it.
    const bool sliver = x->area < c.smallArea;
    if (!Live(x) || (!sliver && x->region1->pending <= 1 && x->region2->pending <= 1)) continue;
    const StripPolygon* p = x->polygon;
    const bool edgeX = p->minX <= c.header.rowXMin || p->maxX >= c.header.rowXMax;
    const bool edgeY = p->minY <= c.header.rowYMin || p->maxY >= c.header.rowYMax;
    if (!edgeX || !edgeY) continue;
    const int cx = (p->minX + p->maxX) / 2, cy = (p->minY + p->maxY) / 2;
    bool tracked = false;
    for (Track* t = c.trackList; t && !tracked; t = t->next)
      tracked = t->State() >= 1 && t->State() <= 6 && std::abs(t->midX - cx) + std::abs(t->midY - cy) <= a;
    if (!tracked && (sliver || !CornerSeenAlone(x))) Remove(x);
  }
}

// True when the blocked beams of an open Shadow of x's regions (its run alone, without the open
// end it is widened to) cross x's box and no other live crossing's. At a corner a slanted line
// reaches a finger only with the first or last beams of its run, and the open strip covers the
// other corner of the row as well; only the blocked beams tell which corner holds a finger.
bool Resolver::CornerSeenAlone(const RegionCrossing* x) const {
  for (bool group2 : {false, true}) {
    const ShadowRegion* r = group2 ? x->region2 : x->region1;
    for (const ShadowNode* n = r->shadows; n; n = n->next) {
      LineShadow s = *n->shadow;
      if (!(s.flags & (kOpenStart | kOpenEnd)) || (s.beamCount & ~kVisitMark) == 0) continue;
      const ScanLine* line = group2 ? c.shadowLines2 : c.shadowLines1;
      while (line && !(line->lastShadow && n->shadow >= line->firstShadow && n->shadow <= line->lastShadow))
        line = line->activeNext;
      if (!line) continue;
      s.flags = uint8_t(s.flags & ~(kOpenStart | kOpenEnd));
      BeamStrip strip = line->stripRecord;
      if (group2)
        c.ShadowToStripY(strip, s, *line);
      else
        c.ShadowToStripX(strip, s, *line);
      auto meets = [&](const RegionCrossing* o) {
        return (group2 ? BoxSideY(o->polygon, &strip) : BoxSideX(o->polygon, &strip)) == kSideInStrip;
      };
      if (!meets(x)) continue;
      bool other = false;
      for (const RegionCrossing* o = areaList; o && !other; o = o->nextByArea)
        other = o != x && Live(o) && meets(o);
      if (!other) return true;
    }
  }
  return false;
}

// A lonely region of one group crossed with the region found near its box in the other.
void Resolver::NearBoxOutput(ShadowRegion* r, bool group1) {
  ShadowRegion* b = group1 ? c.RegionNearBoxY(BoxOf(r->polygon)) : c.RegionNearBoxX(BoxOf(r->polygon));
  if (!b || b->weakShadows <= 1 || !b->polygon) return;
  const int m = b->weakShadows < 4 ? c.regionMargin / 2 : c.regionMargin;
  if (!OverlapWide(r->polygon, b->polygon, m)) return;
  ShadowRegion* A = group1 ? r : b;
  ShadowRegion* B = group1 ? b : r;
  if (StripPolygon* p = AlignAndCross(A, B, false)) {
    Output(FirstWord(A) + FirstWord(B), p);
    ++A->pending;
    ++B->pending;
  }
}

void Resolver::BuildOutput() {
  for (ShadowRegion* r = c.regionList2; r;) {
    ShadowRegion* next = r->next;
    if (Killed(r)) {
      UnlinkFrom(c.regionList2, r);
    } else if (r->pending > 1) {
      r->ownShadows = 0;
    }
    r = next;
  }
  for (ShadowRegion* r1 = c.regionList1; r1;) {
    ShadowRegion* next = r1->next;
    if (Killed(r1)) {
      UnlinkFrom(c.regionList1, r1);
    } else if (r1->pending == 0) {
      if (r1->ownShadows > 2) NearBoxOutput(r1, true);
    } else {
      UnlinkFrom(c.regionList1, r1);
      RegionCrossing* last = nullptr;
      int live = 0;
      for (RegionCrossing* x = Head(r1); x; x = x->next1)
        if (Live(x)) {
          last = x;
          ++live;
        }
      const uint8_t ownBefore = r1->ownShadows;
      if (live > 1) r1->ownShadows = 0;
      for (RegionCrossing* x = Head(r1); x; x = x->next1) {
        if (!Live(x) || x == last) continue;
        Output((FirstWord(r1) + FirstWord(x->region2)) & 0x00FFFFFFu, x->polygon);
      }
      if (last) {
        uint32_t word = FirstWord(r1) + FirstWord(last->region2);
        if ((ownBefore == 0 || last->region2->ownShadows == 0) && last->area < c.smallArea)
          word &= 0xFF00FFFFu;
        Output(word & 0x00FFFFFFu, last->polygon);
      }
    }
    r1 = next;
  }
  for (ShadowRegion* r2 = c.regionList2; r2;) {
    ShadowRegion* next = r2->next;
    if (r2->pending != 0)
      UnlinkFrom(c.regionList2, r2);
    else if (r2->ownShadows > 2)
      NearBoxOutput(r2, false);
    r2 = next;
  }
}

void Resolver::ExplainShadows() {
  auto firstFree = [](ScanLine* head, ScanLine** line) -> LineShadow* {
    for (ScanLine* l = head; l; l = l->activeNext)
      for (int i = 0; i < l->shadowCount; ++i) {
        LineShadow& s = l->firstShadow[i];
        if (s.useCount == 0 && !(s.flags & kStrong) && !(s.beamCount & kVisitMark)) {
          *line = l;
          return &s;
        }
      }
    return nullptr;
  };
  for (;;) {
    ScanLine *l1 = nullptr, *l2 = nullptr;
    LineShadow* s1 = firstFree(c.shadowLines1, &l1);
    LineShadow* s2 = firstFree(c.shadowLines2, &l2);
    if (!s1 || !s2) break;
    s1->beamCount |= kVisitMark;
    s2->beamCount |= kVisitMark;
    c.ShadowToStripX(l1->stripRecord, *s1, *l1);
    c.ShadowToStripY(l2->stripRecord, *s2, *l2);
    StripPolygon* P = ClipStripByStrip(&l1->stripRecord, &l2->stripRecord, c.strip);
    if (!P) {
      if (c.arena->GapBytes() < 256) break;
      continue;
    }
    ShadowRegion* A = c.RegionNearBoxX(BoxOf(P));
    ShadowRegion* B = c.RegionNearBoxY(BoxOf(P));
    if (A && B && A->polygon && B->polygon && A->ownShadows + B->ownShadows > 3 &&
        A->misses < A->weakShadows + A->ownShadows && B->misses < B->weakShadows + B->ownShadows &&
        OverlapStrict(A->polygon, B->polygon, c.regionMargin)) {
      if (StripPolygon* x = AlignAndCross(A, B, true)) {
        if (Output(FirstWord(A) + FirstWord(B), x)) {
          ++A->pending;
          ++B->pending;
        }
      }
    }
    FreePolygon(P, c.arena);
  }
  for (ScanLine* head : {c.shadowLines1, c.shadowLines2})
    for (ScanLine* l = head; l; l = l->activeNext)
      for (int i = 0; i < l->shadowCount; ++i) l->firstShadow[i].beamCount &= uint16_t(~kVisitMark);
}

void CTouchCoreT4::ResolvePoints() {
  candidateList = nullptr;
  Resolver r(*this);
  r.Cross();
  r.DropSmallAtEnds();
  r.Merge();
  r.KeepStaying();
  r.AlignSingles();
  r.PairLonelyRegions();
  r.Select();
  r.RemoveWeakLeftovers();
  r.RemoveCrowdedSmall();
  r.RemoveCorners();
  r.BuildOutput();
  r.ExplainShadows();
}

uint8_t CTouchCoreT4::KeepLonelyRegion(ShadowRegion* r) {
  if (r->pending) return 255;
  Resolver::Recount(r);
  if (r->misses != 0 && (r->weakShadows <= 3 || r->misses > r->ownShadows)) return 0;
  if (r->ownShadows >= 2) return 255;
  return TrackPredictsInside(trackList, r->polygon) ? 255 : 0;
}

void CTouchCoreT4::UnlinkCandidate(RegionCrossing* x) {
  for (bool second : {false, true}) {
    ShadowRegion* r = second ? x->region2 : x->region1;
    RegionCrossing*& prev = second ? x->prev2 : x->prev1;
    RegionCrossing*& next = second ? x->next2 : x->next1;
    if (prev)
      (second ? prev->next2 : prev->next1) = next;
    else
      SetHead(r, next);
    if (next) (second ? next->prev2 : next->prev1) = prev;
    prev = next = nullptr;
    if (r->pending) --r->pending;
    if (!Head(r)) {
      ShadowRegion*& list = second ? regionList2 : regionList1;
      Resolver::UnlinkFrom(list, r);
      FreeRegion(r, arena);
    }
  }
  x->score = 0;
}

void CTouchCoreT4::CountOwnShadows(ShadowRegion* list) {
  for (ShadowRegion* r = list; r; r = r->next) Resolver::Recount(r);
}

void CTouchCoreT4::KillRegion(ShadowRegion* r) {
  if (Killed(r)) return;
  r->misses = 255;
  for (ShadowNode* n = r->shadows; n; n = n->next) {
    LineShadow* s = n->shadow;
    if (!s->useCount) continue;
    --s->useCount;
    if (s->useCount != 1 || (s->flags & kStrong)) continue;
    // The one region still holding it owns it now.
    for (ShadowRegion* list : {regionList1, regionList2})
      for (ShadowRegion* o = list; o; o = o->next) {
        if (o == r || Killed(o)) continue;
        for (ShadowNode* m = o->shadows; m; m = m->next)
          if (m->shadow == s) ++o->ownShadows;
      }
  }
}

void CTouchCoreT4::ResolvePointsOneGroup() {
  candidateList = nullptr;
  regionList2 = nullptr;
  auto areaOf = [](const ShadowRegion* r) { return uint32_t(reinterpret_cast<uintptr_t>(r->back)); };
  for (ShadowRegion* r = regionList1; r; r = r->next)
    r->back = reinterpret_cast<ShadowRegion*>(uintptr_t(r->polygon ? PolygonArea(r->polygon) : 0));
  const int a = header.beamPitch;
  for (;;) {
    ShadowRegion* pick = nullptr;
    for (ShadowRegion* r = regionList1; r; r = r->next) {
      if (r->pending == 255) continue;
      if (!pick || r->ownShadows < pick->ownShadows ||
          (r->ownShadows == pick->ownShadows &&
           (r->weakShadows < pick->weakShadows ||
            (r->weakShadows == pick->weakShadows &&
             (r->misses > pick->misses || (r->misses == pick->misses && areaOf(r) < areaOf(pick)))))))
        pick = r;
    }
    if (!pick) break;
    Resolver::Recount(pick);
    // A region that fewer than three lines see stays while a Track is followed in it, or, by a
    // side where only the straight lines see a touch, while a region beside it is it crossed
    // with another touch's Shadow; that one does not outweigh it there.
    const bool side = BySideUnreached(*this, pick);
    const bool few = pick->weakShadows < 3 && pick->ownShadows < pick->weakShadows &&
                     !(pick->polygon && TrackPredictsInside(trackList, pick->polygon)) &&
                     !(side && HasBorrowingTwin(pick, regionList1, a));
    bool drop = pick->ownShadows < pick->misses || pick->weakShadows <= pick->misses || few;
    for (ShadowRegion* o = regionList1; o && !drop; o = o->next)
      drop = o != pick && o->weakShadows >= pick->weakShadows && o->ownShadows >= pick->ownShadows &&
             areaOf(o) > areaOf(pick) / 4 && o->polygon && pick->polygon &&
             Overlap(o->polygon, pick->polygon) && !SeenApart(o, pick, shadowLines1) &&
             !(side && LeadIsBorrowed(o, pick, regionList1));
    const StripPolygon* p = pick->polygon;
    if (!drop && (pick->weakShadows < 3 || pick->ownShadows == 0) && p &&
        (p->maxX - p->minX < a || p->maxY - p->minY < a))
      drop = true;
    if (drop) {
      Resolver::UnlinkFrom(regionList1, pick);
      FreeRegion(pick, arena);
    } else {
      pick->pending = 255;
    }
  }
  // A kept region that owns no Shadow, with no Track in it, whose Shadows kept regions beside it
  // hold, is the false crossing of their Shadows.
  for (ShadowRegion* r = regionList1; r;) {
    ShadowRegion* next = r->next;
    Resolver::Recount(r);
    if (r->ownShadows == 0 && r->polygon && !TrackPredictsInside(trackList, r->polygon) &&
        ExplainedByKept(r, regionList1, a)) {
      Resolver::UnlinkFrom(regionList1, r);
      FreeRegion(r, arena);
      for (ShadowRegion* k = regionList1; k; k = k->next) Resolver::Recount(k);
    }
    r = next;
  }
  Resolver out(*this);
  for (ShadowRegion* r = regionList1; r; r = r->next) {
    if (r->ownShadows == 0 || r->ownShadows <= r->misses || !r->polygon) continue;
    if (!out.Output(FirstWord(r) & 0x00FFFFFFu, r->polygon)) break;
  }
  regionList1 = nullptr;
}

}  // namespace nuvix::t4
