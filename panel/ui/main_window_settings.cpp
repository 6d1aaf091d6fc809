// OK, Apply and Cancel: the pages' pending changes written to the frame or dropped.
#include "panel/ui/main_window.h"

namespace nuvix {

bool PanelMainWindow::OnSettingsCommand(uintptr_t widget) {
  auto is = [widget](const auto& w) { return w && reinterpret_cast<uintptr_t>(w.get()) == widget; };
  WindowWidgets& w = widgets_;
  if (is(w.ok)) {
    ApplySettings();
    HideOrEnd();
  } else if (is(w.cancel)) {
    RevertSettings();
    HideOrEnd();
  } else if (is(w.apply)) {
    ApplySettings();
  } else {
    return false;
  }
  return true;
}

void PanelMainWindow::ApplySettings() {
  CDeviceModel& m = deviceModel_;
  advanced_.SaveFineTuning();
  diagnosis_.StopExclusionWizard();
  if (Loaded() && m.regionsChanged) {
    m.SaveTouchRects();
    m.regionsChanged = false;
  }
  // The service writes its working copy to the frame and releases the device.
  if (Loaded() && client_) client_->ApplyTouchDeviceConfig(m.deviceId);
  advanced_.widgets().arrows[kArrowReset]->Disable();
  widgets_.apply->Disable();
}

// Switch changes held in the service stay there: no recover is sent.
void PanelMainWindow::RevertSettings() {
  CDeviceModel& m = deviceModel_;
  if (Loaded()) {
    advanced_.ZeroFineTuning();
    if (diagnosis_.exclusionRunning()) {
      diagnosis_.StopExclusionWizard();
      if (m.regionsChanged) {
        m.regionsChanged = false;
        m.LoadTouchRects(true);
      }
    }
  }
  diagnosis_.CancelDiagnosisRecord(true);
  widgets_.apply->Disable();
  advanced_.widgets().arrows[kArrowReset]->Disable();
}

}  // namespace nuvix
