// Candidate regions of the identifier-ring cores: per axis group, the crossings of the
// shadows of its first two or three lines with shadows, cut by the further lines and pruned by
// their own shadows.
// Group 0 holds the x-ordered lines (angle classes 0..3), group 1 the y-ordered ones; the
// group-1 forms are the group-0 ones with x and y exchanged.
#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "touchcore/geometry/strip_flat.h"
#include "touchcore/shared/id_ring/id_ring_base.h"
#include "touchcore/shared/id_ring/id_ring_regions.h"

namespace nuvix::id_ring {

namespace {

constexpr uint8_t kStrongFlag = 0x10;
constexpr uint8_t kOpenStart = 0x40;
constexpr uint8_t kOpenEnd = 0x80;
constexpr uint16_t kMark = 0x8000;

uint16_t Beams(const Shadow* s) { return uint16_t(s->beamCount & ~kMark); }

int64_t Cross(int ox, int oy, int dx, int dy, int px, int py) {
  return int64_t(dx) * (py - oy) - int64_t(dy) * (px - ox);
}

// (x, y) lies strictly on the side of the edge from corner `from` to corner `to` where the
// strip's other two corners lie (one of them may lie on the edge: a strip of no width there).
bool InsideEdge(const BeamStrip& w, int from, int to, int other0, int other1, int x, int y) {
  const int ox = w[from], oy = w[from + 1];
  const int dx = w[to] - ox, dy = w[to + 1] - oy;
  const int64_t p = Cross(ox, oy, dx, dy, x, y);
  const int64_t ref =
      Cross(ox, oy, dx, dy, w[other0], w[other0 + 1]) + Cross(ox, oy, dx, dy, w[other1], w[other1 + 1]);
  return p != 0 && ref != 0 && (p > 0) == (ref > 0);
}

// Edge B, on the side of edge A, and edge A, on the side of edge B.
bool InsideEdgeB(const BeamStrip& w, int x, int y) {
  return InsideEdge(w, BeamStrip::kB0x, BeamStrip::kB1x, BeamStrip::kA0x, BeamStrip::kA1x, x, y);
}
bool InsideEdgeA(const BeamStrip& w, int x, int y) {
  return InsideEdge(w, BeamStrip::kA1x, BeamStrip::kA0x, BeamStrip::kB0x, BeamStrip::kB1x, x, y);
}

// Whether the edge from corner `from` to corner `to` lies farther along at the bar with the
// larger across coordinate. The bars of the two groups lie mirrored (edge 1 of an x-ordered line
// is the bar of smaller y, of a y-ordered line the bar of larger x), so the box corner that can
// lie inside an edge is picked from the strip's own corners.
bool FartherEnd(const BeamStrip& w, int from, int to, int base) {
  const int across = 1 - base;
  const int dAlong = w[to + base] - w[from + base];
  const int dAcross = w[to + across] - w[from + across];
  return dAlong == 0 ? false : (dAlong > 0) == (dAcross > 0);
}

// The box tests of a region's box and a strip of its group, with their first answers, by the
// box's extent against the strip's, taken here: most pairs lie apart and need no call.
inline uint8_t SideOf(int g, const StripPolygon* p, const BeamStrip& w) {
  if (Hi(g, p) <= w[BeamStrip::kExtentLow]) return kSideBeyondA;
  if (Lo(g, p) >= w[BeamStrip::kExtentHigh]) return kSideBeyondB;
  return g ? BoxSideY(p, &w) : BoxSideX(p, &w);
}
inline uint8_t SideOfEdgeA(int g, const StripPolygon* p, const BeamStrip& w) {
  if (Hi(g, p) <= w[BeamStrip::kExtentLow]) return kSideBeyondA;
  return g ? BoxSideYEdgeA(p, &w) : BoxSideXEdgeA(p, &w);
}
inline uint8_t SideOfEdgeB(int g, const StripPolygon* p, const BeamStrip& w) {
  if (Lo(g, p) >= w[BeamStrip::kExtentHigh]) return kSideBeyondB;
  return g ? BoxSideYEdgeB(p, &w) : BoxSideXEdgeB(p, &w);
}

// A clip by one edge line of a strip (edge A from corner A0, edge B from B0), answered from the
// polygon's box when the box lies wholly on one side of the line beyond the on-line band: every
// vertex then lies there too, and the clip keeps a copy of the polygon or nothing.
StripPolygon* ClipByEdge(const BeamStrip& w, int from, const StripPolygon* p, StripContext* ctx) {
  const int32_t sx = w[from], sy = w[from + 1];
  const int side =
      BoxSideOfLine(p->minX, p->minY, p->maxX, p->maxY, sx, sy, w[from + 2] - sx, w[from + 3] - sy);
  if (side > 0) return CopyPolygon(p, ctx->arena);
  if (side < 0) return nullptr;
  return from == BeamStrip::kA0x ? ClipPolygonByEdgeA(&w, p, ctx) : ClipPolygonByEdgeB(&w, p, ctx);
}
StripPolygon* ClipByEdgeA(const BeamStrip& w, const StripPolygon* p, StripContext* ctx) {
  return ClipByEdge(w, BeamStrip::kA0x, p, ctx);
}
StripPolygon* ClipByEdgeB(const BeamStrip& w, const StripPolygon* p, StripContext* ctx) {
  return ClipByEdge(w, BeamStrip::kB0x, p, ctx);
}

}  // namespace

bool IdRingBase::BoxInArea(const StripPolygon* p) const {
  return geo[6] < p->maxX && p->minX < geo[7] && geo[4] < p->maxY && p->minY < geo[5];
}

void IdRingBase::FillStrip(int g, BeamStrip& w, const Shadow* s, const ScanLine& line) const {
  w = line.stripRecord;
  const int base = g ? 1 : 0;  // x words for group 0, y words for group 1
  w[BeamStrip::kA1x + base] = s->startA;
  w[BeamStrip::kA0x + base] = s->startB;
  w[BeamStrip::kB0x + base] = s->endA;
  w[BeamStrip::kB1x + base] = s->endB;
  const bool perEdge = profile->perEdgeOpenWidening;
  if (s->flags & kOpenStart) {
    const int at = g ? geo[4] : geo[6];
    w[BeamStrip::kA1x + base] = int16_t(at - line.startWidening);
    w[BeamStrip::kA0x + base] = int16_t(at - (perEdge ? line.startWidening2 : line.startWidening));
  }
  if (s->flags & kOpenEnd) {
    const int at = g ? geo[5] : geo[7];
    w[BeamStrip::kB0x + base] = int16_t(at + line.endWidening);
    w[BeamStrip::kB1x + base] = int16_t(at + (perEdge ? line.endWidening2 : line.endWidening));
  }
  const int16_t a0 = w[BeamStrip::kA0x + base], a1 = w[BeamStrip::kA1x + base];
  const int16_t b0 = w[BeamStrip::kB0x + base], b1 = w[BeamStrip::kB1x + base];
  w[BeamStrip::kExtentLow] = a0 < a1 ? a0 : a1;
  w[BeamStrip::kExtentHigh] = b0 > b1 ? b0 : b1;
  w[BeamStrip::kDxA + base] = int16_t(a0 - a1);
  w[BeamStrip::kDxB + base] = int16_t(b1 - b0);
}

CandidateRegion* NewCandidateRegion(Shadow* a, Shadow* b, CoreArena* arena) {
  void* mem = arena->TakeScratch(ArenaKind::Record, sizeof(CandidateRegion));
  if (!mem) return nullptr;
  void* na = arena->TakeScratch(ArenaKind::Node, sizeof(ShadowRef));
  void* nb = na ? arena->TakeScratch(ArenaKind::Node, sizeof(ShadowRef)) : nullptr;
  if (!nb) {
    if (na) arena->GiveBack(ArenaKind::Node, na);
    arena->GiveBack(ArenaKind::Record, mem);
    return nullptr;
  }
  auto* r = new (mem) CandidateRegion{};
  auto* refA = new (na) ShadowRef{a, nullptr};
  r->refs = new (nb) ShadowRef{b, refA};
  r->weakCount = uint8_t((a->flags < kOpenStart) + (b->flags < kOpenStart));
  ++a->useCount;
  ++b->useCount;
  return r;
}

bool AddShadowRef(CandidateRegion* r, Shadow* s, CoreArena* arena) {
  if (!TakeOverPieceUse(r, s, arena)) return false;
  ++s->useCount;
  return true;
}

bool TakeOverPieceUse(CandidateRegion* r, Shadow* s, CoreArena* arena) {
  void* mem = arena->TakeScratch(ArenaKind::Node, sizeof(ShadowRef));
  if (!mem) return false;
  r->refs = new (mem) ShadowRef{s, r->refs};
  return true;
}

void IdRingBase::RemoveRegion(CandidateRegion*& list, CandidateRegion* r) {
  for (CandidateRegion** link = &list; *link; link = &(*link)->next) {
    regionWork.Spend();
    if (*link == r) {
      *link = r->next;
      break;
    }
  }
  FreeRegion(r, arena);
}

void FreeRegion(CandidateRegion* r, CoreArena* arena) {
  if (r->polygon) ReleasePolygon(r->polygon, arena);
  r->polygon = nullptr;
  for (ShadowRef* ref = r->refs; ref;) {
    ShadowRef* next = ref->next;
    if (ref->shadow->useCount) --ref->shadow->useCount;
    arena->GiveBack(ArenaKind::Node, ref);
    ref = next;
  }
  r->refs = nullptr;
  arena->GiveBack(ArenaKind::Record, r);
}

namespace {

// Inserts r into the list before the first region whose low edge is at least (before) or at
// most (after) its own; at the end when there is none. Every region passed is a unit of work.
void InsertByLow(int g, CandidateRegion*& list, CandidateRegion* r, bool atLeast, WorkBound& work) {
  const int16_t own = Lo(g, r->polygon);
  CandidateRegion** link = &list;
  while (*link) {
    work.Spend();
    const int16_t other = Lo(g, (*link)->polygon);
    if (atLeast ? other >= own : other <= own) break;
    link = &(*link)->next;
  }
  r->next = *link;
  *link = r;
}

// The same insertions with short walks: the list is held in order as a chain of blocks of up
// to kBlock regions, each knowing the least and greatest low edge it holds, so a walk passes
// whole blocks until the one that holds the first region at least or at most a value. A full
// block splits in two. The blocks come from the low end; when it has no room the list is laid
// out and the plain walk goes on.
class LowOrderedList {
 public:
  LowOrderedList(int g, CandidateRegion*& list, CoreArena* arena, WorkBound& work)
      : g_(g), list_(list), arena_(arena), work_(work), saved_(arena->lowNext) {
    for (CandidateRegion* r = list; r;) {
      CandidateRegion* next = r->next;
      if (!Append(r)) {
        Flatten(r);
        break;
      }
      r = next;
    }
  }
  ~LowOrderedList() {
    if (!plain_) Flatten(nullptr);
    arena_->lowNext = saved_;
  }
  LowOrderedList(const LowOrderedList&) = delete;
  LowOrderedList& operator=(const LowOrderedList&) = delete;

