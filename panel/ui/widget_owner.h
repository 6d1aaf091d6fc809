#pragma once
// What a widget of the main window knows of its owner. The widgets have no window of their
// own: they report with messages that the owner handles at once (a sent message is a direct
// call; a posted one would be a queued call on the owner's thread), and they measure their
// texts with the owner's measurer.
#include <cstdint>
#include <string_view>

namespace nuvix {

inline constexpr uint32_t kWmUser = 0x0400;
inline constexpr uint32_t WM_DROPLIST_SELECT = kWmUser + 0x0A;
inline constexpr uint32_t WM_DROPLIST_REDRAW = kWmUser + 0x0B;
inline constexpr uint32_t WM_WIDGET_CLICK = kWmUser + 0x1E;
inline constexpr uint32_t WM_WIDGET_REDRAW = kWmUser + 0x1F;
inline constexpr uint32_t WM_TEXTBOX_REDRAW = kWmUser + 0x32;

// Font styles: 0 regular, 1 bold.
inline constexpr int kFontRegular = 0;
inline constexpr int kFontBold = 1;

struct TextSize {
  int w = 0;
  int h = 0;
};

// Width and height (truncated to integers) of a text in Arial of a pixel size, one line,
// no layout limit.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  virtual TextSize Measure(std::u16string_view text, int pixelSize, int style) const = 0;
  // The block of the text wrapped at blanks onto lines at most width wide (a word wider
  // than that stands on a line of its own).
  virtual TextSize MeasureWrapped(std::u16string_view text, int pixelSize, int style, int width) const;
};

class WidgetOwner {
 public:
  virtual ~WidgetOwner() = default;
  // Handles the message before returning (SendMessage).
  virtual intptr_t SendWidgetMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
  virtual const TextMeasurer& Measurer() const = 0;
};

}  // namespace nuvix
