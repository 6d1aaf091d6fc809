// Point resolution of the identifier-ring cores: the candidate regions of the two axis groups intersected
// pairwise into point candidates, pruned by size, overlap, shape and their neighbours,
// selected by the shadows their regions own alone, and handed on as the frame's
// TouchCandidates; the beams under every shadow still in use are held.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "common/le_bytes.h"
#include "touchcore/shared/id_ring/id_ring_base.h"
#include "touchcore/shared/id_ring/id_ring_regions.h"
#include "touchcore/shared/scan_level/point_pairs.h"

namespace nuvix::id_ring {

namespace {

using scan_level::SharingNode;

constexpr uint8_t kStrongFlag = 0x10;
constexpr uint8_t kDead = 0xFF;
constexpr uint16_t kMark = 0x8000;

struct PointCandidate {
  int16_t width, height;
  uint32_t area;
  uint8_t state;
  uint8_t score;
  uint8_t tracked;
  StripPolygon* polygon;
  CandidateRegion* r[2];
  PointCandidate* prev[2];  // in r[0]'s list (by minimum y), r[1]'s (by minimum x)
  PointCandidate* next[2];
  PointCandidate* prevF;  // the frame's list, by area
  PointCandidate* nextF;
};

// Region fields in this stage: mark = live candidates, link = first candidate, misses 0xFF dead.
PointCandidate*& Head(CandidateRegion* r) { return reinterpret_cast<PointCandidate*&>(r->link); }

struct Resolver {
  IdRingBase& c;
  const int p;
  PointCandidate* frame = nullptr;
  uint8_t* room = nullptr;
  uint32_t roomLeft = 0;

  explicit Resolver(IdRingBase& core) : c(core), p(core.header.beamPitch) {
    roomLeft = scan_level::BeamDataRecordRoom(c.beamLevels, c.inputCapacity, sizeof(PointCandidate), &room);
  }

  PointCandidate* Take() {
    if (roomLeft) {
      --roomLeft;
      void* at = room;
      room += sizeof(PointCandidate);
      return static_cast<PointCandidate*>(at);
    }
    return static_cast<PointCandidate*>(c.arena->CutLow(sizeof(PointCandidate)));
  }

  bool Live(const PointCandidate* k) const { return k && k->score != 0; }
  static int16_t Key(int side, const PointCandidate* k) {
    return side == 0 ? k->polygon->minY : k->polygon->minX;
  }

  void Insert(PointCandidate* k) {
    for (int side = 0; side < 2; ++side) {
      PointCandidate* prev = nullptr;
      PointCandidate* at = Head(k->r[side]);
      while (at && Key(side, at) <= Key(side, k)) prev = at, at = at->next[side];
      k->prev[side] = prev;
      k->next[side] = at;
      if (prev)
        prev->next[side] = k;
      else
        Head(k->r[side]) = k;
      if (at) at->prev[side] = k;
      ++k->r[side]->mark;
    }
    PointCandidate* prev = nullptr;
    PointCandidate* at = frame;
    while (at && at->area <= k->area) prev = at, at = at->nextF;
    k->prevF = prev;
    k->nextF = at;
    if (prev)
      prev->nextF = k;
    else
      frame = k;
    if (at) at->prevF = k;
  }

  bool TrackInside(int x0, int y0, int x1, int y1) const {
    for (const Track* t = c.tracks; t; t = t->next)
      if (t->report.state == 3 && t->predX >= x0 && t->predX <= x1 && t->predY >= y0 && t->predY <= y1)
        return true;
    return false;
  }
  bool TrackInside(const StripPolygon* b) const { return TrackInside(b->minX, b->minY, b->maxX, b->maxY); }

  int Own(CandidateRegion* r) {
    if (r->uniqueCount == 0) Recount(r);
    return r->uniqueCount;
  }

  void RemoveRegion(int g, CandidateRegion* r) { c.RemoveRegion(c.regions[g], r); }

  bool KeepLoneRegion(CandidateRegion* r) {
    if (r->mark) return true;
    if (r->misses != 0) return false;
    const int t = std::max(3, r->weakCount / 2);
    if (r->uniqueCount > t) return true;
    Recount(r);
    if (r->uniqueCount > t) return true;
    return TrackInside(r->polygon);
  }

