// OK, Apply and Cancel, the touch-rectangle choice and the fine tuning of the edges.
#include <QDialog>
#include <QPainter>

#include <array>
#include <cstdio>

#include "panel/core/fixed_texts.h"
#include "panel/ui/dlg_touchrect_list.h"
#include "panel/ui/main_window.h"

namespace nuvix {

namespace {

// Fine-tuning operations: save, zero the four stretch values, then one per edge.
constexpr uint8_t kFineTuneSave = 0;
constexpr uint8_t kFineTuneZero = 1;
constexpr int8_t kFineTuneStep = 5;

struct ArrowAction {
  uint8_t operation;
  int8_t step;
};
// By FineTuneArrow: an arrow outside the frame moves its edge outwards, one inside inwards.
constexpr std::array<ArrowAction, kArrowReset> kArrowActions = {{
    {4, kFineTuneStep},   // left of the left edge
    {4, -kFineTuneStep},  // inside the left edge
    {5, kFineTuneStep},   // right of the right edge
    {5, -kFineTuneStep},  // inside the right edge
    {2, kFineTuneStep},   // above the top edge
    {2, -kFineTuneStep},  // inside the top edge
    {3, kFineTuneStep},   // below the bottom edge
    {3, -kFineTuneStep},  // inside the bottom edge
}};

constexpr uint32_t kTextAdjusting = 327;
constexpr UiRect kAdjustingBand{130, 340, 220, 24};
constexpr uint32_t kAdjustingBandColour = 0xFE3C3C3C;

}  // namespace

bool PanelMainWindow::OnSettingsCommand(uintptr_t widget) {
  auto is = [widget](const auto& w) { return w && reinterpret_cast<uintptr_t>(w.get()) == widget; };
  PanelWidgets& w = widgets_;
  if (is(w.ok)) {
    ApplySettings();
    HideOrEnd();
  } else if (is(w.cancel)) {
    RevertSettings();
    HideOrEnd();
  } else if (is(w.apply)) {
    ApplySettings();
  } else if (is(w.chooseTouchRect)) {
    ChooseTouchRect();
  } else if (is(w.arrows[kArrowReset])) {
    ResetFineTune();
  } else {
    for (int i = 0; i < kArrowReset; ++i) {
      if (is(w.arrows[static_cast<size_t>(i)])) {
        FineTune(i);
        return true;
      }
    }
    return false;
  }
  return true;
}

void PanelMainWindow::ApplySettings() {
  CDeviceModel& m = deviceModel_;
  if (Loaded() && client_) {
    for (size_t i = 0; i < m.calibration.size(); ++i) {
      CalibrationNode& node = m.calibration[i];
      if (!node.pending) continue;
      client_->DeviceCalibrationFineTuning({m.deviceId, static_cast<uint8_t>(i), kFineTuneSave, 0});
      node.pending = false;
    }
  }
  // A reload of the model drops the marks with the nodes; nothing is pending after this.
  pendingAdjustments_ = 0;
  StopExclusionWizard();
  if (Loaded() && m.regionsChanged) {
    m.SaveTouchRects();
    m.regionsChanged = false;
  }
  // The service writes its working copy to the frame and releases the device.
  if (Loaded() && client_) client_->ApplyTouchDeviceConfig(m.deviceId);
  widgets_.arrows[kArrowReset]->Disable();
  widgets_.apply->Disable();
}

// Switch changes held in the service stay there: no recover is sent.
void PanelMainWindow::RevertSettings() {
  CDeviceModel& m = deviceModel_;
  if (Loaded()) {
    for (size_t i = 0; i < m.calibration.size(); ++i) {
      CalibrationNode& node = m.calibration[i];
      if (!node.pending) continue;
      if (client_)
        client_->DeviceCalibrationFineTuning({m.deviceId, static_cast<uint8_t>(i), kFineTuneZero, 0});
      node.pending = false;
    }
    pendingAdjustments_ = 0;
    if (exclusionRunning_) {
      StopExclusionWizard();
      if (m.regionsChanged) {
        m.regionsChanged = false;
        m.LoadTouchRects(true);
      }
    }
  }
  CancelDiagnosisRecord(true);
  widgets_.apply->Disable();
  widgets_.arrows[kArrowReset]->Disable();
}

void PanelMainWindow::FillTouchRectList() {
  if (!touchRects_) touchRects_ = std::make_unique<CDlgTouchrectList>();
  touchRects_->ClearItems();
  for (const CalibrationNode& n : deviceModel_.calibration) {
    char text[32];
    std::snprintf(text, sizeof text, kTouchRectItemFormat, n.touchRectId + 1);
    const std::string t(text);
    touchRects_->AddItem({std::u16string(t.begin(), t.end()), n.touchRectId + 1, n.virtualRect});
  }
}

// The chosen rectangle's position in the node list: two displays may share a touchRectId,
// so the id cannot tell their rectangles apart. -1 for none.
int PanelMainWindow::ChosenTouchRect() const {
  const int n = touchRects_ ? touchRects_->chosenIndex() : -1;
  return n >= 0 && n < static_cast<int>(deviceModel_.calibration.size()) ? n : -1;
}

void PanelMainWindow::ChooseTouchRect() {
  if (!touchRects_) touchRects_ = std::make_unique<CDlgTouchrectList>();
  const int result = RunModalChild(*touchRects_);
  if (result == QDialog::Accepted && touchRects_->chosen() && currentPage_ == kPageAdvanced)
    PaintPage(kPageAdvanced);
  OnTouchRectChosen();
}

void PanelMainWindow::DrawAdjustingBand(QPainter& p) {
  const TouchRectItem* item = touchRects_ ? touchRects_->chosen() : nullptr;
  if (!item) return;
  // The text holds one %d for the number; anything else in it is shown as it stands.
  std::u16string text = LoadLangText(kTextAdjusting);
  if (const size_t at = text.find(u"%d"); at != std::u16string::npos) {
    const std::string number = std::to_string(item->number);
    text.replace(at, 2, std::u16string(number.begin(), number.end()));
  }
  FillRect(p, kAdjustingBand, kAdjustingBandColour);
  PanelGraphics g{&p, measurer_.get()};
  DrawTextBlock(g, text, kAdjustingBand, 12, kFontRegular, 0xFFFFFFFF, TextAlign::Centre, TextAlign::Centre);
}

void PanelMainWindow::OnTouchRectChosen() {
  const int n = ChosenTouchRect();
  for (int i = 0; i < kArrowReset; ++i) {
    CPngButton& arrow = *widgets_.arrows[static_cast<size_t>(i)];
    if (n >= 0)
      arrow.Enable();
    else
      arrow.Disable();
  }
  CPngButton& reset = *widgets_.arrows[kArrowReset];
  if (n >= 0 && deviceModel_.calibration[static_cast<size_t>(n)].pending)
    reset.Enable();
  else
    reset.Disable();
}

void PanelMainWindow::FineTune(int arrow) {
  const int n = ChosenTouchRect();
  if (!Loaded() || n < 0 || arrow < 0 || arrow >= kArrowReset) return;
  widgets_.apply->Enable();
  widgets_.arrows[kArrowReset]->Enable();
  CalibrationNode& node = deviceModel_.calibration[static_cast<size_t>(n)];
  if (!node.pending) {
    node.pending = true;
    ++pendingAdjustments_;
  }
  // The service keeps the stretch within its range; the result is not read.
  const ArrowAction a = kArrowActions[static_cast<size_t>(arrow)];
  if (client_)
    client_->DeviceCalibrationFineTuning(
        {deviceModel_.deviceId, static_cast<uint8_t>(n), a.operation, a.step});
}

void PanelMainWindow::ResetFineTune() {
  const int n = ChosenTouchRect();
  if (!Loaded() || n < 0) return;
  widgets_.arrows[kArrowReset]->Disable();
  CalibrationNode& node = deviceModel_.calibration[static_cast<size_t>(n)];
  if (node.pending) {
    if (client_)
      client_->DeviceCalibrationFineTuning(
          {deviceModel_.deviceId, static_cast<uint8_t>(n), kFineTuneZero, 0});
    node.pending = false;
    --pendingAdjustments_;
  }
  if (currentPage_ == kPageAdvanced && !protocolChanged_ && pendingAdjustments_ == 0)
    widgets_.apply->Disable();
}

}  // namespace nuvix
