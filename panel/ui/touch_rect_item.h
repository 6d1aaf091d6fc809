#pragma once
// One row of the touch-rectangle list: a calibration rectangle of the selected device.
#include <string>

#include "panel/ui/ui_rect.h"

namespace nuvix {

struct TouchRectItem {
  std::u16string text;  // "Touch Rect %d" with number
  int number = 0;       // touchRectId + 1
  UiRect rect;          // the rectangle's area in screen pixels
};

}  // namespace nuvix
