#pragma once
// The General page: the selected device's preview with its grid, the touch dots of its
// frames and the frame rate over them.
#include <QImage>
#include <QPoint>

#include <vector>

#include "panel/core/sdk_client.h"
#include "panel/ui/main_window_page.h"

namespace nuvix {

class GeneralPage final : public MainWindowPage {
 public:
  using MainWindowPage::MainWindowPage;
  void Paint(QPainter& p) override;

  // Touch dots (at most 100) in window pixels; starts timer 2.
  void SetTouchDots(const std::vector<QPoint>& dots);
  // The frame's touches as dots in the preview.
  void AddFrameDots(const TouchPointFrame& frame);
  void ClearDots();
  // Timer 2 while the page is shown: the dots drawn again, the timer stopped once no
  // frame came for 40 ticks.
  void OnDotTick();
  void DrawTouchDots(QImage& target);
  void DrawFpsOverlay(QImage& target);
  void SetShowFps(bool on) { showFps_ = on; }
  bool showFps() const { return showFps_; }
  const std::vector<QPoint>& touchDots() const { return dots_; }

 private:
  std::vector<QPoint> dots_;
  int dotTicks_ = 0;
  bool showFps_ = false;
};

}  // namespace nuvix
