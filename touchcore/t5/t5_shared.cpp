/*
 * Maps touch-rectangle edges from 0..0x7FFF to device units and grows a circular trail in which
 * the caller's pointer names the newest node and its next the oldest.
 */
#include "touchcore/t5/t5_shared.h"

#include <new>

#include "common/le_bytes.h"

namespace nuvix {

void ScaleTouchRect(t12::TouchRectArea& r, const uint8_t* e, const TouchRectFrame& f) {
  auto scale = [](int32_t v, int32_t extent, int32_t origin) {
    // With v 16383, extent 1000 and origin 10 the quotient truncates to 499 and the edge is 509.
    return int16_t(v * extent / 0x7FFF + origin);
  };
  r.left = scale(LoadI16(e), f.extentX, f.originX);
  r.right = scale(LoadI16(e + 2), f.extentX, f.originX);
  r.top = scale(LoadI16(e + 4), f.extentY, f.originY);
  r.bottom = scale(LoadI16(e + 6), f.extentY, f.originY);
  r.maxContacts = e[8];
  r.liveCount = 0;
  r.zero = 0;
}

bool AppendTrackPoint(CoreArena* arena, TrailNode*& newest, int16_t x, int16_t y) {
  void* mem = arena->TakeLow(ArenaKind::Node, sizeof(TrailNode));
  if (!mem) return false;
  auto* n = new (mem) TrailNode{x, y, nullptr};
  if (newest) {
    // Taking over newest->next, the oldest node, keeps the ring closed.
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