  // One unit of work a block insertion; the plain walk counts every region it passes.
  void Insert(CandidateRegion* r, bool atLeast) {
    if (!plain_) {
      if (Place(r, atLeast)) {
        work_.Spend();
        return;
      }
      Flatten(nullptr);
    }
    InsertByLow(g_, list_, r, atLeast, work_);
  }

 private:
  static constexpr int kBlock = 32;
  static constexpr int kFill = 24;  // regions a block takes while the list is loaded
  struct Block {
    CandidateRegion* region[kBlock];
    int16_t key[kBlock];
    int16_t least, greatest;
    int n;
    Block* next;
  };

  Block* NewBlock() {
    auto* b = static_cast<Block*>(arena_->CutLow(sizeof(Block)));
    if (b) {
      b->n = 0;
      b->next = nullptr;
    }
    return b;
  }
  static void Recount(Block* b) {
    b->least = b->greatest = b->key[0];
    for (int i = 1; i < b->n; ++i) {
      b->least = b->key[i] < b->least ? b->key[i] : b->least;
      b->greatest = b->key[i] > b->greatest ? b->key[i] : b->greatest;
    }
  }
  static void Put(Block* b, int at, CandidateRegion* r, int16_t k) {
    for (int i = b->n; i > at; --i) {
      b->region[i] = b->region[i - 1];
      b->key[i] = b->key[i - 1];
    }
    b->region[at] = r;
    b->key[at] = k;
    if (b->n == 0) {
      b->least = b->greatest = k;
    } else {
      b->least = k < b->least ? k : b->least;
      b->greatest = k > b->greatest ? k : b->greatest;
    }
    ++b->n;
  }
  // r at the end of the list as it is loaded.
  bool Append(CandidateRegion* r) {
    if (!last_ || last_->n == kFill) {
      Block* b = NewBlock();
      if (!b) return false;
      (last_ ? last_->next : first_) = b;
      last_ = b;
    }
    Put(last_, last_->n, r, Lo(g_, r->polygon));
    return true;
  }
  // r before the first region whose low edge is at least (at most) its own, else at the end;
  // false, with nothing changed, when a block must split and the arena has no room.
  bool Place(CandidateRegion* r, bool atLeast) {
    const int16_t k = Lo(g_, r->polygon);
    Block* b = first_;
    int at = 0;
    // One walk for each kind of insertion, so that neither tests the kind at every step.
    if (atLeast) {
      while (b && b->greatest < k) b = b->next;
      if (b)
        while (b->key[at] < k) ++at;
    } else {
      while (b && b->least > k) b = b->next;
      if (b)
        while (b->key[at] > k) ++at;
    }
    if (!b) {
      if ((b = last_) != nullptr) {
        at = b->n;
      } else {
        if (!(b = NewBlock())) return false;
        first_ = last_ = b;
      }
    }
    if (b->n == kBlock) {
      Block* upper = NewBlock();
      if (!upper) return false;
      constexpr int half = kBlock / 2;
      for (int i = half; i < kBlock; ++i) {
        upper->region[i - half] = b->region[i];
        upper->key[i - half] = b->key[i];
      }
      upper->n = kBlock - half;
      b->n = half;
      upper->next = b->next;
      b->next = upper;
      if (last_ == b) last_ = upper;
      Recount(b);
      Recount(upper);
      if (at > half) {
        b = upper;
        at -= half;
      }
    }
    Put(b, at, r, k);
    return true;
  }
  // Lays the blocks out as the list, followed by `rest`, and ends them.
  void Flatten(CandidateRegion* rest) {
    CandidateRegion** tail = &list_;
    for (const Block* b = first_; b; b = b->next) {
      for (int i = 0; i < b->n; ++i) {
        *tail = b->region[i];
        tail = &b->region[i]->next;
      }
    }
    *tail = rest;
    first_ = last_ = nullptr;
    plain_ = true;
  }

