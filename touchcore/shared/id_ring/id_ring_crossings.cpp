// Crossings of the candidate regions: per axis group, the regions where the shadows of its
// first two lines with shadows cross, cut by the shadows of a third (id_ring_refinement.cpp cuts
// them by the further lines, id_ring_pruning.cpp prunes them by their own shadows).
// Group 0 holds the x-ordered lines (angle classes 0..3), group 1 the y-ordered ones; the
// group-1 forms are the group-0 ones with x and y exchanged.
#include <new>

#include "touchcore/geometry/strip_flat.h"
#include "touchcore/shared/id_ring/id_ring_low_order.h"
#include "touchcore/shared/id_ring/id_ring_regions.h"
#include "touchcore/shared/id_ring/id_ring_strip_edges.h"

namespace nuvix::id_ring {

namespace {

constexpr uint8_t kOpenStart = 0x40;
constexpr uint8_t kOpenEnd = 0x80;
constexpr uint16_t kMark = 0x8000;

uint16_t Beams(const Shadow* s) { return uint16_t(s->beamCount & ~kMark); }

// The polygons of one line's strips, made on first use, for their crossings with the strips of
// another line: a strip crossed by several is built once. Each crossing is worked out on a flat
// polygon and takes records only when its box lies in the area. The arena's routines answer
// where the flat ones cannot (too many vertices, no room for the polygons).
class StripPolygons {
 public:
  StripPolygons(const IdRingBase& c, int g, const ScanLine& line) : c_(c), g_(g), line_(line) {
    entries_ = static_cast<Entry*>(c.arena->CutLow(line.shadowCount * sizeof(Entry)));
    if (entries_)
      for (int i = 0; i < line.shadowCount; ++i) entries_[i].made = false;
  }

  // ClipStripByStrip(s, strip of shadow i) when the polygon's box lies in the area, else null.
  StripPolygon* CrossingInArea(const BeamStrip& s, int i) {
    if (!entries_) return ArenaCrossing(s, i);
    Entry& e = entries_[i];
    if (!e.made) {
      BeamStrip t{};
      c_.FillStrip(g_, t, line_.ShadowAt(i), line_);
      e.result = FlatStripPolygon(&t, &e.polygon);
      e.made = true;
    }
    if (e.result == FlatResult::kNone) return nullptr;
    FlatPolygon out;
    const FlatResult r =
        e.result == FlatResult::kPolygon ? FlatClipStripPolygon(&s, e.polygon, &out) : e.result;
    if (r == FlatResult::kNone) return nullptr;
    if (r == FlatResult::kTooMany) return ArenaCrossing(s, i);
    const StripPolygon box = FlatBox(out);
    return c_.BoxInArea(&box) ? PolygonFromFlat(out, c_.arena) : nullptr;
  }

 private:
  struct Entry {
    FlatPolygon polygon;
    FlatResult result;
    bool made;
  };

  StripPolygon* ArenaCrossing(const BeamStrip& s, int i) const {
    BeamStrip t{};
    c_.FillStrip(g_, t, line_.ShadowAt(i), line_);
    StripPolygon* p = ClipStripByStrip(&s, &t, c_.geometry);
    if (p && !c_.BoxInArea(p)) {
      ReleasePolygon(p, c_.arena);
      return nullptr;
    }
    return p;
  }

