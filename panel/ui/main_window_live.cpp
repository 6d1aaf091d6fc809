// What changes while a page stays put: the status line and the touch-dot timer.
#include <QPainter>

#include "panel/ui/main_window.h"

namespace nuvix {

void PanelMainWindow::ShowStatus(int kind, uint32_t textId, bool sticky) {
  timers_->Stop(kTimerStatus);
  statusKind_ = kind;
  statusTextId_ = kind == kStatusClear ? 0 : textId;
  if (statusTextId_ && hooks_.statusShown) hooks_.statusShown(statusTextId_);
  if (!surfaces_.baseInUse) return;
  CopyImageRect(surfaces_.compose, *surfaces_.baseInUse, layout_.statusIcon);
  CopyImageRect(surfaces_.compose, *surfaces_.baseInUse, layout_.statusText);
  if (kind != kStatusClear) {
    {
      QPainter p(&surfaces_.compose);
      SetSmoothing(p, Smoothing::HighQuality);
      PanelGraphics g{&p, measurer_.get()};
      DrawLangText(g, textId, layout_.statusText, 13, kFontRegular, 0xFE3B7EC0);
      const int icon = kind == kStatusInfo ? 0 : kind == kStatusWarning ? 1 : 2;
      const QImage& image = statusIcons_[static_cast<size_t>(icon)];
      const UiRect& r = layout_.statusIcon;
      if (!image.isNull()) p.drawImage(QRectF(r.x, r.y, r.w, r.h), image);
    }
    if (!sticky) timers_->Start(kTimerStatus, 5000);
  }
  PresentLayeredWindow();
}

// Timer 2. Every user of the dots and rectangles runs on this thread, so nothing is
// locked here or in the painters it calls.
void PanelMainWindow::OnTouchDotTick() {
  if (currentPage_ == kPageGeneral) {
    general_.OnDotTick();
  } else if (currentPage_ == kPageDiagnosis && currentSubPage_ == 1 && diagnosis_.exclusionRunning()) {
    diagnosis_.DrawExclusionCanvas();
  } else {
    timers_->Stop(kTimerTouchDots);
  }
}

}  // namespace nuvix
