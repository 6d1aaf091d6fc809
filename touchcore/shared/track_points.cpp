#include "touchcore/shared/track_points.h"

#include <new>

namespace nuvix {

bool AppendTrackPoint(CoreArena* arena, TrailNode*& newest, int16_t x, int16_t y) {
  void* mem = arena->TakeLow(ArenaKind::Node, sizeof(TrailNode));
  if (!mem) return false;
  auto* n = new (mem) TrailNode{x, y, nullptr};
  if (newest) {
    n->next = newest->next;
    newest->next = n;
    newest = n;
    return true;
  }
  n->next = n;
  newest = n;
  if (void* more = arena->TakeLow(ArenaKind::Node, sizeof(TrailNode))) {
    // The second node is the newest; the first stays as the ring's oldest.
    auto* m = new (more) TrailNode{x, y, n};
    n->next = m;
    newest = m;
  }
  return true;
}

}  // namespace nuvix