  int g_;
  CandidateRegion*& list_;
  CoreArena* arena_;
  WorkBound& work_;
  uint8_t* saved_;
  Block* first_ = nullptr;
  Block* last_ = nullptr;
  bool plain_ = false;
};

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

void IdRingBase::AddRegionPiece(int g, CandidateRegion* r, StripPolygon* piece, Shadow* s) {
  const StripPolygon* rp = r->polygon;
  uint32_t area = kAreaUnknown;
  bool keep = BoxInArea(piece);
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
  ++s->useCount;
  auto* head = static_cast<RegionPiece*>(r->link);
  if (!head) {
    r->link = rec;
  } else {
    rec->next = head->next;
    head->next = rec;
  }
}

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
          full = true;
          ReleasePolygon(p->polygon, arena);
          continue;
        }
        auto* n = new (mem) CandidateRegion{};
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
    r = after->next;
  }
  return list;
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

namespace {

// A region's box in the sweep of the cross-check (group 0 boxes widened by the margin).
struct NearBox {
  int lo, hi, low, high;  // x, then y
  CandidateRegion* region;
  uint32_t index;  // in its list
  uint32_t group;
};

// Sorts n items by key(item) < 2^(8 * bytes) (bytes <= 4), equal ones in the order they come:
// one byte pass each through a copy taken at the low end and given back. False, nothing
// changed, without room.
template <class T, class Key>
bool ByteSort(T* items, uint32_t n, int bytes, Key key, CoreArena* arena) {
  uint8_t* const saved = arena->lowNext;
  auto* copy = static_cast<T*>(arena->CutLow(n * sizeof(T)));
  if (!copy) return false;
  uint32_t start[4][256] = {};
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t k = key(items[i]);
    for (int pass = 0; pass < bytes; ++pass) ++start[pass][k >> 8 * pass & 0xFF];
  }
  T* from = items;
  T* to = copy;
  for (int pass = 0; pass < bytes; ++pass) {
    uint32_t sum = 0;
    for (uint32_t& at : start[pass]) {
      const uint32_t c = at;
      at = sum;
      sum += c;
    }
    for (uint32_t i = 0; i < n; ++i) to[start[pass][key(from[i]) >> 8 * pass & 0xFF]++] = from[i];
    T* t = from;
    from = to;
    to = t;
  }
  if (from != items)
    for (uint32_t i = 0; i < n; ++i) items[i] = from[i];
  arena->lowNext = saved;
  return true;
}