  const IdRingBase& c_;
  int g_;
  const ScanLine& line_;
  Entry* entries_ = nullptr;
};

}  // namespace

CandidateRegion* IdRingBase::CrossLines(int g, ScanLine& A, ScanLine& B) {
  if (!A.lastShadow || !B.lastShadow) return nullptr;
  CandidateRegion* out = nullptr;
  const int na = A.shadowCount, nb = B.shadowCount;
  int cursor = 0;
  BeamStrip sb{};
  // The regions in the order they are made (their mark tells a backward scan's), put in
  // their places once all are made, so the ordering takes no room while regions are made.
  CandidateRegion* made = nullptr;
  CandidateRegion** madeTail = &made;
  // A's strip polygons, each built once for the strips of B that cross it.
  uint8_t* const lowSaved = arena->lowNext;
  StripPolygons polygons(*this, g, A);
  for (int j = 0; j < nb && !regionWork.Over(); ++j) {
    Shadow* b = B.ShadowAt(j);
    FillStrip(g, sb, b, B);
    auto test = [&](int i, bool backward) {
      Shadow* a = A.ShadowAt(i);
      StripPolygon* p = polygons.CrossingInArea(sb, i);
      if (!p) return;
      CandidateRegion* r = NewCandidateRegion(a, b, arena);
      if (!r) {
        ReleasePolygon(p, arena);
        return;
      }
      r->polygon = p;
      r->area = kAreaUnknown;
      r->mark = backward ? 1 : 0;
      *madeTail = r;
      madeTail = &r->next;
    };
    for (int i = cursor - 1; i >= 0; --i) {
      Shadow* a = A.ShadowAt(i);
      if ((a->endA <= b->startA && a->endB <= b->startB) || regionWork.Spend()) break;
      if (a->startA >= b->endA && a->startB >= b->endB) continue;
      test(i, true);
    }
    for (int i = cursor; i < na && !regionWork.Spend(); ++i) {
      Shadow* a = A.ShadowAt(i);
      if (b->endA <= a->startA && b->endB <= a->startB) {
        cursor = i;
        break;
      }
      if (b->startA >= a->endA && b->startB >= a->endB) continue;
      test(i, false);
    }
  }
  *madeTail = nullptr;
  arena->lowNext = lowSaved;
  {
    LowOrderedList ordered(g, out, arena, regionWork);
    for (CandidateRegion* r = made; r;) {
      CandidateRegion* next = r->next;
      const bool backward = r->mark != 0;
      r->mark = 0;
      ordered.Insert(r, backward);
      r = next;
    }
  }
  return out;
}

CandidateRegion* IdRingBase::CrossThreeLines(int g, ScanLine& A, ScanLine& B, ScanLine& C) {
  CandidateRegion* R = CrossLines(g, A, B);
  if (!C.lastShadow) return R;
  uint8_t* const lowSaved = arena->lowNext;
  int cursors[2] = {0, 0};  // into B's and A's shadows
  ScanLine* others[2] = {&B, &A};
  StripPolygons polygons[2] = {{*this, g, B}, {*this, g, A}};
  CandidateRegion* side = nullptr;
  const int base = g ? 1 : 0;
  BeamStrip sc{};
  for (int j = 0; j < C.shadowCount && !regionWork.Over(); ++j) {
    Shadow* c = C.ShadowAt(j);
    FillStrip(g, sc, c, C);
    auto markShadows = [](CandidateRegion* r) {
      for (ShadowRef* ref = r->refs; ref; ref = ref->next) ref->shadow->beamCount |= kMark;
    };
    for (CandidateRegion* r = R; r && !regionWork.Spend(); r = r->next) {
      const StripPolygon* rp = r->polygon;
      StripPolygon* piece = nullptr;
      if (!(c->flags & (kOpenStart | kOpenEnd))) {
        if (SideOf(g, rp, sc) == kSideInStrip) {
          markShadows(r);
          piece = ClipPolygonToStrip(&sc, rp, geometry);
        }
      } else if (c->flags & kOpenStart) {
        // The box's low corner toward the bar where edge B lies farthest along must lie
        // inside edge B.
        const int u = Lo(g, rp);
        const int v =
            FartherEnd(sc, BeamStrip::kB0x, BeamStrip::kB1x, base) ? AcrossHi(g, rp) : AcrossLo(g, rp);
        if (Lo(g, rp) < sc[BeamStrip::kExtentHigh] && InsideEdgeB(sc, g ? v : u, g ? u : v)) {
          markShadows(r);
          piece = ClipByEdgeB(sc, rp, geometry);
        }
      } else {
        // The box's high corner toward the bar where edge A lies least far along.
        const int u = Hi(g, rp);
        const int v =
            FartherEnd(sc, BeamStrip::kA1x, BeamStrip::kA0x, base) ? AcrossLo(g, rp) : AcrossHi(g, rp);
        if (sc[BeamStrip::kExtentLow] < Hi(g, rp) && InsideEdgeA(sc, g ? v : u, g ? u : v)) {
          markShadows(r);
          piece = ClipByEdgeA(sc, rp, geometry);
        }
      }
      if (!piece) continue;
      if (Hi(g, piece) - Lo(g, piece) < minPieceWidth)
        ReleasePolygon(piece, arena);
      else
        AddRegionPiece(g, r, piece, c);
    }

    for (int k = 0; k < 2; ++k) {
      ScanLine& X = *others[k];
      int& cursor = cursors[k];
      auto test = [&](Shadow* x) {
        if (x->beamCount & kMark) {
          x->beamCount &= ~kMark;
          return;
        }
        if (!Beams(c) && !Beams(x)) return;
        StripPolygon* p = polygons[k].CrossingInArea(sc, int(x - X.firstShadow));
        if (!p) return;
        CandidateRegion* r = NewCandidateRegion(x, c, arena);
        if (!r) {
          ReleasePolygon(p, arena);
          return;
        }
        r->misses = 1;
        r->polygon = p;
        r->area = kAreaUnknown;
        r->next = side;
        side = r;
      };
      for (int i = cursor - 1; i >= 0 && !regionWork.Spend(); --i) {
        Shadow* x = X.ShadowAt(i);
        if (x->endA <= c->startA && x->endB <= c->startB) {
          for (int m = i; m >= 0; --m) X.ShadowAt(m)->beamCount &= ~kMark;
          break;
        }
        if (x->startA >= c->endA && x->startB >= c->endB) {
          x->beamCount &= ~kMark;
          continue;
        }
        test(x);
      }
      for (int i = cursor; i < X.shadowCount && !regionWork.Spend(); ++i) {
        Shadow* x = X.ShadowAt(i);
        if (c->endA <= x->startA && c->endB <= x->startB) {
          cursor = i;
          for (int m = i; m < X.shadowCount; ++m) X.ShadowAt(m)->beamCount &= ~kMark;
          break;
        }
        if (c->startA >= x->endA && c->startB >= x->endB) {
          x->beamCount &= ~kMark;
          continue;
        }
        test(x);
      }
    }
  }
  SplitRegions(R);
  {
    LowOrderedList ordered(g, R, arena, regionWork);
    while (side && !regionWork.Over()) {
      CandidateRegion* r = side;
      side = side->next;
      ordered.Insert(r, false);
    }
  }
  arena->lowNext = lowSaved;
  return R;
}

}  // namespace nuvix::id_ring