  void Pairs() {
    for (CandidateRegion* r1 = c.regions[0]; r1;) {
      CandidateRegion* next1 = r1->next;
      const StripPolygon* b1 = r1->polygon;
      for (CandidateRegion* r2 = c.regions[1]; r2; r2 = r2->next) {
        // Most pairs lie apart: their boxes say so without a call.
        const StripPolygon* b2 = r2->polygon;
        if (b1 && b2 &&
            (b2->minX > b1->maxX || b2->maxX < b1->minX || b2->minY > b1->maxY || b2->maxY < b1->minY))
          continue;
        StripPolygon* poly = IntersectPolygons(b2, b1, c.geometry);
        if (!poly) continue;
        const int w = poly->maxX - poly->minX, h = poly->maxY - poly->minY;
        const int mpw = c.minPieceWidth;
        bool keep = true;
        if (w < mpw && h < mpw)
          keep = false;
        else if ((w < mpw || h < mpw) && Own(r1) == 0 && Own(r2) == 0)
          keep = false;
        const int misses = r1->misses + r2->misses, solid = r1->weakCount + r2->weakCount;
        if (keep && misses != 0 && (solid < 3 || solid / 2 < misses)) keep = false;
        PointCandidate* k = keep ? Take() : nullptr;
        if (!k) {
          ReleasePolygon(poly, c.arena);
          continue;
        }
        *k = PointCandidate{int16_t(w), int16_t(h), PolygonArea(poly), 0,      0, 0, poly, {r1, r2},
                            {},         {},         nullptr,           nullptr};
        Insert(k);
      }
      if (!KeepLoneRegion(r1)) RemoveRegion(0, r1);
      r1 = next1;
    }
    for (CandidateRegion* r2 = c.regions[1]; r2;) {
      CandidateRegion* next = r2->next;
      if (!KeepLoneRegion(r2)) RemoveRegion(1, r2);
      r2 = next;
    }
  }

  void UnlinkFrame(PointCandidate* k) {
    if (k->prevF)
      k->prevF->nextF = k->nextF;
    else
      frame = k->nextF;
    if (k->nextF) k->nextF->prevF = k->prevF;
  }

  void RemoveCandidate(PointCandidate* k) {
    for (int side = 0; side < 2; ++side) {
      CandidateRegion* r = k->r[side];
      if (k->prev[side])
        k->prev[side]->next[side] = k->next[side];
      else
        Head(r) = k->next[side];
      if (k->next[side]) k->next[side]->prev[side] = k->prev[side];
      if (r->mark) --r->mark;
      if (!Head(r)) RemoveRegion(side, r);
    }
    UnlinkFrame(k);
    ReleasePolygon(k->polygon, c.arena);
  }

  void DropCandidate(PointCandidate* k) {
    if (k->score == 0) return;
    k->score = 0;
    for (int side = 0; side < 2; ++side) {
      CandidateRegion* r = k->r[side];
      if (r->mark) --r->mark;
      if (r->mark != 0 || r->misses == kDead) continue;
      r->misses = kDead;
      for (ShadowRef* ref = r->refs; ref; ref = ref->next) {
        Shadow* s = ref->shadow;
        if (s->flags & kStrongFlag || s->useCount == 0) continue;
        if (--s->useCount == 1)
          for (auto* n = static_cast<SharingNode*>(s->sharing); n; n = n->next) ++n->region->uniqueCount;
      }
    }
  }

  void Rescore() {
    for (PointCandidate* k = frame; k; k = k->nextF) {
      if (!k->score) continue;
      int s = 1;
      for (CandidateRegion* r : k->r)
        if (r->mark == 1) s += r->uniqueCount;
      k->score = uint8_t(std::min(s, 255));
    }
  }

  // A crossing alone in either of its regions with a Track's prediction within a pitch of it.
  bool KeptEnd(const PointCandidate* k) const {
    if (!c.profile->keepTrackedRegionEnds) return false;
    const bool alone = (!k->prev[0] && !k->next[0]) || (!k->prev[1] && !k->next[1]);
    const StripPolygon* b = k->polygon;
    return alone && TrackInside(b->minX - p, b->minY - p, b->maxX + p, b->maxY + p);
  }