// Below this many items a comparison sort is the cheaper.
constexpr uint32_t kByteSortLeast = 64;

// The boxes by lo, equal ones in the order they come; false, nothing changed, when the byte
// sort does not apply (few boxes, lo spanning more than 16 bits, no room).
bool SortByLo(NearBox* boxes, uint32_t n, CoreArena* arena) {
  if (n < kByteSortLeast) return false;
  int least = boxes[0].lo, most = least;
  for (uint32_t i = 1; i < n; ++i) {
    least = boxes[i].lo < least ? boxes[i].lo : least;
    most = boxes[i].lo > most ? boxes[i].lo : most;
  }
  if (most - least > 0xFFFF) return false;
  return ByteSort(
      boxes, n, 2, [least](const NearBox& b) { return uint32_t(b.lo - least); }, arena);
}

}  // namespace

uint8_t* IdRingBase::MarkNearRegions() {
  const int m = regionMargin;
  uint32_t count[2] = {0, 0};
  for (int g = 0; g < 2; ++g)
    for (const CandidateRegion* r = regions[g]; r; r = r->next) ++count[g];
  const uint32_t n = count[0] + count[1];
  if (n == 0) return nullptr;
  auto* boxes = static_cast<NearBox*>(arena->CutLow(n * sizeof(NearBox)));
  auto* active = boxes ? static_cast<uint32_t*>(arena->CutLow(n * sizeof(uint32_t))) : nullptr;
  auto* found = active ? static_cast<uint8_t*>(arena->CutLow(count[0] ? count[0] : 1)) : nullptr;
  if (!found) return nullptr;
  uint32_t k = 0;
  for (int g = 0; g < 2; ++g) {
    const int w = g ? 0 : m;
    uint32_t i = 0;
    for (CandidateRegion* r = regions[g]; r; r = r->next, ++i) {
      const StripPolygon* p = r->polygon;
      boxes[k++] = NearBox{p->minX - w, p->maxX + w, p->minY - w, p->maxY + w, r, i, uint32_t(g)};
    }
  }
  for (uint32_t i = 0; i < count[0]; ++i) found[i] = 0;
  // By lo, then group, then index: the boxes are laid out in group and index order already.
  if (!SortByLo(boxes, n, arena))
    std::sort(boxes, boxes + n, [](const NearBox& a, const NearBox& b) {
      return a.lo != b.lo ? a.lo < b.lo : a.group != b.group ? a.group < b.group : a.index < b.index;
    });
  // Along x: each box meets the boxes of the other group that began before it and still run.
  uint32_t* open[2] = {active, active + count[0]};
  uint32_t openCount[2] = {0, 0};
  for (uint32_t e = 0; e < n; ++e) {
    const NearBox& b = boxes[e];
    const uint32_t other = 1 - b.group;
    uint32_t kept = 0;
    for (uint32_t j = 0; j < openCount[other]; ++j) {
      if (regionWork.Spend()) return found;
      const NearBox& o = boxes[open[other][j]];
      if (o.hi < b.lo) continue;
      open[other][kept++] = open[other][j];
      if (b.low > o.high || o.low > b.high) continue;
      const NearBox& r = b.group ? o : b;
      const NearBox& q = b.group ? b : o;
      q.region->link = r.region;
      found[r.index] = 1;
    }
    openCount[other] = kept;
    open[b.group][openCount[b.group]++] = e;
  }
  return found;
}

