// Making, copying, measuring and testing polygons; the context record.
#include <cstring>

#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/geometry/strip_internal.h"

namespace nuvix {

StripContext* CreateStripContext(CoreArena* arena) {
  if (!arena) return nullptr;
  auto* ctx = static_cast<StripContext*>(arena->CarveKept(sizeof(StripContext)));
  if (ctx) InitStripContext(ctx, arena);
  return ctx;
}

void InitStripContext(StripContext* ctx, CoreArena* arena) {
  // Clearing the whole record empties the lists and the edge cache, so the arena pointer has to be
  // stored afterwards.
  std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
  ctx->arena = arena;
}

void ForgetEdgeCache(StripContext* ctx) {
  ctx->cachedEdges = nullptr;
  ctx->cachedFor = nullptr;
}

void ResetStripFrame(StripContext* ctx) {
  ForgetEdgeCache(ctx);
  ctx->frameLists[0] = ctx->frameLists[1] = nullptr;
}

StripPolygon* NewPolygon(int n, CoreArena* arena) {
  // At least one node is needed, as closing the ring below writes through the last node taken.
  if (n < 1) return nullptr;
  StripPolygon* p = strip::TakeHeader(arena, false);
  if (!p) return nullptr;
  VertexNode* first = nullptr;
  VertexNode* prev = nullptr;
  for (int i = 0; i < n; ++i) {
    VertexNode* v = strip::TakeNode(arena, false);
    if (!v) {
      for (VertexNode* u = first; u;) {
        // The ring is still open here and the next link of the last node taken is not set, so the
        // walk has to stop at that node. If the third node fails, the first two go back; if the
        // first fails, only the header does.
        VertexNode* next = u == prev ? nullptr : u->next;
        arena->GiveBack(ArenaKind::Node, u);
        u = next;
      }
      arena->GiveBack(ArenaKind::Header, p);
      return nullptr;
    }
    if (prev)
      prev->next = v;
    else
      first = v;
    prev = v;
  }
  prev->next = first;
  p->ring = first;
  return p;
}

void ReleasePolygon(StripPolygon* p, CoreArena* arena) {
  if (!p) return;
  if (VertexNode* r = p->ring) {
    // Starts behind the ring vertex, so that vertex stays readable as the end mark and goes back
    // last. Each next link is read before its node is given up.
    VertexNode* v = r->next;
    while (v != r) {
      VertexNode* next = v->next;
      arena->GiveBack(ArenaKind::Node, v);
      v = next;
    }
    arena->GiveBack(ArenaKind::Node, r);
  }
  arena->GiveBack(ArenaKind::Header, p);
}

namespace {

// Copies nodes in ring order, keeping the new ring closed after each one, so a failure halfway can
// be handed to ReleasePolygon as it stands. The box is taken from the source, not measured.
StripPolygon* Copy(const StripPolygon* src, CoreArena* arena, bool low) {
  StripPolygon* p = strip::TakeHeader(arena, low);
  if (!p) return nullptr;
  if (const VertexNode* r = src->ring) {
    const VertexNode* s = r;
    do {
      VertexNode* v = strip::TakeNode(arena, low);
      if (!v) {
        ReleasePolygon(p, arena);
        return nullptr;
      }
      v->x = s->x;
      v->y = s->y;
      // The header's ring names the newest copy, and each further node goes between it and the
      // first one. A source ring A, B, C with A as its ring vertex ends as A', B', C' with C' as
      // the ring vertex.
      if (p->ring) {
        v->next = p->ring->next;
        p->ring->next = v;
      } else {
        v->next = v;
      }
      p->ring = v;
      s = s->next;
    } while (s != r);
  }
  p->minX = src->minX;
  p->minY = src->minY;
  p->maxX = src->maxX;
  p->maxY = src->maxY;
  return p;
}

}  // namespace

StripPolygon* CopyPolygon(const StripPolygon* p, CoreArena* arena) { return Copy(p, arena, false); }
StripPolygon* CopyPolygonLow(const StripPolygon* p, CoreArena* arena) { return Copy(p, arena, true); }

VertexNode* AppendVertex(int16_t x, int16_t y, StripPolygon* p, CoreArena* arena) {
  VertexNode* last = p->ring;
  // The first vertex links to itself and sets the box outright, since a header without a ring has
  // no box to grow.
  if (!last) {
    VertexNode* v = strip::TakeNode(arena, false);
    if (!v) return nullptr;
    v->x = x;
    v->y = y;
    v->next = v;
    p->minX = p->maxX = x;
    p->minY = p->maxY = y;
    p->ring = v;
    return v;
  }
  // Tested before a node is taken, so a refused point leaves nothing to give back. With a single
  // vertex both tests look at the same node.
  if (strip::Near(x, y, last->x, last->y) || strip::Near(x, y, last->next->x, last->next->y)) return nullptr;
  VertexNode* v = strip::TakeNode(arena, false);
  if (!v) return nullptr;
  v->x = x;
  v->y = y;
  if (x < p->minX)
    p->minX = x;
  else if (x > p->maxX)
    p->maxX = x;
  if (y < p->minY)
    p->minY = y;
  else if (y > p->maxY)
    p->maxY = y;
  // The new vertex goes between the last and the first, then becomes the ring vertex, so repeated
  // calls keep the order in which points were given.
  v->next = last->next;
  last->next = v;
  p->ring = v;
  return v;
}

int PolygonVertexCount(const StripPolygon* p) {
  const VertexNode* r = p ? p->ring : nullptr;
  if (!r) return 0;
  int n = 0;
  const VertexNode* v = r;
  do {
    ++n;
    v = v->next;
  } while (v != r);
  return n;
}

// The box is written even when the result is false for one or two vertices; only a polygon without
// a ring keeps its old box.
bool RecomputePolygonBox(StripPolygon* p) {
  const VertexNode* r = p->ring;
  if (!r) return false;
  int16_t minX = r->x, maxX = r->x, minY = r->y, maxY = r->y;
  int n = 1;
  for (const VertexNode* v = r->next; v != r; v = v->next, ++n) {
    if (v->x < minX) minX = v->x;
    if (v->x > maxX) maxX = v->x;
    if (v->y < minY) minY = v->y;
    if (v->y > maxY) maxY = v->y;
  }
  p->minX = minX;
  p->minY = minY;
  p->maxX = maxX;
  p->maxY = maxY;
  return n >= 3;
}

uint32_t PolygonArea(const StripPolygon* p) {
  const VertexNode* r = p ? p->ring : nullptr;
  if (!r) return 0;
  uint64_t sum = 0;
  // The fan stops when the next vertex is the ring vertex again, so rings of one or two vertices
  // give 0.
  for (const VertexNode* v = r->next; v->next != r; v = v->next) {
    const VertexNode* w = v->next;
    int64_t c = int64_t(w->y - r->y) * (v->x - r->x) - int64_t(v->y - r->y) * (w->x - r->x);
    // Halving per triangle loses a half for each odd cross product: a square of side 3 gives 9 / 2
    // + 9 / 2 = 4 + 4 = 8. Taking absolute values makes the winding irrelevant, but the sum is the
    // area only for a convex ring.
    sum += uint64_t(c < 0 ? -c : c) / 2;
  }
  return sum > UINT32_MAX ? UINT32_MAX : uint32_t(sum);
}

// Crossings of the ray toward +x. An edge counts only when min y <= y < max y, so a vertex at
// the point's height is counted once, by the edge that rises from it; every edge that passes
// through the point (closed range) still reports the boundary.
uint8_t PointInPolygon(int16_t x, int16_t y, const StripPolygon* p) {
  const VertexNode* r = p ? p->ring : nullptr;
  if (!r) return 0;
  const VertexNode* start = r->next;
  const VertexNode* v = start;
  int count = 0;
  do {
    const VertexNode* w = v->next;
    // A level edge can only report the boundary and is never counted; it would also make the
    // divisor below zero.
    if (v->y == w->y) {
      if (y == v->y && ((v->x <= x && x <= w->x) || (w->x <= x && x <= v->x))) return 2;
    } else {
      int32_t lo = v->y < w->y ? v->y : w->y;
      int32_t hi = v->y < w->y ? w->y : v->y;
      if (y >= lo && y <= hi) {
        // The offset from the edge's first vertex is truncated to whole units. On an edge from
        // (0,0) to (3,2) at y = 1 it is 3 / 2 = 1, so x = 1 is on the boundary and x = 0 counts a
        // crossing.
        int64_t xi = v->x + int64_t(y - v->y) * (w->x - v->x) / (w->y - v->y);
        if (x == xi) return 2;
        if (x < xi && y < hi) ++count;
      }
    }
    v = w;
  } while (v != start);
  // An odd number of crossings means inside, whichever way the ring runs.
  return uint8_t(count & 1);
}

// At most one side per axis contributes. For a box from 0 to 10 on both axes, the point (13,-2)
// gives 3 + 2 = 5.
int32_t PointBoxDistance(int16_t x, int16_t y, const StripPolygon* p) {
  int32_t dx = x < p->minX ? p->minX - x : (x > p->maxX ? x - p->maxX : 0);
  int32_t dy = y < p->minY ? p->minY - y : (y > p->maxY ? y - p->maxY : 0);
  return dx + dy;
}

namespace strip {
// The source must have a ring, as its first vertex is read without a test. On failure the count
// holds the nodes copied so far, so it is meaningful only with a non-null result.
StripPolygon* CopyWithOwnBox(const StripPolygon* src, CoreArena* arena, int* count) {
  *count = 0;
  StripPolygon* p = TakeHeader(arena, false);
  if (!p) return nullptr;
  const VertexNode* r = src->ring;
  int16_t minX = r->x, maxX = r->x, minY = r->y, maxY = r->y;
  VertexNode* first = nullptr;
  VertexNode* last = nullptr;
  const VertexNode* s = r;
  do {
    VertexNode* v = TakeNode(arena, false);
    if (!v) {
      // Nodes are chained openly while copying, so the part made so far is closed first;
      // ReleasePolygon walks until it meets the ring vertex again. With no node yet the ring stays
      // null and only the header goes back.
      if (last) last->next = first;
      p->ring = last;
      ReleasePolygon(p, arena);
      return nullptr;
    }
    v->x = s->x;
    v->y = s->y;
    minX = s->x < minX ? s->x : minX;
    maxX = s->x > maxX ? s->x : maxX;
    minY = s->y < minY ? s->y : minY;
    maxY = s->y > maxY ? s->y : maxY;
    (last ? last->next : first) = v;
    last = v;
    ++*count;
    s = s->next;
  } while (s != r);
  last->next = first;
  // The ring names the last copy, which leaves the copy of the source's ring vertex first, as in
  // Copy.
  p->ring = last;
  p->minX = minX;
  p->minY = minY;
  p->maxX = maxX;
  p->maxY = maxY;
  return p;
}

int64_t DoubleArea(const StripPolygon* p) {
  const VertexNode* r = p->ring;
  if (!r) return 0;
  int64_t a = 0;
  const VertexNode* v = r;
  do {
    const VertexNode* w = v->next;
    // The sum stays doubled so that no half is lost: the square (0,0), (2,0), (2,2), (0,2) adds 0
    // + 4 + 4 + 0 = 8, twice its area of 4.
    a += int64_t(v->x) * w->y - int64_t(w->x) * v->y;
    v = w;
  } while (v != r);
  return a;
}
}  // namespace strip

}  // namespace nuvix
