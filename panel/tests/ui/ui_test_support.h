#pragma once
// What the panel's widget tests share: a measurer whose sizes are easy to work out, an
// owner that records the messages it is sent, and pixel helpers.
#include <QImage>

#include <cstdint>
#include <string_view>
#include <vector>

#include "panel/ui/ui_rect.h"
#include "panel/ui/widget_owner.h"

namespace nuvix::test {

// A text of n characters at size s is n * s / 2 wide and s + 2 high.
class FakeMeasurer final : public TextMeasurer {
 public:
  TextSize Measure(std::u16string_view text, int size, int) const override {
    return TextSize{static_cast<int>(text.size()) * size / 2, size + 2};
  }
};

struct Message {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

class RecordingOwner final : public WidgetOwner {
 public:
  intptr_t SendWidgetMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    messages.push_back({message, wParam, lParam});
    return 0;
  }
  const TextMeasurer& Measurer() const override { return measurer; }
  int Count(uint32_t message) const {
    int n = 0;
    for (const Message& m : messages) n += m.message == message;
    return n;
  }
  FakeMeasurer measurer;
  std::vector<Message> messages;
};

// The bounding box of the pixels where a and b differ; empty when they are equal.
UiRect DiffBox(const QImage& a, const QImage& b);
// The bounding box of the pixels whose colour passes keep.
template <typename Keep>
UiRect PixelBox(const QImage& image, Keep keep) {
  int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (keep(image.pixel(x, y))) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
  return x1 < 0 ? UiRect{} : UiRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}
// Whether every channel of two colours is within tolerance.
bool Near(uint32_t a, uint32_t b, int tolerance);

}  // namespace nuvix::test