  void RegionEnds() {
    for (PointCandidate* k = frame; k;) {
      PointCandidate* next = k->nextF;
      if (k->area < uint32_t(p * p) && !KeptEnd(k)) {
        const StripPolygon* b = k->polygon;
        auto smaller = [&](int side) {
          return (k->prev[side] && k->area < k->prev[side]->area) ||
                 (k->next[side] && k->area < k->next[side]->area);
        };
        const bool end0 = !k->prev[0] || !k->next[0];
        const bool end1 = !k->prev[1] || !k->next[1];
        const StripPolygon* r1 = k->r[0]->polygon;
        const StripPolygon* r2 = k->r[1]->polygon;
        if (end0 && smaller(1)) {
          const int d = std::min(b->maxY - r1->minY, r1->maxY - b->minY);
          if (d < 4 * p && d < (r1->maxY - r1->minY) / 4) RemoveCandidate(k);
        } else if (!end0 && end1 && smaller(0)) {
          const int d = std::min(b->maxX - r2->minX, r2->maxX - b->minX);
          if (d < 4 * p && d < (r2->maxX - r2->minX) / 4) RemoveCandidate(k);
        }
      }
      k = next;
    }
  }

  void Overlaps() {
    for (PointCandidate* a = frame; a;) {
      PointCandidate* next = a->nextF;
      const StripPolygon* ab = a->polygon;
      for (PointCandidate* e = a->nextF; e; e = e->nextF) {
        const StripPolygon* eb = e->polygon;
        const int ox = std::min(ab->maxX, eb->maxX) - std::max(ab->minX, eb->minX);
        const int oy = std::min(ab->maxY, eb->maxY) - std::max(ab->minY, eb->minY);
        if (ox < 0 || oy < 0) continue;
        const bool shares = a->r[0] == e->r[0] || a->r[1] == e->r[1];
        const bool small = a->area < uint32_t(4 * p * p) && (a->area < e->area / 2 || shares);
        if (!small && !(ox > e->width / 2 && oy > e->height / 2)) continue;
        if (a->r[0] == e->r[0]) {
          scan_level::AddUniqueShadowRefs(e->r[1], a->r[1]->refs, c.arena);
        } else if (a->r[1] == e->r[1]) {
          scan_level::AddUniqueShadowRefs(e->r[0], a->r[0]->refs, c.arena);
        } else {
          scan_level::AddUniqueShadowRefs(e->r[0], a->r[0]->refs, c.arena);
          scan_level::AddUniqueShadowRefs(e->r[1], a->r[1]->refs, c.arena);
        }
        next = a->nextF;
        RemoveCandidate(a);
        break;
      }
      a = next;
    }
  }

  PointCandidate* Larger(PointCandidate* x, PointCandidate* y) const {
    if (!x) return y;
    if (!y) return x;
    return y->area > x->area ? y : x;
  }

  bool SizeFits(PointCandidate* k) {
    PointCandidate* n1 = Larger(k->prev[0], k->next[0]);
    PointCandidate* n2 = Larger(k->prev[1], k->next[1]);
    CandidateRegion* r1 = k->r[0];
    CandidateRegion* r2 = k->r[1];
    const uint32_t a2 = uint32_t(p * p);
    if (!n1 && !n2) return Own(r1) || Own(r2) || k->width + k->height >= c.loneSize;
    if (!n1) return Own(r1) || !(2 * k->area < n2->area && k->area < a2);
    if (!n2) return Own(r2) || !(2 * k->area < n1->area && k->area < a2);
    const uint32_t v = 2 * k->area;
    if (v < a2) return n1->area <= v && n2->area <= v;
    return n1->area <= v || n2->area <= v;
  }