void IdRingBase::CrossCheckRegions() {
  const int m = regionMargin;
  for (CandidateRegion* q = regions[1]; q; q = q->next) q->link = nullptr;
  uint8_t* const lowSaved = arena->lowNext;
  const uint8_t* near = MarkNearRegions();
  if (!near) {
    arena->lowNext = lowSaved;
    for (CandidateRegion* q = regions[1]; q; q = q->next) q->link = nullptr;
  }
  // Removals unlink through the link that reached the region.
  uint32_t index = 0;
  for (CandidateRegion** link = &regions[0]; *link; ++index) {
    CandidateRegion* r = *link;
    const StripPolygon* a = r->polygon;
    bool found = near && near[index];
    for (CandidateRegion* q = near ? nullptr : regions[1]; q && !regionWork.Spend(); q = q->next) {
      const StripPolygon* b = q->polygon;
      if (a->minX - m <= b->maxX && b->minX <= a->maxX + m && a->minY - m <= b->maxY &&
          b->minY <= a->maxY + m) {
        q->link = r;
        found = true;
      }
    }
    if ((r->misses != 0 || r->weakCount < 2) && !found && r->uniqueCount == 0) {
      Recount(r);
      if (r->uniqueCount == 0) {
        *link = r->next;
        FreeRegion(r, arena);
        continue;
      }
    }
    link = &r->next;
  }
  for (CandidateRegion** link = &regions[1]; *link;) {
    CandidateRegion* q = *link;
    if ((q->misses != 0 || q->weakCount < 2) && !q->link && q->uniqueCount == 0) {
      Recount(q);
      if (q->uniqueCount == 0) {
        *link = q->next;
        FreeRegion(q, arena);
        continue;
      }
    }
    q->link = nullptr;
    link = &q->next;
  }
  arena->lowNext = lowSaved;
}

