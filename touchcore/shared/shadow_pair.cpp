/*
 * Builds and dismantles candidate regions from arena records, raising a Shadow's use count for
 * each list node made on it and lowering it when FreeRegion returns that node.
 */
#include "touchcore/shared/shadow_pair.h"

#include <new>

#include "touchcore/geometry/strip_geometry.h"

namespace nuvix {

ShadowRegion* NewShadowPair(LineShadow* a, LineShadow* b, CoreArena* arena) {
  void* rm = arena->TakeScratch(ArenaKind::Record, sizeof(ShadowRegion));
  if (!rm) return nullptr;
  void* n1 = arena->TakeScratch(ArenaKind::Node, sizeof(ShadowNode));
  if (!n1) {
    arena->GiveBack(ArenaKind::Record, rm);
    return nullptr;
  }
  void* n2 = arena->TakeScratch(ArenaKind::Node, sizeof(ShadowNode));
  if (!n2) {
    arena->GiveBack(ArenaKind::Node, n1);
    arena->GiveBack(ArenaKind::Record, rm);
    return nullptr;
  }
  // Construction and the use counts wait until all three records are in hand, so a failed take
  // only has memory to give back and leaves both Shadows unchanged.
  auto* r = new (rm) ShadowRegion{};
  auto* second = new (n2) ShadowNode{a, nullptr};
  r->shadows = new (n1) ShadowNode{b, second};
  r->weakShadows = uint8_t(!(a->flags & shadow_bits::kStrong)) + uint8_t(!(b->flags & shadow_bits::kStrong));
  ++a->useCount;
  ++b->useCount;
  return r;
}

bool AddShadowNode(ShadowRegion* r, LineShadow* s, CoreArena* arena) {
  void* n = arena->TakeScratch(ArenaKind::Node, sizeof(ShadowNode));
  if (!n) return false;
  // weakShadows is not adjusted here, unlike in NewShadowPair.
  r->shadows = new (n) ShadowNode{s, r->shadows};
  ++s->useCount;
  return true;
}

void FreePolygon(StripPolygon* p, CoreArena* arena) {
  if (p) ReleasePolygon(p, arena);
}

void FreeRegion(ShadowRegion* r, CoreArena* arena) {
  FreePolygon(r->polygon, arena);
  r->polygon = nullptr;
  for (ShadowNode* n = r->shadows; n;) {
    // The link is read before the node goes back to the arena. The test on useCount keeps a count
    // of 0 from wrapping to 255.
    ShadowNode* next = n->next;
    if (n->shadow && n->shadow->useCount) --n->shadow->useCount;
    arena->GiveBack(ArenaKind::Node, n);
    n = next;
  }
  r->shadows = nullptr;
  arena->GiveBack(ArenaKind::Record, r);
}

}  // namespace nuvix
