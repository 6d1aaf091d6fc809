// The touch-area exclusion wizard of Diagnosis sub-page 1. The wizard stays with the
// device it started on: its outputs are off and held while it runs, and Stop gives them
// back and writes that device's areas.
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "panel/core/mouse_emulation.h"
#include "panel/ui/device_model.h"
#include "panel/ui/diagnosis_page.h"
#include "panel/ui/exclusion_areas.h"
#include "panel/ui/main_layout.h"
#include "panel/ui/panel_timers.h"

namespace nuvix {

namespace {

// Limits the rectangles taken from a single touch frame.
constexpr int kMaxTouchRects = 100;

}  // namespace

bool DiagnosisPage::OnExclusionCommand(uintptr_t widget) {
  auto is = [widget](const auto& w) { return w && reinterpret_cast<uintptr_t>(w.get()) == widget; };
  // One button both starts and stops the wizard; RelabelButton changes its text to match the
  // state.
  if (is(widgets_.exclusionStart)) {
    if (exclusionRunning_)
      StopExclusionWizard();
    else
      StartExclusionWizard();
    return true;
  }
  if (is(widgets_.exclusionClear)) {
    ClearExclusionAreas();
    return true;
  }
  return false;
}

void DiagnosisPage::RelabelButton(CPngButton& button, uint32_t textId) {
  button.text = LoadLangText(textId, 200);
  host_.RepaintButton(button);
}

void DiagnosisPage::StartExclusionWizard() {
  if (exclusionRunning_ || !loaded()) return;
  // Remembered apart from the model's id, so that Stop gives the outputs back to the device they
  // were taken from.
  exclusionDeviceId_ = model().deviceId;
  host_.SwitchOutputsOff(exclusionDeviceId_);
  // Set before drawing, because DrawExclusionInstruction picks its text by this flag.
  exclusionRunning_ = true;
  if (host_.currentPage() == kPageDiagnosis && host_.currentSubPage() == 1) DrawExclusionInstruction();
  RelabelButton(*widgets_.exclusionStart, 189);
  host_.LockForDiagnosisTask(true, 1);
}

void DiagnosisPage::StopExclusionWizard() {
  if (!exclusionRunning_) return;
  exclusionRunning_ = false;
  // Rectangles that DrawExclusionCanvas has not merged yet are discarded and do not reach the
  // device.
  newExclusionRects_.clear();
  if (host_.currentPage() == kPageDiagnosis && host_.currentSubPage() == 1) DrawExclusionInstruction();
  RelabelButton(*widgets_.exclusionStart, 180);
  host_.LockForDiagnosisTask(false, 1);
  const uint32_t id = exclusionDeviceId_;
  if (client()) client()->RecoverTouchDeviceConfig(id);
  // The areas live in the selected model, which still holds the wizard's device: a change
  // of selection stops the wizard before the new device loads.
  if (model().deviceId == id) model().SaveTouchRects();
  host_.ForgetEmulationCache(id);
}

void DiagnosisPage::ClearExclusionAreas() {
  if (!loaded()) return;
  if (host_.timers().IsRunning(kTimerTouchDots)) host_.timers().Stop(kTimerTouchDots);
  model().regions.clear();
  const uint32_t id = exclusionRunning_ ? exclusionDeviceId_ : model().deviceId;
  // A running wizard holds the outputs off, so they are given back for the write of the empty list
  // and switched off again after it.
  if (exclusionRunning_ && client()) client()->RecoverTouchDeviceConfig(id);
  model().SaveTouchRects();
  if (exclusionRunning_) host_.SwitchOutputsOff(id);
  // Apply also serves unsaved fine-tuning and protocol changes. It is disabled here only when
  // neither is waiting; with one pending calibration entry, for example, it stays enabled.
  bool pending = false;
  for (const CalibrationNode& n : model().calibration) pending = pending || n.pending;
  if (host_.applyButton()->enabled && !pending && !host_.protocolChanged()) {
    host_.applyButton()->Disable();
    model().regionsChanged = false;
  }
  // Must come before the canvas is drawn, which would otherwise merge the waiting rectangles into
  // the list just emptied.
  newExclusionRects_.clear();
  if (host_.currentPage() == kPageDiagnosis && host_.currentSubPage() == 1) DrawExclusionCanvas();
}

// Queues a rectangle, adding to those already waiting. DrawExclusionCanvas later merges the queue
// into the model's regions and stops the timer started here.
void DiagnosisPage::AddExclusionRect(const UiRect& rect) {
  if (!exclusionRunning_) return;
  newExclusionRects_.push_back(rect);
  canvasPending_ = true;
  if (!host_.timers().IsRunning(kTimerTouchDots)) host_.timers().Start(kTimerTouchDots, 33);
}

void DiagnosisPage::AddFrameExclusionRects(const TouchPointFrame& frame) {
  const UiRect& f = host_.previewGeometry().exclusionField;
  const DeviceInfo& info = model().info;
  // Unlike AddExclusionRect, a frame replaces the rectangles still waiting instead of adding to
  // them.
  newExclusionRects_.clear();
  if (!host_.timers().IsRunning(kTimerTouchDots)) host_.timers().Start(kTimerTouchDots, 33);
  // Any of the four ranges 0 would divide by zero: such a device adds no rectangle.
  if (info.xRange == 0 || info.yRange == 0 || info.frameWidth <= 0 || info.frameHeight <= 0 || !frame.points)
    return;
  const double X = f.x, Y = f.y, W = f.w, H = f.h;
  // A and G are the smallest contact size in window pixels, 50 units of the frame's size scaled to
  // the field: a field 400 wide and a frameWidth of 1000 give A = 20.
  const double A = W * 50 / info.frameWidth, G = H * 50 / info.frameHeight;
  const double xr = info.xRange, yr = info.yRange;
  for (int i = 0; i < frame.pointCount && static_cast<int>(newExclusionRects_.size()) < kMaxTouchRects; ++i) {
    const TouchPointInfo& p = frame.points[i];
    if (p.state == kPointUp) continue;
    // The x axis is mirrored. With a field at x 100, 400 wide, and A = 20, a rawX of a quarter of
    // xRange gives cx = 100 + 300 = 400 and left = 390.
    const double cx = X + std::trunc((1.0 - p.rawX / xr) * W);
    const double cy = Y + std::trunc(p.rawY / yr * H);
    int left = static_cast<int>(std::trunc(cx - A / 2));
    left = std::min(std::max(left, f.x), static_cast<int>(std::trunc(X + W - A)));
    int top = static_cast<int>(std::trunc(cy - G / 2));
    top = std::min(std::max(top, f.y), static_cast<int>(std::trunc(Y + H - G)));
    const int64_t rw = static_cast<int64_t>(std::max<int>(p.rawWidth, 0));
    const int64_t rh = static_cast<int64_t>(std::max<int>(p.rawHeight, 0));
    // The contact's own size is added to the minimum: in a field 400 wide, rawWidth 1000 adds
    // 800000 / 32767 = 24, so with A = 20 the width is 44. The 64-bit operands keep the product
    // from overflowing.
    int width = static_cast<int>(std::trunc(static_cast<double>(2 * rw * f.w / 32767) + A));
    int height = static_cast<int>(std::trunc(static_cast<double>(2 * rh * f.h / 32767) + G));
    width = std::max(width, 5);
    height = std::max(height, 5);
    // Cut at the field's far edges after the 5 pixel minimum is applied, so a field of no width
    // ends with width 0 and is skipped below.
    width = std::min(width, f.x + f.w - left);
    height = std::min(height, f.y + f.h - top);
    if (width <= 0 || height <= 0) continue;
    newExclusionRects_.push_back(UiRect{left, top, width, height});
  }
  // A frame that adds nothing does not cancel a redraw that is already due.
  canvasPending_ = !newExclusionRects_.empty() || canvasPending_;
}

void DiagnosisPage::DrawExclusionInstruction() {
  if (!host_.surfaces().baseInUse) return;
  const UiRect& r = host_.layout().exclusionInstruction;
  // Restoring the background first removes the previous text, which would otherwise show through
  // under the new one.
  CopyImageRect(host_.compose(), host_.surfaces().diagnosisBase, r);
  {
    QPainter p(&host_.compose());
    SetSmoothing(p, Smoothing::HighQuality);
    PanelGraphics g{&p, &host_.Measurer()};
    DrawTextBlock(g, LoadLangText(exclusionRunning_ ? 150 : 134), r, 13, kFontRegular, 0xFFFFFFFF,
                  TextAlign::Near, TextAlign::Near);
  }
  host_.PresentLayeredWindow();
}

void DiagnosisPage::DrawExclusionCanvas() {
  if (!host_.surfaces().baseInUse) return;
  const PreviewGeometry& pg = host_.previewGeometry();
  std::vector<QRegion>& areas = model().regions;
  // Merge first: enabling Apply repaints the button, which paints on its own.
  if (loaded() && !newExclusionRects_.empty()) {
    for (const UiRect& r : newExclusionRects_) {
      AddExcludedArea(areas, r);
      // Only the first rectangle that finds Apply disabled marks the regions as changed and
      // enables it; the rest of the batch finds it enabled.
      if (host_.applyButton() && !host_.applyButton()->enabled) {
        model().regionsChanged = true;
        host_.applyButton()->Enable();
      }
    }
    ReduceExcludedAreas(areas, kMaxExcludedAreas);
  }
  newExclusionRects_.clear();
  CopyImageRect(host_.compose(), host_.surfaces().diagnosisBase, host_.layout().exclusionCanvas);
  {
    QPainter p(&host_.compose());
    FillRect(p, pg.exclusionPreview, 0xD2000000);
    const bool running = loaded() && model().info.runState == kRunStateRunning;
    FillRect(p, pg.exclusionField, running ? 0xFE575757 : 0xFEA0A0A0);
    if (!areas.empty() && pg.exclusionField.w > 0 && pg.exclusionField.h > 0) {
      QRegion all;
      // The united region consists of rectangles that do not overlap, so where areas overlap the
      // slightly translucent fill is applied once and the colour stays even.
      for (const QRegion& a : areas) all = all.united(a);
      for (const QRect& r : all) FillRect(p, UiRect{r.x(), r.y(), r.width(), r.height()}, 0xFEB4C8FF);
      const UiRect& f = pg.exclusionField;
      // The part of the field still active is outlined piece by piece: an area over the whole left
      // half leaves one outlined rectangle, the right half.
      const QRegion active = QRegion(f.x, f.y, f.w, f.h).subtracted(all);
      for (const QRect& r : active) StrokeRect(p, UiRect{r.x(), r.y(), r.width(), r.height()}, 0xFEBBBDBF);
    }
  }
  // Everything queued is now on the canvas, so the timer rests until the next rectangle or frame
  // starts it again.
  host_.timers().Stop(kTimerTouchDots);
  canvasPending_ = false;
  host_.PresentLayeredWindow();
}

}  // namespace nuvix
