#pragma once
// Scaling of a configured touch rectangle into device units.
#include <cstdint>

#include "common/config_fields.h"
#include "touchcore/shared/config_records.h"

namespace nuvix {

// Offsets inside a 9-byte TouchRect entry, from its field table: the edges (i16) and the
// contact limit (u8).
namespace touchrect {
inline constexpr int kLeft = int(TouchRectOffset("Left"));
inline constexpr int kRight = int(TouchRectOffset("Right"));
inline constexpr int kTop = int(TouchRectOffset("Top"));
inline constexpr int kBottom = int(TouchRectOffset("Bottom"));
inline constexpr int kMaxContacts = int(TouchRectOffset("MaxContacts"));
}  // namespace touchrect

// The touch-area placement a variant scales configuration coordinates 0..0x7FFF into.
struct TouchRectFrame {
  int16_t originX = 0, originY = 0;
  int16_t extentX = 0, extentY = 0;
};

// True when the entry's left edge lies below its right and its top below its bottom (signed
// edges): a rectangle with an area.
bool TouchRectHasArea(const uint8_t* entry);

// Fills a TouchRectArea from a 9-byte TouchRect entry (left, right, top, bottom i16,
// MaxContacts): each edge x extent / 0x7FFF + origin, truncated toward zero. The index byte is
// left to the caller; the live count and the zero word are cleared.
void ScaleTouchRect(TouchRectArea& record, const uint8_t* entry, const TouchRectFrame& frame);

// Chains records[first..count-1] by ascending left edge, each after every record with an equal
// or smaller left edge (equal edges keep their array order); returns the head.
TouchRectArea* ChainTouchRectsByLeft(TouchRectArea* records, int first, int count);

}  // namespace nuvix
