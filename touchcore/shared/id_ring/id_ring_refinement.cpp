// Refinement of the candidate regions: each region cut by the strips of the group's further
// lines into pieces, split into one region a piece, and pruned after each line.
#include <new>

#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/shared/id_ring/id_ring_regions.h"
#include "touchcore/shared/id_ring/id_ring_strip_edges.h"

namespace nuvix::id_ring {

namespace {

constexpr uint8_t kStrongFlag = 0x10;
// Both open bits lie above the strong bit, so flags < kOpenStart tests that neither is set: 0x10
// passes, while 0x50 and 0x80 do not.
constexpr uint8_t kOpenStart = 0x40;
constexpr uint8_t kOpenEnd = 0x80;

}  // namespace

// Takes ownership of the piece: it is either queued on r->link for SplitRegions or released here.
// The region's own polygon must still be in place, as the piece is measured against it.
void IdRingBase::AddRegionPiece(int g, CandidateRegion* r, StripPolygon* piece, Shadow* s) {
  const StripPolygon* rp = r->polygon;
  uint32_t area = kAreaUnknown;
  bool keep = BoxInArea(piece);
  // A piece whose low and high ends both differ from the region's is kept without measuring, its
  // area left unknown. One still sharing an end needs pieceArea or a quarter of the region: of
  // 100, a piece of 25 passes (4 * 25) and one of 24 needs pieceArea.
  if (keep && !(AcrossLo(g, piece) != AcrossLo(g, rp) && AcrossHi(g, piece) != AcrossHi(g, rp))) {
    area = PolygonArea(piece);
    keep = area >= pieceArea || RegionArea(r) <= 4 * area;
  }
  void* mem = keep ? arena->CutLow(sizeof(RegionPiece)) : nullptr;
  if (!mem) {
    ReleasePolygon(piece, arena);
    return;
  }
  auto* rec = new (mem) RegionPiece{area, piece, s, nullptr};
  // Counted now, so that by the time of the split a count of 1 means this piece is the shadow's
  // only use.
  ++s->useCount;
  auto* head = static_cast<RegionPiece*>(r->link);
  if (!head) {
    r->link = rec;
  } else {
    // Later pieces go in behind the head, so A, B, C are queued as A, C, B. SplitRegions gives the
    // last one, B, to the region itself and makes new regions for A and C.
    rec->next = head->next;
    head->next = rec;
  }
}

// Consumes the queued pieces and clears each link. A region without pieces keeps its polygon and
// gains a miss; the head of the list never changes.
CandidateRegion* IdRingBase::SplitRegions(CandidateRegion* list) {
  for (CandidateRegion* r = list; r;) {
    auto* pieces = static_cast<RegionPiece*>(r->link);
    if (!pieces) {
      ++r->misses;
      r = r->next;
      continue;
    }
    if (profile->keepOpenStrongPiece && !pieces->next && pieces->shadow->flags >= kOpenStart &&
        (pieces->shadow->flags & kStrongFlag)) {
      // An open strong shadow says nothing of the region's extent: it keeps its polygon and
      // counts (the shadow keeps the use it got for the piece).
      ReleasePolygon(pieces->polygon, arena);
      r->link = nullptr;
      r = r->next;
      continue;
    }
    ReleasePolygon(r->polygon, arena);
    r->polygon = nullptr;
    r->link = nullptr;
    CandidateRegion* after = r;
    RegionPiece* p = pieces;
    if (!p->next) {
      if (p->shadow->useCount == 1 && !(p->shadow->flags & kStrongFlag)) ++r->uniqueCount;
    } else {
      // The old shadows get a further use from each region split off, so they stop being own
      // shadows of any one region.
      r->uniqueCount = 0;
      r->mark = 0;
      bool full = false;
      for (; p->next; p = p->next) {
        if (full) {
          ReleasePolygon(p->polygon, arena);
          continue;
        }
        void* mem = arena->TakeScratch(ArenaKind::Record, sizeof(CandidateRegion));
        if (!mem) {
          // Later pieces are released too, except the last, which reuses r and needs no new
          // record.
          full = true;
          ReleasePolygon(p->polygon, arena);
          continue;
        }
        auto* n = new (mem) CandidateRegion{};
        // Copied before r counts its own last piece below, so each new region adds only its own
        // piece's shadow to the inherited counts.
        n->misses = r->misses;
        n->weakCount = r->weakCount;
        n->uniqueCount = r->uniqueCount;
        n->mark = r->mark;
        n->polygon = p->polygon;
        n->area = p->area;
        bool ok = TakeOverPieceUse(n, p->shadow, arena);
        if (ok) {
          if (p->shadow->useCount == 1 && !(p->shadow->flags & kStrongFlag)) ++n->uniqueCount;
          if (p->shadow->flags < kOpenStart) ++n->weakCount;
        }
        // The region's own shadows follow the piece's, in the region's order.
        ShadowRef** tail = &n->refs;
        while (*tail) tail = &(*tail)->next;
        for (const ShadowRef* ref = r->refs; ref && ok; ref = ref->next) {
          void* node = arena->TakeScratch(ArenaKind::Node, sizeof(ShadowRef));
          if (!node) {
            ok = false;
            break;
          }
          *tail = new (node) ShadowRef{ref->shadow, nullptr};
          ++ref->shadow->useCount;
          tail = &(*tail)->next;
        }
        if (!ok) full = true;
        n->next = after->next;
        after->next = n;
        after = n;
      }
    }
    if (p->shadow->flags < kOpenStart) ++r->weakCount;
    r->polygon = p->polygon;
    r->area = p->area;
    TakeOverPieceUse(r, p->shadow, arena);
    // Steps over the regions just inserted: they have no pieces and would be charged a miss.
    r = after->next;
  }
  return list;
}

CandidateRegion* IdRingBase::RefineRegions(int g, ScanLine* L) {
  CandidateRegion* list = regions[g];
  if (!L) return PruneRegions(list);
  BeamStrip s{};
  for (; L; L = L->shadowNext) {
    uint8_t* const lowSaved = arena->lowNext;
    if (L->lastShadow) {
      // Each region walks the line's strips from the cursor: fill them once (or, without room
      // for them, at every use).
      auto* strips = static_cast<BeamStrip*>(arena->CutLow(L->shadowCount * sizeof(BeamStrip)));
      if (strips)
        for (int i = 0; i < L->shadowCount; ++i) FillStrip(g, strips[i], L->ShadowAt(i), *L);
      // Without the array, each call overwrites s, so a returned strip is valid only until the
      // next call.
      auto stripOf = [&](int i) -> const BeamStrip& {
        if (strips) return strips[i];
        FillStrip(g, s, L->ShadowAt(i), *L);
        return s;
      };
      // Index where the previous region's downward walk stopped. If that was 2 of 0 to 5, the next
      // region tries 3, 4, 5 upward until kSideBeyondA, then 2, 1, 0 downward until kSideBeyondB.
      int cursor = L->shadowCount - 1;
      for (CandidateRegion* r = list; r && !regionWork.Over(); r = r->next) {
        auto cut = [&](StripPolygon* piece, Shadow* sh) {
          if (piece) AddRegionPiece(g, r, piece, sh);
        };
        for (int i = cursor + 1; i < L->shadowCount && !regionWork.Spend(); ++i) {
          Shadow* sh = L->ShadowAt(i);
          const BeamStrip& w = stripOf(i);
          if (!(sh->flags & (kOpenStart | kOpenEnd))) {
            const uint8_t k = SideOf(g, r->polygon, w);
            if (k == kSideBeyondA) break;
            if (k == kSideInStrip) cut(ClipPolygonToStrip(&w, r->polygon, geometry), sh);
          } else {
            const uint8_t k = SideOfEdgeA(g, r->polygon, w);
            if (k == kSideBeyondA) break;
            if (k == kSideInStrip) cut(ClipByEdgeA(w, r->polygon, geometry), sh);
          }
        }
        int i = cursor;
        for (; i >= 0 && !regionWork.Spend(); --i) {
          Shadow* sh = L->ShadowAt(i);
          const BeamStrip& w = stripOf(i);
          if (!(sh->flags & (kOpenStart | kOpenEnd))) {
            const uint8_t k = SideOf(g, r->polygon, w);
            if (k == kSideBeyondB) break;
            if (k == kSideInStrip) cut(ClipPolygonToStrip(&w, r->polygon, geometry), sh);
          } else if (sh->flags & kOpenStart) {
            const uint8_t k = SideOfEdgeB(g, r->polygon, w);
            if (k == kSideBeyondB) break;
            if (k == kSideInStrip) cut(ClipByEdgeB(w, r->polygon, geometry), sh);
          } else if (SideOfEdgeA(g, r->polygon, w) == kSideInStrip) {
            cut(ClipByEdgeA(w, r->polygon, geometry), sh);
          }
        }
        if (i >= 0) cursor = i;
      }
    }
    // Must run before lowNext is restored, as the piece records lie in that low memory. A line
    // without shadows still comes here, giving every region a miss.
    SplitRegions(list);
    list = PruneRegions(list);
    arena->lowNext = lowSaved;
  }
  return list;
}

}  // namespace nuvix::id_ring