  bool ShadowsFit(PointCandidate* k) {
    int i = 0;
    bool onlyStrong[2] = {true, true};
    for (int side = 0; side < 2; ++side) {
      for (const ShadowRef* ref = k->r[side]->refs; ref; ref = ref->next) {
        if (!(ref->shadow->flags & kStrongFlag)) {
          onlyStrong[side] = false;
          break;
        }
        if (ref->shadow->beamCount & ~kMark) ++i;
      }
    }
    for (int side = 0; side < 2; ++side) {
      if (!onlyStrong[side]) continue;
      CandidateRegion* other = k->r[1 - side];
      if (Own(other) < 3 || other->mark > 1) return false;
    }
    return i <= Own(k->r[0]) + Own(k->r[1]);
  }

  void ShapeChecks() {
    for (PointCandidate* k = frame; k;) {
      PointCandidate* next = k->nextF;
      if (!SizeFits(k) || !ShadowsFit(k)) {
        RemoveCandidate(k);
      } else {
        k->state = 0;
        k->score = 1;
        k->tracked = TrackInside(k->polygon) ? 1 : 0;
      }
      k = next;
    }
  }

  void LinkShadowRegions(CandidateRegion* list) {
    for (CandidateRegion* r = list; r; r = r->next) {
      Recount(r);
      for (ShadowRef* ref = r->refs; ref; ref = ref->next) {
        Shadow* s = ref->shadow;
        if (s->flags & kStrongFlag) continue;
        void* mem = c.arena->TakeScratch(ArenaKind::Node, sizeof(SharingNode));
        if (!mem) continue;
        s->sharing = new (mem) SharingNode{r, static_cast<SharingNode*>(s->sharing)};
      }
    }
  }

  // The live neighbour of e in its list on `side`: the nearest before it, or the larger of that
  // and the nearest after it, or the nearest after it.
  PointCandidate* Neighbour(PointCandidate* e, int side) const {
    PointCandidate* before = e->prev[side];
    while (before && !Live(before)) before = before->prev[side];
    PointCandidate* after = e->next[side];
    while (after && !Live(after)) after = after->next[side];
    if (before && after) return after->area > before->area ? after : before;
    return before ? before : after;
  }

  // n, the neighbour of e across, is a tracked palm that makes e a crossing of its lines.
  bool PalmAcross(const PointCandidate* e, const PointCandidate* n) const {
    return c.profile->dropPalmLineCrossings && n->tracked && n->area >= 3 * e->area;
  }

  // k, the pick beside e, is a tracked palm and n, e's neighbour across, a tracked finger: e is
  // the palm's column (or row) crossed with the finger's row (or column), as large as the palm's
  // lines make it.
  bool PalmLineCrossing(const PointCandidate* e, const PointCandidate* k, const PointCandidate* n) const {
    if (!c.profile->dropPickedPalmCrossings || !k->tracked || !n->tracked) return false;
    return PalmSizedBox(k->polygon, p) && k->area >= 2 * e->area;
  }

  // side 0: e is a neighbour in c's group-1 list, so its own neighbour is taken in its group-2
  // list; side 1 the other way.
  bool NeighbourKept(PointCandidate* e, PointCandidate* k, int side) const {
    const PointCandidate* n = Neighbour(e, 1 - side);
    const uint32_t big = uint32_t(4 * p * p);
    if (!e->tracked) {
      if (!n) return e->area >= big || k->area <= 2 * e->area;
      if (e->score < k->score) {
        if (k->area <= e->area) return n->area <= e->area || (k->area <= e->area / 2 && !PalmAcross(e, n));
        return n->area <= e->area && !PalmLineCrossing(e, k, n);
      }
      return k->area <= e->area || n->area <= e->area;
    }
    if (!n) return e->area >= big || k->area <= 4 * e->area;
    if (e->score < k->score) return n->area <= e->area || k->area <= e->area;
    return k->area <= 2 * e->area || n->area <= 2 * e->area;
  }

