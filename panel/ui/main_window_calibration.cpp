// What the window does for the Calibration page's runs: every output off and back, the
// window hidden while the calibration runs, and the window built again when the desktop's
// displays change.
#include <QWidget>

#include <vector>

#include "panel/ui/main_window.h"

namespace nuvix {

void PanelMainWindow::EnumerateDisplays() { calibration_.EnumerateDisplays(*displaySource_); }

bool PanelMainWindow::SwitchOutputsOff(uint32_t id) {
  if (!client_) return false;
  DeviceSettingConfig settings{};
  settings.deviceId = id;
  // A configuration that cannot be read is not written over with zeros.
  if (client_->GetDeviceSettingConfig(&settings) != kSdkOk) return false;
  settings.deviceId = id;
  settings.gestureDisable = settings.hidOutput = settings.mouseOutput = settings.tuioOutput =
      settings.flashOutput = 0;
  if (client_->SetDeviceSettingsConfig(settings, 0) != kSdkOk) return false;
  client_->GetDeviceSettingConfig(&settings);
  ForgetEmulationCache(id);
  return true;
}

void PanelMainWindow::RecoverDevices(const std::vector<uint32_t>& ids) {
  if (!client_) return;
  for (uint32_t id : ids) client_->RecoverTouchDeviceConfig(id);
}

void PanelMainWindow::HideForCalibration() {
  // The touch frames keep coming: only the window goes.
  if (timers_->IsRunning(kTimerTouchDots)) timers_->Stop(kTimerTouchDots);
  if (built_) SetPageWidgetsVisible(currentPage_, false);
  if (view_) view_->hide();
  hidden_ = true;
}

void PanelMainWindow::OnDisplayChange() {
  if (!built_) return;
  // The old list is put aside before the rebuild enumerates the displays anew: the
  // settings are carried over from it and the chosen display is found again by name.
  CalibrationPage::DisplaysBefore before = calibration_.TakeDisplays();
  const int page = currentPage_;

  BuildUi(layout_.W, layout_.H);
  OnConnectStateChanged(connected_);
  if (Loaded() && widgets_.deviceList) widgets_.deviceList->SelectById(deviceModel_.deviceId);

  calibration_.CarryOverDisplays(std::move(before));
  if (hidden_) {
    SetPageWidgetsVisible(currentPage_, false);
  } else if (page != currentPage_) {
    ShowPage(page);
  }
}

void PanelMainWindow::OnLButtonDblClk(int x, int y) {
  if (currentPage_ == kPageCalibration) calibration_.OnMapDoubleClick(x, y);
}

}  // namespace nuvix
