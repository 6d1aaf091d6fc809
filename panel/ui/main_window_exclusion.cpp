// The touch-area exclusion wizard of Diagnosis sub-page 1. The wizard stays with the
// device it started on: its outputs are off and held while it runs, and Stop gives them
// back and writes that device's areas.
#include "panel/ui/main_window.h"

namespace nuvix {

bool PanelMainWindow::OnExclusionCommand(uintptr_t widget) {
  auto is = [widget](const auto& w) { return w && reinterpret_cast<uintptr_t>(w.get()) == widget; };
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

void PanelMainWindow::RelabelButton(CPngButton& button, uint32_t textId) {
  button.text = LoadLangText(textId, 200);
  RepaintButton(button);
}

// What a running wizard or recording keeps the user from: the other Diagnosis sub-pages,
// the device list, the other tabs and the device area's controls.
void PanelMainWindow::LockForDiagnosisTask(bool lock, int subPage) {
  PanelWidgets& w = widgets_;
  auto usable = [this](CPngButton& b, bool on) {
    if (on)
      b.Enable();
    else
      b.Disable();
  };
  for (size_t k = 0; k < kDiagnosisSubPages; ++k)
    if (static_cast<int>(k) != subPage) usable(*w.subTabs[k], !lock);
  if (w.deviceList) {
    if (lock && w.deviceList->state() == kDropListOpen) w.deviceList->Close();
    w.deviceList->enabled = !lock;
    RepaintDropList(*w.deviceList);
  }
  for (int page : {kPageGeneral, kPageAbout, kPageCalibration})
    usable(*w.tabs[static_cast<size_t>(page)], !lock);
  usable(*w.tabs[kPageAdvanced], !lock && Loaded());
  for (auto& s : w.switches) usable(*s, !lock);
}

void PanelMainWindow::StartExclusionWizard() {
  if (exclusionRunning_ || !Loaded()) return;
  exclusionDeviceId_ = deviceModel_.deviceId;
  SwitchOutputsOff(exclusionDeviceId_);
  exclusionRunning_ = true;
  if (currentPage_ == kPageDiagnosis && currentSubPage_ == 1) DrawExclusionInstruction();
  RelabelButton(*widgets_.exclusionStart, 189);
  LockForDiagnosisTask(true, 1);
}

void PanelMainWindow::StopExclusionWizard() {
  if (!exclusionRunning_) return;
  exclusionRunning_ = false;
  newExclusionRects_.clear();
  if (currentPage_ == kPageDiagnosis && currentSubPage_ == 1) DrawExclusionInstruction();
  RelabelButton(*widgets_.exclusionStart, 180);
  LockForDiagnosisTask(false, 1);
  const uint32_t id = exclusionDeviceId_;
  if (client_) client_->RecoverTouchDeviceConfig(id);
  // The areas live in the selected model, which still holds the wizard's device: a change
  // of selection stops the wizard before the new device loads.
  if (deviceModel_.deviceId == id) deviceModel_.SaveTouchRects();
  ForgetEmulationCache(id);
}

void PanelMainWindow::ClearExclusionAreas() {
  if (!Loaded()) return;
  if (timers_->IsRunning(kTimerTouchDots)) timers_->Stop(kTimerTouchDots);
  deviceModel_.regions.clear();
  const uint32_t id = exclusionRunning_ ? exclusionDeviceId_ : deviceModel_.deviceId;
  if (exclusionRunning_ && client_) client_->RecoverTouchDeviceConfig(id);
  deviceModel_.SaveTouchRects();
  if (exclusionRunning_) SwitchOutputsOff(id);
  bool pending = false;
  for (const CalibrationNode& n : deviceModel_.calibration) pending = pending || n.pending;
  if (widgets_.apply->enabled && !pending && !advanced_.protocolChanged()) {
    widgets_.apply->Disable();
    deviceModel_.regionsChanged = false;
  }
  newExclusionRects_.clear();
  if (currentPage_ == kPageDiagnosis && currentSubPage_ == 1) DrawExclusionCanvas();
}

}  // namespace nuvix