  // A candidate clear of every other live one by more than a pitch, in regions that every line
  // of their group crossed with Shadows of more than one line and that hold three Shadows of
  // their own or solid ones (not the odd Shadow of noisy light): a false crossing so far from
  // the touches that made it lies off their Shadows on the slanted lines, which left a crossing
  // here only because their beams are blocked here too. Fingers in a square or a grid (each
  // region holding several candidates, none with a Shadow of its own) are such.
  bool StandsApart(const PointCandidate* e) const {
    for (const CandidateRegion* r : e->r) {
      if (r->misses != 0 || !r->refs || !r->refs->next || r->uniqueCount + r->weakCount < 3) return false;
    }
    const StripPolygon* b = e->polygon;
    for (const PointCandidate* k = frame; k; k = k->nextF) {
      if (k == e || !Live(k)) continue;
      const StripPolygon* q = k->polygon;
      const int gx = std::max({0, q->minX - b->maxX, b->minX - q->maxX});
      const int gy = std::max({0, q->minY - b->maxY, b->minY - q->maxY});
      if (gx + gy <= p) return false;
    }
    return true;
  }

  // The line of group g that holds Shadow s.
  const ScanLine* LineOf(int g, const Shadow* s) const {
    for (const ScanLine* l = c.shadowLines[g]; l; l = l->shadowNext)
      if (l->lastShadow && s >= l->firstShadow && s <= l->lastShadow) return l;
    return nullptr;
  }

  // How far the box centre of k lies inside Shadow s of line l (group g) from its start
  // boundary, in edge units across the line; *width: the Shadow's width at that place.
  static int InShadow(int g, const ScanLine& l, const Shadow* s, const PointCandidate* k, int* width) {
    const StripPolygon* b = k->polygon;
    const int along = g ? (b->minY + b->maxY) / 2 : (b->minX + b->maxX) / 2;
    const int across = g ? (b->minX + b->maxX) / 2 : (b->minY + b->maxY) / 2;
    // Edge 1 holds corner A1, edge 2 corner A0; their across coordinates are fixed per line.
    const int e1 = g ? l.stripRecord[BeamStrip::kA1x] : l.stripRecord[BeamStrip::kA1y];
    const int e2 = g ? l.stripRecord[BeamStrip::kA0x] : l.stripRecord[BeamStrip::kA0y];
    const int span = e2 - e1;
    auto at = [&](int v1, int v2) { return span ? v1 + (v2 - v1) * (across - e1) / span : v1; };
    const int start = at(s->startA, s->startB);
    *width = at(s->endA, s->endB) - start;
    return along - start;
  }

  // True when a Shadow of e's own beams has two pitches, each within reach of e, that no other
  // live candidate reaches (reach: a pitch and a half from a box centre, the shadow of one
  // finger, or half a palm's box): nothing else blocks those beams. An open line end counts its beams only.
  bool Unexplained(const PointCandidate* e) const {
    const int reach = 3 * p / 2;
    for (int g = 0; g < 2; ++g) {
      for (const ShadowRef* ref = e->r[g]->refs; ref; ref = ref->next) {
        const Shadow* s = ref->shadow;
        if (!s->firstBeam || !(s->beamCount & ~kMark)) continue;
        const ScanLine* l = LineOf(g, s);
        if (!l) continue;
        int width = 0;
        const int at = InShadow(g, *l, s, e, &width);
        // The shadow's pitches (their middles across it) that no other live candidate reaches.
        const int cells = std::min(32, std::max(1, width / p));
        auto mid = [&](int i) { return width * (2 * i + 1) / (2 * cells); };
        uint32_t open = cells >= 32 ? ~0u : (1u << cells) - 1;
        for (const PointCandidate* k = frame; k && open; k = k->nextF) {
          if (k == e || !Live(k)) continue;
          int w = 0;
          const int o = InShadow(g, *l, s, k, &w);
          // A palm (a box over three pitches both ways) reaches across its whole box.
          const StripPolygon* b = k->polygon;
          const bool palm = PalmSizedBox(b, p);
          const int its = palm ? std::max(reach, (g ? b->maxY - b->minY : b->maxX - b->minX) / 2) : reach;
          for (int i = 0; i < cells; ++i)
            if (std::abs(mid(i) - o) <= its) open &= ~(1u << i);
        }
        int own = 0;
        for (int i = 0; i < cells; ++i)
          if ((open >> i & 1) && std::abs(mid(i) - at) <= reach) ++own;
        if (own >= 2) return true;
      }
    }
    return false;
  }

