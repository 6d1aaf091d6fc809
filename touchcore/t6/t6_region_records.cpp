// Region records of core type 6: the two-Shadow region, member lists, giving a region back,
// and the strip a line casts from one of its Shadows.
#include <algorithm>
#include <new>

#include "touchcore/t6/t6_core.h"
#include "touchcore/t6/t6_regions.h"

namespace nuvix::t6 {

namespace {

// Leaves the Shadow's use count alone, so whoever links the node must raise the count itself.
MemberNode* NewNode(Shadow* s, MemberNode* next, CoreArena* arena) {
  auto* n = static_cast<MemberNode*>(arena->TakeScratch(ArenaKind::Node, sizeof(MemberNode)));
  if (n) *n = MemberNode{s, next};
  return n;
}

}  // namespace

CandidateRegion* NewShadowPair(Shadow* a, Shadow* b, CoreArena* arena) {
  void* mem = arena->TakeScratch(ArenaKind::Record, sizeof(CandidateRegion));
  if (!mem) return nullptr;
  MemberNode* na = NewNode(a, nullptr, arena);
  MemberNode* nb = na ? NewNode(b, na, arena) : nullptr;
  // A null nb stands for either node failing, because the second is requested only after the first
  // succeeded. The use counts are raised further down, so a failed pair leaves both Shadows as
  // they were.
  if (!nb) {
    arena->GiveBack(ArenaKind::Node, na);
    arena->GiveBack(ArenaKind::Record, mem);
    return nullptr;
  }
  auto* r = new (mem) CandidateRegion{};
  r->members = nb;
  r->settledMembers = uint8_t(Settled(a) + Settled(b));
  ++a->useCount;
  ++b->useCount;
  return r;
}

// The caller raises the Shadow's use count after success; FreeRegion lowers it once per node, so
// an unraised use would take away another region's.
bool AddMemberNode(CandidateRegion* r, Shadow* s, CoreArena* arena) {
  MemberNode* n = NewNode(s, nullptr, arena);
  if (!n) return false;
  MemberNode** tail = &r->members;
  while (*tail) tail = &(*tail)->next;
  *tail = n;
  return true;
}

bool HasMember(const CandidateRegion* r, const Shadow* s) {
  for (const MemberNode* n = r->members; n; n = n->next)
    if (n->shadow == s) return true;
  return false;
}

// Unlink the region from its list first, since the record itself is given back. Lowering the use
// counts can turn a Shadow shared by two regions into the other one's own, so stored exclusive
// counts need a Recount afterwards.
void FreeRegion(CandidateRegion* r, CoreArena* arena) {
  if (!r) return;
  ReleasePolygon(r->region, arena);
  r->region = nullptr;
  for (RegionPiece* p = r->pieces; p;) {
    RegionPiece* next = p->next;
    ReleasePolygon(p->piece, arena);
    // The test for zero keeps the 8-bit count from wrapping to 255.
    if (p->shadow->useCount) --p->shadow->useCount;
    arena->GiveBack(ArenaKind::Record, p);
    p = next;
  }
  r->pieces = nullptr;
  for (MemberNode* n = r->members; n;) {
    MemberNode* next = n->next;
    if (n->shadow->useCount) --n->shadow->useCount;
    arena->GiveBack(ArenaKind::Node, n);
    n = next;
  }
  r->members = nullptr;
  if (r->point) arena->GiveBack(ArenaKind::Header, r->point);
  r->point = nullptr;
  arena->GiveBack(ArenaKind::Record, r);
}

uint8_t CountExclusive(const CandidateRegion* r) {
  int n = 0;
  for (const MemberNode* m = r->members; m; m = m->next)
    if (m->shadow->useCount == 1 && Settled(m->shadow)) ++n;
  return uint8_t(std::min(n, 255));
}

// Gaps of 5 in x and 3 in y give 8; an axis on which the boxes overlap adds 0, not a negative
// amount.
int32_t BoxGap(const StripPolygon* a, const StripPolygon* b) {
  const int32_t gx = std::max({0, int32_t(b->minX) - a->maxX, int32_t(a->minX) - b->maxX});
  const int32_t gy = std::max({0, int32_t(b->minY) - a->maxY, int32_t(a->minY) - b->maxY});
  return gx + gy;
}

// Overwrites the one strip its line owns, so a strip lasts only until the next call for that line.
// Callers set it again after searching other Shadows.
void CTouchCoreT6::SetStrip(ScanLine& line, const Shadow* s) const {
  BeamStrip& w = *line.strip;
  using B = BeamStrip;
  int16_t e1A = s->edge1A, e1B = s->edge1B, e2A = s->edge2A, e2B = s->edge2B;
  const bool y = AlongY(line.kind);
  const int16_t lo = y ? header.rowYMin : header.rowXMin, hi = y ? header.rowYMax : header.rowXMax;
  // An open side has no measured edge, so the row limit plus this frame's widening replaces it: a
  // limit of 1000 widened by 20 gives 1020.
  if (s->flags & shadow_flag::kOpenEnd) {
    e2A = int16_t(hi + line.widening[kWidenEndA]);
    e2B = int16_t(hi + line.widening[kWidenEndB]);
  } else if (s->flags & shadow_flag::kOpenStart) {
    e1A = int16_t(lo - line.widening[kWidenStartA]);
    e1B = int16_t(lo - line.widening[kWidenStartB]);
  }
  switch (line.kind) {
    case 7:  // edge A along x at edge A's y, edge B along y at edge C's x
      w[B::kA1x] = e1A, w[B::kA0y] = e1B, w[B::kB0x] = e2A, w[B::kB1y] = e2B;
      break;
    case 10:
      w[B::kA1y] = e1A, w[B::kA0x] = e1B, w[B::kB0y] = e2A, w[B::kB1x] = e2B;
      break;
    default:
      // Edge A of a row line is edge D (x max, words A1 and B0), edge B is edge C.
      if (y)
        w[B::kA1y] = e1A, w[B::kA0y] = e1B, w[B::kB0y] = e2A, w[B::kB1y] = e2B;
      else
        w[B::kA1x] = e1A, w[B::kA0x] = e1B, w[B::kB0x] = e2A, w[B::kB1x] = e2B;
      break;
  }
  // Edge A runs from corner 1 to corner 0 and edge B from 0 to 1. These differences read the
  // corners written above, so they must come after the switch.
  w[B::kDxA] = int16_t(w[B::kA0x] - w[B::kA1x]);
  w[B::kDyA] = int16_t(w[B::kA0y] - w[B::kA1y]);
  w[B::kDxB] = int16_t(w[B::kB1x] - w[B::kB0x]);
  w[B::kDyB] = int16_t(w[B::kB1y] - w[B::kB0y]);
  if (y) {
    w[B::kExtentLow] = std::min(w[B::kA0y], w[B::kA1y]);
    w[B::kExtentHigh] = std::max(w[B::kB0y], w[B::kB1y]);
  } else {
    w[B::kExtentLow] = std::min(w[B::kA0x], w[B::kA1x]);
    w[B::kExtentHigh] = std::max(w[B::kB0x], w[B::kB1x]);
  }
}

}  // namespace nuvix::t6