namespace {

// The picking order of pruning: fewest own shadows, then fewest solid shadows, then most
// misses, then first in list order (the index). A strict order, so ties never arise.
uint64_t PickKey(const CandidateRegion* r, uint32_t index) {
  return uint64_t(r->uniqueCount) << 48 | uint64_t(r->weakCount) << 40 | uint64_t(255 - r->misses) << 32 |
         index;
}

// A use of a shadow by the region at `index` in list order.
struct ShadowUse {
  const Shadow* shadow;
  uint32_t index;
};

// The pending regions of a pruning, least picking key on top (the key's low word is the
// region's index); pos[i] is the heap slot of region i, kNone once it left the heap.
struct PickHeap {
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  CandidateRegion** at;
  uint64_t* heap;
  uint32_t* pos;
  uint32_t size;

  void Place(uint32_t slot, uint64_t key) {
    heap[slot] = key;
    pos[uint32_t(key)] = slot;
  }
  void Up(uint32_t slot) {
    const uint64_t k = heap[slot];
    while (slot > 0) {
      const uint32_t parent = (slot - 1) / 2;
      if (heap[parent] <= k) break;
      Place(slot, heap[parent]);
      slot = parent;
    }
    Place(slot, k);
  }
  void Down(uint32_t slot) {
    const uint64_t k = heap[slot];
    for (;;) {
      uint32_t child = 2 * slot + 1;
      if (child >= size) break;
      if (child + 1 < size && heap[child + 1] < heap[child]) ++child;
      if (k <= heap[child]) break;
      Place(slot, heap[child]);
      slot = child;
    }
    Place(slot, k);
  }
  uint32_t Pop() {
    const uint32_t top = uint32_t(heap[0]);
    pos[top] = kNone;
    if (--size > 0) {
      Place(0, heap[size]);
      Down(0);
    }
    return top;
  }
  // Region i's key changed.
  void Update(uint32_t i) {
    if (pos[i] == kNone) return;
    heap[pos[i]] = PickKey(at[i], i);
    Up(pos[i]);
    Down(pos[i]);
  }
};

// Slots below this are sorted in one counting pass.
constexpr uintptr_t kCountingSlots = 4096;

// The uses by shadow, then index (they come in index order): a counting sort on the shadow's
// record slot, counted from the lowest one, as the shadows' records do not overlap (byte passes
// when the slots span too far for one count). False, nothing changed, when it does not apply
// (few uses, slots spanning more than 16 bits, no room).
bool SortUsesByShadow(ShadowUse* uses, uint32_t n, CoreArena* arena) {
  if (n < kByteSortLeast) return false;
  const Shadow* least = uses[0].shadow;
  const Shadow* most = least;
  for (uint32_t i = 1; i < n; ++i) {
    least = std::less<const Shadow*>()(uses[i].shadow, least) ? uses[i].shadow : least;
    most = std::less<const Shadow*>()(most, uses[i].shadow) ? uses[i].shadow : most;
  }
  const auto base = reinterpret_cast<uintptr_t>(least);
  const uintptr_t span = (reinterpret_cast<uintptr_t>(most) - base) / sizeof(Shadow);
  if (span > 0xFFFF) return false;
  const auto slot = [base](const ShadowUse& u) {
    return uint32_t((reinterpret_cast<uintptr_t>(u.shadow) - base) / sizeof(Shadow));
  };
  if (span < kCountingSlots) {
    uint8_t* const saved = arena->lowNext;
    auto* start = static_cast<uint32_t*>(arena->CutLow((span + 1) * sizeof(uint32_t)));
    auto* copy = start ? static_cast<ShadowUse*>(arena->CutLow(n * sizeof(ShadowUse))) : nullptr;
    if (copy) {
      std::memset(start, 0, (span + 1) * sizeof(uint32_t));
      for (uint32_t i = 0; i < n; ++i) ++start[slot(uses[i])];
      uint32_t sum = 0;
      for (uintptr_t k = 0; k <= span; ++k) {
        const uint32_t c = start[k];
        start[k] = sum;
        sum += c;
      }
      for (uint32_t i = 0; i < n; ++i) copy[start[slot(uses[i])]++] = uses[i];
      std::memcpy(uses, copy, n * sizeof(ShadowUse));
      arena->lowNext = saved;
      return true;
    }
    arena->lowNext = saved;
  }
  return ByteSort(uses, n, span > 0xFF ? 2 : 1, slot, arena);
}

}  // namespace