  void Select(bool second) {
    const uint8_t from = second ? 0xFF : 0, to = second ? 0xFE : 0xFF;
    for (;;) {
      PointCandidate* pick = nullptr;
      for (PointCandidate* k = frame; k; k = k->nextF) {
        const bool open = second ? (k->score != 0 && k->state == from) : (k->state < k->score);
        if (!open) continue;
        if (!pick || k->score > pick->score || (k->score == pick->score && k->tracked > pick->tracked))
          pick = k;
      }
      if (!pick) return;
      pick->state = to;
      for (int side = 0; side < 2; ++side) {
        for (int dir = 0; dir < 2; ++dir) {
          for (PointCandidate* e = dir ? pick->next[side] : pick->prev[side]; e;
               e = dir ? e->next[side] : e->prev[side]) {
            const bool weak = e->score == 1 && (!e->tracked || (second && e->area < uint32_t(p * p)));
            if (!weak || NeighbourKept(e, pick, side) || StandsApart(e)) continue;
            if (c.profile->keepUnexplainedCandidates && Unexplained(e)) continue;
            DropCandidate(e);
            Rescore();
          }
        }
      }
    }
  }

  void FinalDrops() {
    const uint32_t a2 = uint32_t(p * p), big = uint32_t(4 * p * p);
    const int reach = 10 * p;
    for (PointCandidate* k = frame; k; k = k->nextF) {
      if (k->score == 1) {
        if (c.profile->keepUnexplainedCandidates && Unexplained(k)) continue;
        if ((!k->tracked || k->area < a2) && k->area < big && !StandsApart(k)) {
          DropCandidate(k);
          Rescore();
          continue;
        }
        const StripPolygon* b = k->polygon;
        bool sides[4] = {};
        for (PointCandidate* e = frame; e; e = e->nextF) {
          if (e == k || !Live(e) || e->area <= k->area) continue;
          const StripPolygon* q = e->polygon;
          const bool yApart = q->maxY < b->minY || b->maxY < q->minY;
          const bool xOverlap = !(q->maxX < b->minX || b->maxX < q->minX);
          if (yApart && xOverlap) {
            if (q->maxY < b->minY && b->minY - q->maxY < reach) sides[0] = true;
            if (b->maxY < q->minY && q->minY - b->maxY < reach) sides[1] = true;
          } else if (!yApart) {
            if (q->maxX < b->minX && b->minX - q->maxX < reach) sides[2] = true;
            if (b->maxX < q->minX && q->minX - b->maxX < reach) sides[3] = true;
          }
        }
        if (sides[0] + sides[1] + sides[2] + sides[3] >= 3) {
          DropCandidate(k);
          Rescore();
        }
      } else if (k->score == 2) {
        const bool narrowW = k->width < c.minPieceWidth, narrowH = k->height < c.minPieceWidth;
        if (k->tracked ? (narrowW && narrowH) : (narrowW || narrowH)) {
          DropCandidate(k);
          Rescore();
        }
      }
    }
  }

  void Crowds() {
    const int m = c.crowdDistance;
    for (PointCandidate* k = frame; k; k = k->nextF) {
      if (k->score != 1 || k->area >= uint32_t(p * p)) continue;
      const StripPolygon* b = k->polygon;
      int near = 0;
      for (PointCandidate* e = frame; e; e = e->nextF) {
        if (e == k || e->area <= k->area) continue;
        const StripPolygon* q = e->polygon;
        if (q->maxX > b->minX - m && q->minX < b->maxX + m && q->maxY > b->minY - m &&
            q->minY < b->maxY + m && ++near == 3) {
          DropCandidate(k);
          Rescore();
          break;
        }
      }
    }
  }

  TouchPointRecord* PointRecord(const StripPolygon* box, int16_t w, int16_t h, uint32_t area) {
    void* mem = c.arena->TakeScratch(ArenaKind::Header, sizeof(TouchPointRecord));
    if (!mem) return nullptr;
    return new (mem) TouchPointRecord{int16_t((box->minX + box->maxX) / 2),
                                      int16_t((box->minY + box->maxY) / 2), w, h, area};
  }

