// Screen calibration: starting the calibration window and taking its results.
#include <QWidget>

#include <algorithm>
#include <vector>

#include "panel/core/fixed_texts.h"
#include "panel/ui/calibration_window.h"
#include "panel/ui/main_window.h"

namespace nuvix {

namespace {

constexpr int kCalibrationDevicesMax = 32;
constexpr int kDoneDevicesMax = 100;
constexpr uint32_t kTextDisplaysChanged = 343;
constexpr uint32_t kTextCalibrationFailed = 166;

}  // namespace

CCalibrationWindow& PanelMainWindow::calibrationWindow() {
  if (!calibrationWindow_) calibrationWindow_ = std::make_unique<CCalibrationWindow>();
  return *calibrationWindow_;
}

bool PanelMainWindow::OnCalibrationCommand(uintptr_t widget) {
  if (!widgets_.calibrate || reinterpret_cast<uintptr_t>(widgets_.calibrate.get()) != widget) return false;
  StartCalibration();
  return true;
}

bool PanelMainWindow::CalibrationTakesFrame(const TouchPointFrame& frame) {
  if (!calibrating_ || !calibrationWindow_) return false;
  return calibrationWindow_->OnTouchFrame(frame);
}

// Outputs off, held by the panel (persist 0), and read back; false when the settings
// cannot be read (nothing is written then) or written.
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

void PanelMainWindow::StartCalibration() {
  if (displayConfigChanged_) {
    dialogs().MessageBox(LoadLangText(kTextDisplaysChanged), kPanelWindowTitle, BoxIcon::kInformation,
                         BoxButtons::kOk);
    displayConfigChanged_ = false;
    return;
  }
  if (!client_ || calibrating_) return;
  std::vector<DeviceInfo> devices(kCalibrationDevicesMax);
  int count = kCalibrationDevicesMax;
  if (client_->GetDeviceList(devices.data(), &count) != kSdkOk) return;
  count = std::clamp(count, 0, kCalibrationDevicesMax);

  // A device that cannot be switched ends the start; those switched before it get their
  // outputs back instead of staying held with them off.
  std::vector<uint32_t> switched;
  for (int i = 0; i < count; ++i) {
    const uint32_t id = devices[static_cast<size_t>(i)].deviceId;
    if (!SwitchOutputsOff(id)) {
      RecoverDevices(switched);
      calibrating_ = false;
      dialogs().MessageBox(LoadLangText(kTextCalibrationFailed), kPanelWindowTitle, BoxIcon::kError,
                           BoxButtons::kOk);
      return;
    }
    switched.push_back(id);
  }

  calibrating_ = true;
  const bool started =
      displays_ && calibrationWindow().Start(*displays_, [this](int finish) { OnCalibrationDone(finish); });
  if (!started) {
    // Nothing to calibrate on (no tile): the panel comes back with every output.
    calibrating_ = false;
    RecoverDevices(switched);
    ShowPanel();
    dialogs().MessageBox(LoadLangText(kTextCalibrationFailed), kPanelWindowTitle, BoxIcon::kError,
                         BoxButtons::kOk);
    return;
  }
  HideForCalibration();
}

void PanelMainWindow::OnCalibrationDone(int) {
  if (client_) {
    std::vector<DeviceInfo> devices(kDoneDevicesMax);
    int count = kDoneDevicesMax;
    if (client_->GetDeviceList(devices.data(), &count) == kSdkOk) {
      count = std::clamp(count, 0, kDoneDevicesMax);
      for (int i = 0; i < count; ++i)
        client_->RecoverTouchDeviceConfig(devices[static_cast<size_t>(i)].deviceId);
      // After a cancelled run the window has dropped its results already.
      const auto& results = calibrationWindow().run().results();
      for (int i = 0; i < count; ++i) {
        const uint32_t id = devices[static_cast<size_t>(i)].deviceId;
        const auto it = std::find_if(results.begin(), results.end(), [id](const CalibrationResult& r) {
          return r.config.deviceId == id && r.config.count != 0;
        });
        if (it == results.end()) continue;
        client_->SetDeviceCalibrationConfig(it->config, 1);
        if (Loaded()) deviceModel_.LoadCalibrationConfig(true);
      }
    }
  }
  calibrating_ = false;
  ShowPanel();
}

}  // namespace nuvix