// Whether the picked region goes (else it is kept).
bool IdRingBase::PruneRemoves(const CandidateRegion* pick) const {
  if (pick->weakCount == 0) return true;
  if (pick->misses == 0 || (profile->keepTwoOwnShadows && pick->uniqueCount >= 2)) return false;
  return profile->keepTwoOwnShadows ? pick->misses > pick->uniqueCount : pick->uniqueCount <= pick->misses;
}

CandidateRegion* IdRingBase::PruneRegions(CandidateRegion* list) {
  uint32_t n = 0, uses = 0;
  for (CandidateRegion* r = list; r; r = r->next) {
    r->mark = 1;
    Recount(r);
    ++n;
    for (const ShadowRef* ref = r->refs; ref; ref = ref->next) ++uses;
  }
  if (n == 0) return list;
  // Work arrays at the low end, given back before returning; without room the plain form runs.
  uint8_t* const lowSaved = arena->lowNext;
  auto** at = static_cast<CandidateRegion**>(arena->CutLow(n * sizeof(CandidateRegion*)));
  auto* heap = at ? static_cast<uint64_t*>(arena->CutLow(n * sizeof(uint64_t))) : nullptr;
  auto* pos = heap ? static_cast<uint32_t*>(arena->CutLow(n * sizeof(uint32_t))) : nullptr;
  auto* byShadow = pos && uses ? static_cast<ShadowUse*>(arena->CutLow(uses * sizeof(ShadowUse))) : nullptr;
  if (!pos || (uses && !byShadow)) {
    arena->lowNext = lowSaved;
    return PruneRegionsPlain(list);
  }
  PickHeap h{at, heap, pos, n};
  uint32_t u = 0, i = 0;
  for (CandidateRegion* r = list; r; r = r->next, ++i) {
    at[i] = r;
    h.Place(i, PickKey(r, i));
    for (const ShadowRef* ref = r->refs; ref; ref = ref->next) byShadow[u++] = ShadowUse{ref->shadow, i};
  }
  for (uint32_t slot = n / 2; slot-- > 0;) h.Down(slot);
  auto byPointer = [](const ShadowUse& a, const ShadowUse& b) {
    return std::less<const Shadow*>()(a.shadow, b.shadow) || (a.shadow == b.shadow && a.index < b.index);
  };
  if (!SortUsesByShadow(byShadow, uses, arena)) std::sort(byShadow, byShadow + uses, byPointer);

  while (h.size > 0 && !regionWork.Spend()) {
    const uint32_t k = h.Pop();
    CandidateRegion* pick = at[k];
    if (!PruneRemoves(pick)) {
      pick->mark = 0;
      continue;
    }
    // A removal changes own counts only through its shadows whose use count leaves or
    // reaches 1: recount the regions that still hold such a shadow.
    uint32_t held = 0;
    for (const ShadowRef* ref = pick->refs; ref; ref = ref->next) ++held;
    auto* gone = held ? static_cast<const Shadow**>(arena->CutLow(held * sizeof(Shadow*))) : nullptr;
    uint8_t* const goneSaved = reinterpret_cast<uint8_t*>(gone);
    at[k] = nullptr;
    if (gone) {
      uint32_t g = 0;
      for (const ShadowRef* ref = pick->refs; ref; ref = ref->next) gone[g++] = ref->shadow;
    }
    FreeRegion(pick, arena);
    for (uint32_t g = 0; g < held; ++g) {
      const Shadow* s = gone ? gone[g] : nullptr;
      if (s && (s->useCount > 1 || (s->flags & kStrongFlag))) continue;
      const ShadowUse* lo = byShadow;
      const ShadowUse* hi = byShadow + uses;
      if (s) {
        lo = std::lower_bound(lo, hi, ShadowUse{s, 0}, byPointer);
        hi = std::upper_bound(lo, hi, ShadowUse{s, 0xFFFFFFFFu}, byPointer);
      }
      for (const ShadowUse* e = lo; e != hi && !regionWork.Spend(); ++e) {
        CandidateRegion* r = at[e->index];
        if (!r) continue;
        const uint8_t before = r->uniqueCount;
        Recount(r);
        if (r->uniqueCount != before) h.Update(e->index);
      }
      if (!s) break;  // no room for the list: every region was recounted
    }
    if (gone) arena->lowNext = goneSaved;
  }
  CandidateRegion* head = nullptr;
  CandidateRegion** tail = &head;
  for (uint32_t j = 0; j < n; ++j) {
    if (!at[j]) continue;
    *tail = at[j];
    tail = &at[j]->next;
  }
  *tail = nullptr;
  arena->lowNext = lowSaved;
  return head;
}