  void Push(CandidateRegion* entry) {
    entry->next = c.candidates;
    c.candidates = entry;
  }

  // Frees a region that lost every candidate: its shadows were given up when it died.
  void FreeDead(CandidateRegion* r) {
    if (r->polygon) ReleasePolygon(r->polygon, c.arena);
    for (ShadowRef* ref = r->refs; ref;) {
      ShadowRef* next = ref->next;
      c.arena->GiveBack(ArenaKind::Node, ref);
      ref = next;
    }
    c.arena->GiveBack(ArenaKind::Record, r);
  }

  // A region no candidate holds becomes a point of one axis group when its shadows are many.
  bool SingleAxis(CandidateRegion* r, uint8_t kindBit) {
    if (r->uniqueCount < 3 || r->weakCount < 3 || r->uniqueCount + r->weakCount < 8) {
      FreeRegion(r, c.arena);
      return true;
    }
    if (c.profile->clipLoneRegion) {
      // The sibling's form: cut by the nearest shadow of the other group, or many own shadows.
      if (StripPolygon* cut = c.profile->clipLoneRegion(c, kindBit == 0x40 ? 1 : 0, r->polygon)) {
        ReleasePolygon(r->polygon, c.arena);
        r->polygon = cut;
      } else if (r->uniqueCount < 5) {
        FreeRegion(r, c.arena);
        return true;
      }
    }
    const StripPolygon* b = r->polygon;
    TouchPointRecord* pt =
        PointRecord(b, int16_t(b->maxX - b->minX), int16_t(b->maxY - b->minY), PolygonArea(b));
    if (!pt) {
      FreeRegion(r, c.arena);
      return false;
    }
    r->misses = uint8_t(r->misses | kindBit);
    for (ShadowRef* ref = r->refs; ref;) {
      ShadowRef* next = ref->next;
      c.arena->GiveBack(ArenaKind::Node, ref);
      ref = next;
    }
    r->refs = nullptr;
    r->link = nullptr;
    r->estimate = reinterpret_cast<scan_level::PointEstimate*>(pt);
    Push(r);
    return true;
  }

