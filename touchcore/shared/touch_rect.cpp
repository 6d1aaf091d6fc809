#include "touchcore/shared/touch_rect.h"

#include "common/le_bytes.h"

namespace nuvix {

void ScaleTouchRect(TouchRectArea& r, const uint8_t* e, const TouchRectFrame& f) {
  auto scale = [](int32_t v, int32_t extent, int32_t origin) {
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

TouchRectArea* ChainTouchRectsByLeft(TouchRectArea* records, int first, int count) {
  TouchRectArea* head = nullptr;
  for (int i = first; i < count; ++i) {
    TouchRectArea* r = &records[i];
    TouchRectArea** link = &head;
    while (*link && (*link)->left <= r->left) link = &(*link)->next;
    r->next = *link;
    *link = r;
  }
  return head;
}

}  // namespace nuvix
