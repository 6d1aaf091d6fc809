/*
 * Returns the nodes of a circular trail to the arena, either all of them or all but the newest.
 */
#include "touchcore/shared/trail_ring.h"

namespace nuvix {

void GiveBackTrailLow(CoreArena* arena, TrailNode* newest) {
  if (!newest) return;
  TrailNode* n = newest->next;
  while (n && n != newest) {
    // The link is read before the node goes back, as the arena owns it afterwards.
    TrailNode* next = n->next;
    arena->GiveBackLow(ArenaKind::Node, n);
    n = next;
  }
  arena->GiveBackLow(ArenaKind::Node, newest);
}

void KeepNewestTrailNode(CoreArena* arena, TrailNode* newest) {
  if (!newest || newest->next == newest) return;
  TrailNode* n = newest->next;
  while (n && n != newest) {
    TrailNode* next = n->next;
    arena->GiveBackLow(ArenaKind::Node, n);
    n = next;
  }
  newest->next = newest;
}

}  // namespace nuvix