  void Output() {
    // Group 2 first: its lead bytes are added into the pairs of group 1.
    for (CandidateRegion* r = c.regions[1]; r;) {
      CandidateRegion* next = r->next;
      if (r->misses == kDead) {
        FreeDead(r);
      } else if (r->mark) {
        if (r->mark > 1) r->uniqueCount = 0;
      } else if (!SingleAxis(r, 0x40)) {
        return;
      }
      r = next;
    }
    for (CandidateRegion* r1 = c.regions[0]; r1;) {
      CandidateRegion* next = r1->next;
      if (r1->misses == kDead) {
        FreeDead(r1);
      } else if (!r1->mark) {
        if (!SingleAxis(r1, 0x80)) return;
      } else {
        if (r1->mark > 1) r1->uniqueCount = 0;
        PointCandidate* last = nullptr;
        for (PointCandidate* k = Head(r1); k; k = k->next[0])
          if (Live(k)) last = k;
        for (PointCandidate* k = Head(r1); k; k = k->next[0]) {
          if (!Live(k)) continue;
          TouchPointRecord* pt = PointRecord(k->polygon, k->width, k->height, k->area);
          CandidateRegion* entry = r1;
          if (k != last) {
            void* mem = pt ? c.arena->TakeScratch(ArenaKind::Record, sizeof(CandidateRegion)) : nullptr;
            if (!mem) return;
            entry = new (mem) CandidateRegion{};
          } else if (!pt) {
            return;
          }
          const uint32_t lead = scan_level::LeadWord(r1) + scan_level::LeadWord(k->r[1]);
          if (entry == r1) {
            if (r1->polygon) ReleasePolygon(r1->polygon, c.arena);
            for (ShadowRef* ref = r1->refs; ref;) {
              ShadowRef* n = ref->next;
              c.arena->GiveBack(ArenaKind::Node, ref);
              ref = n;
            }
          }
          scan_level::SetLeadWord(entry, lead & 0x00FFFFFFu);
          entry->polygon = k->polygon;
          k->polygon = nullptr;
          entry->estimate = reinterpret_cast<scan_level::PointEstimate*>(pt);
          entry->refs = nullptr;
          entry->link = nullptr;
          Push(entry);
        }
      }
      r1 = next;
    }
  }
};

}  // namespace

void IdRingBase::ResolvePoints() {
  candidates = nullptr;
  if (profile->holdCandidates && profile->holdCandidates(*this)) return;
  Resolver s(*this);
  for (int g = 0; g < 2; ++g)
    for (CandidateRegion* r = regions[g]; r; r = r->next) {
      r->mark = 0;
      r->link = nullptr;
    }
  s.Pairs();
  for (int g = 0; g < 2; ++g) {
    for (CandidateRegion* r = regions[g]; r;) {
      CandidateRegion* next = r->next;
      if (!r->mark && r->uniqueCount == 0) {
        Recount(r);
        if (r->uniqueCount == 0) RemoveRegion(regions[g], r);
      }
      r = next;
    }
  }
  s.RegionEnds();
  s.Overlaps();
  s.ShapeChecks();
  s.LinkShadowRegions(regions[0]);
  s.LinkShadowRegions(regions[1]);
  s.Rescore();
  s.Select(false);
  s.Select(true);
  s.FinalDrops();
  s.Crowds();
  s.Output();
  HoldShadowBeams();
}

void IdRingBase::HoldShadowBeams() {
  auto statusOf = [&](const uint8_t* e) -> uint32_t& { return beamStatus[LoadU16(e) & 0x3FFF].status; };
  // A touch darkens at least one beam of its shadow to half the light of an open beam beside
  // it, or less. Beams that are blocked only because their references were left high (by
  // frames of random levels, say) read as bright as their neighbours under steady light;
  // held, they would stay blocked, and the touch they make down, for ever.
  auto dark = [&](const uint8_t* lo, const uint8_t* hi) {
    uint32_t darkest = UINT32_MAX, brightest = 0;
    bool open = false;
    for (const uint8_t* e = lo; e <= hi; e += 2) {
      const uint32_t st = statusOf(e);
      const uint32_t level = st & beam5::kLevelMask;
      if (st >= beam5::kBlocked) {
        darkest = std::min(darkest, level);
      } else {
        open = true;
        brightest = std::max(brightest, level);
      }
    }
    return !open || darkest == UINT32_MAX || 2 * darkest <= brightest;
  };
  auto hold = [&](const uint8_t* lo, const uint8_t* hi) {
    if (lo > hi || (profile->holdDarkShadowsOnly && !dark(lo, hi))) return;
    for (const uint8_t* e = lo; e <= hi; e += 2) {
      uint32_t& st = statusOf(e);
      st = (st | beam5::kHeld) & ~beam5::kCounterMask;
    }
  };
  for (int g = 0; g < 2; ++g) {
    for (ScanLine* l = shadowLines[g]; l; l = l->shadowNext) {
      if (!l->beams || l->lastBeam < l->beams) continue;
      const ptrdiff_t entries = (l->lastBeam - l->beams) / 2 + 1;
      for (int i = 0; i < l->shadowCount; ++i) {
        const Shadow* s = l->ShadowAt(i);
        if (!s->useCount) continue;
        // The beams held: a line-end shadow's three beams at that end; else the shadow's
        // own beams and up to three beside them on each side.
        if (!s->firstBeam) {
          if (s->flags <= 0x80)
            hold(l->beams, l->beams + 2 * (std::min<ptrdiff_t>(3, entries) - 1));
          else
            hold(l->lastBeam - 2 * (std::min<ptrdiff_t>(3, entries) - 1), l->lastBeam);
          continue;
        }
        const ptrdiff_t first = (s->firstBeam - l->beams) / 2;
        if (first < 0) continue;
        const ptrdiff_t n = s->beamCount & ~kMark;
        const ptrdiff_t lo = std::max<ptrdiff_t>(0, first - 3);
        const ptrdiff_t hi = std::min<ptrdiff_t>(entries - 1, first + n - 1 + 3);
        hold(l->beams + 2 * lo, l->beams + 2 * hi);
      }
    }
  }
}

}  // namespace nuvix::id_ring