CandidateRegion* IdRingBase::PruneRegionsPlain(CandidateRegion* list) {
  for (;;) {
    CandidateRegion* pick = nullptr;
    for (CandidateRegion* r = list; r; r = r->next) {
      if (regionWork.Spend()) return list;
      if (r->mark != 1) continue;
      if (!pick || r->uniqueCount < pick->uniqueCount ||
          (r->uniqueCount == pick->uniqueCount &&
           (r->weakCount < pick->weakCount || (r->weakCount == pick->weakCount && r->misses > pick->misses))))
        pick = r;
    }
    if (!pick) return list;
    if (PruneRemoves(pick)) {
      RemoveRegion(list, pick);
      for (CandidateRegion* r = list; r && !regionWork.Spend(); r = r->next) Recount(r);
    } else {
      pick->mark = 0;
    }
  }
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
      auto stripOf = [&](int i) -> const BeamStrip& {
        if (strips) return strips[i];
        FillStrip(g, s, L->ShadowAt(i), *L);
        return s;
      };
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
    SplitRegions(list);
    list = PruneRegions(list);
    arena->lowNext = lowSaved;
  }
  return list;
}

void IdRingBase::BuildCandidates() {
  candidates = nullptr;
  regions[0] = regions[1] = nullptr;
  regionWork.Start();
  if (!profile->regionsFromOneGroup && (!shadowLines[0] || !shadowLines[1])) return;
  ScanLine* fourth[2] = {};
  for (int g = 0; g < 2; ++g) {
    ScanLine* l1 = shadowLines[g];
    if (!l1) continue;
    ScanLine* l2 = l1->shadowNext;
    ScanLine* l3 = l2 ? l2->shadowNext : nullptr;
    if (l3) {
      regions[g] = CrossThreeLines(g, *l1, *l2, *l3);
      fourth[g] = l3->shadowNext;
    } else if (l2) {
      regions[g] = CrossLines(g, *l1, *l2);
    }
  }
  // Past the bound no further stage starts on the lists the last one left half-built.
  if (!regionWork.Over()) CrossCheckRegions();
  if (!regionWork.Over()) regions[0] = RefineRegions(0, fourth[0]);
  if (!regionWork.Over()) regions[1] = RefineRegions(1, fourth[1]);
  // A frame that ran out of work gives no new candidates rather than half-built regions.
  if (regionWork.Finish()) regions[0] = regions[1] = nullptr;
  ResolvePoints();
}

}  // namespace nuvix::id_ring
