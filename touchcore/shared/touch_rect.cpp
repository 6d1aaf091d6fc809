/*
 * Checks a configured touch rectangle, scales it into device units and links the resulting records
 * into a list sorted by left edge.
 */
#include "touchcore/shared/touch_rect.h"

#include "common/le_bytes.h"

namespace nuvix {

bool TouchRectHasArea(const uint8_t* e) {
  using namespace touchrect;
  return LoadI16(e + kLeft) < LoadI16(e + kRight) && LoadI16(e + kTop) < LoadI16(e + kBottom);
}

void ScaleTouchRect(TouchRectArea& r, const uint8_t* e, const TouchRectFrame& f) {
  auto scale = [](int32_t v, int32_t extent, int32_t origin) {
    // 0x7FFF lands on origin + extent; with extent 1000 and origin 20, 16384 gives 500 + 20 = 520.
    return int16_t(v * extent / 0x7FFF + origin);
  };
  using namespace touchrect;
  r.left = scale(LoadI16(e + kLeft), f.extentX, f.originX);
  r.right = scale(LoadI16(e + kRight), f.extentX, f.originX);
  r.top = scale(LoadI16(e + kTop), f.extentY, f.originY);
  r.bottom = scale(LoadI16(e + kBottom), f.extentY, f.originY);
  r.maxContacts = e[kMaxContacts];
  r.liveCount = 0;
  r.zero = 0;
}

TouchRectArea* ChainTouchRectsByLeft(TouchRectArea* records, int first, int count) {
  TouchRectArea* head = nullptr;
  for (int i = first; i < count; ++i) {
    TouchRectArea* r = &records[i];
    // Walking the links instead of the records lets an insertion before the head need no special
    // case.
    TouchRectArea** link = &head;
    while (*link && (*link)->left <= r->left) link = &(*link)->next;
    r->next = *link;
    *link = r;
  }
  return head;
}

}  // namespace nuvix
