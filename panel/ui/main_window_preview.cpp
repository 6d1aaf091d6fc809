// The rectangles that follow the selected device: the General page's preview and the
// Diagnosis page's exclusion field.
#include <QPainter>

#include <algorithm>

#include "panel/ui/main_window.h"

namespace nuvix {

namespace {

UiRect Inset(const UiRect& r, int d) { return UiRect{r.x + d, r.y + d, r.w - 2 * d, r.h - 2 * d}; }

}  // namespace

UiRect FitPreview(const UiRect& inner, bool loaded, int16_t xRange, int16_t yRange) {
  if (!loaded || xRange == 0 || yRange == 0) return inner;
  int width = inner.w;
  int height = static_cast<int>(static_cast<float>(width) / xRange * yRange);
  if (height > inner.h) {
    height = inner.h;
    width = static_cast<int>(static_cast<float>(height) / yRange * xRange);
  }
  // A range read as negative leaves nothing to show rather than a reversed box.
  width = std::max(width, 0);
  height = std::max(height, 0);
  return UiRect{(inner.w - width) / 2 + inner.x, (inner.h - height) / 2 + inner.y, width, height};
}

void PanelMainWindow::ComputePreviewGeometry() {
  const bool loaded = Loaded();
  const auto xr = static_cast<int16_t>(deviceModel_.info.xRange);
  const auto yr = static_cast<int16_t>(deviceModel_.info.yRange);
  PreviewGeometry& g = previewGeometry_;
  g.preview = FitPreview(layout_.pageInnerArea, loaded, xr, yr);
  g.exclusionPreview = FitPreview(layout_.exclusionCanvas, loaded, xr, yr);
  g.previewField = Inset(g.preview, 6);
  g.exclusionField = Inset(g.exclusionPreview, 3);
  g.fpsText = UiRect{g.preview.x + g.preview.w - 86, g.preview.y + 11, 75, 20};
  // While the wizard runs, the model's areas are the ones drawn so far, not yet written.
  if (loaded && !diagnosis_.exclusionRunning()) deviceModel_.SetPreviewRect(g.exclusionField);
}

}  // namespace nuvix
