// What changes while a page stays put: the status line, the touch-dot timer and the
// exclusion canvas.
#include <QPainter>

#include "panel/ui/exclusion_areas.h"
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

void PanelMainWindow::AddExclusionRect(const UiRect& rect) {
  if (!exclusionRunning_) return;
  newExclusionRects_.push_back(rect);
  canvasPending_ = true;
  if (!timers_->IsRunning(kTimerTouchDots)) timers_->Start(kTimerTouchDots, 33);
}

// Timer 2. Every user of the dots and rectangles runs on this thread, so nothing is
// locked here or in the painters it calls.
void PanelMainWindow::OnTouchDotTick() {
  if (currentPage_ == kPageGeneral) {
    general_.OnDotTick();
  } else if (currentPage_ == kPageDiagnosis && currentSubPage_ == 1 && exclusionRunning_) {
    DrawExclusionCanvas();
  } else {
    timers_->Stop(kTimerTouchDots);
  }
}

void PanelMainWindow::DrawExclusionInstruction() {
  if (!surfaces_.baseInUse) return;
  const UiRect& r = layout_.exclusionInstruction;
  CopyImageRect(surfaces_.compose, surfaces_.diagnosisBase, r);
  {
    QPainter p(&surfaces_.compose);
    SetSmoothing(p, Smoothing::HighQuality);
    PanelGraphics g{&p, measurer_.get()};
    DrawTextBlock(g, LoadLangText(exclusionRunning_ ? 150 : 134), r, 13, kFontRegular, 0xFFFFFFFF,
                  TextAlign::Near, TextAlign::Near);
  }
  PresentLayeredWindow();
}

void PanelMainWindow::DrawExclusionCanvas() {
  if (!surfaces_.baseInUse) return;
  const PreviewGeometry& pg = previewGeometry_;
  std::vector<QRegion>& areas = deviceModel_.regions;
  // Merge first: enabling Apply repaints the button, which paints on its own.
  if (Loaded() && !newExclusionRects_.empty()) {
    for (const UiRect& r : newExclusionRects_) {
      AddExcludedArea(areas, r);
      if (widgets_.apply && !widgets_.apply->enabled) {
        deviceModel_.regionsChanged = true;
        widgets_.apply->Enable();
      }
    }
    ReduceExcludedAreas(areas, kMaxExcludedAreas);
  }
  newExclusionRects_.clear();
  CopyImageRect(surfaces_.compose, surfaces_.diagnosisBase, layout_.exclusionCanvas);
  {
    QPainter p(&surfaces_.compose);
    FillRect(p, pg.exclusionPreview, 0xD2000000);
    const bool running = Loaded() && deviceModel_.info.runState == kRunStateRunning;
    FillRect(p, pg.exclusionField, running ? 0xFE575757 : 0xFEA0A0A0);
    if (!areas.empty() && pg.exclusionField.w > 0 && pg.exclusionField.h > 0) {
      QRegion all;
      for (const QRegion& a : areas) all = all.united(a);
      for (const QRect& r : all) FillRect(p, UiRect{r.x(), r.y(), r.width(), r.height()}, 0xFEB4C8FF);
      const UiRect& f = pg.exclusionField;
      const QRegion active = QRegion(f.x, f.y, f.w, f.h).subtracted(all);
      for (const QRect& r : active) StrokeRect(p, UiRect{r.x(), r.y(), r.width(), r.height()}, 0xFEBBBDBF);
    }
  }
  timers_->Stop(kTimerTouchDots);
  canvasPending_ = false;
  PresentLayeredWindow();
}

}  // namespace nuvix
