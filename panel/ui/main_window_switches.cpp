// Device power, the output switches and palm recognition.
#include <QDialog>

#include <vector>

#include "panel/core/fixed_texts.h"
#include "panel/ui/main_window.h"
#include "platform/virtual_touch_probe.h"

namespace nuvix {

namespace {

// Palm recognition sets the largest point size with every toggle.
constexpr uint16_t kPalmMaxPointSizeMm = 2500;
constexpr uint32_t kTextNoVirtualHid = 151;
constexpr uint32_t kTextDisableTouch = 344;

}  // namespace

bool PanelMainWindow::OnSwitchCommand(uintptr_t widget) {
  auto is = [widget](const auto& w) { return w && reinterpret_cast<uintptr_t>(w.get()) == widget; };
  WindowWidgets& w = widgets_;
  if (is(w.switches[kSwitchMaxPoints])) {
    // The capacity badge only shows the frame's number of touches.
  } else if (is(w.switches[kSwitchDevice])) {
    ToggleDevicePower();
    ShowPage(currentPage_);
  } else if (is(w.switches[kSwitchHid])) {
    ToggleHidOutput();
  } else if (is(w.switches[kSwitchMouse])) {
    ToggleMouseOutput();
  } else if (is(w.switches[kSwitchTuio])) {
    ToggleTuioOutput();
  } else if (is(w.switches[kSwitchFlash])) {
    ToggleFlashOutput();
  } else if (is(w.switches[kSwitchPalm])) {
    TogglePalmRecognition();
  } else {
    return false;
  }
  return true;
}

bool PanelMainWindow::IsVirtualHidPresent() const { return FindVirtualTouchScreen(sysfsRoot_); }

int PanelMainWindow::RunModalChild(QDialog& dialog) {
  modalChild_ = &dialog;
  const int result = modalRunner_ ? modalRunner_(dialog) : dialog.exec();
  modalChild_ = nullptr;
  return result;
}

// Switching the last input of the frame off leaves the user with mouse and keyboard only.
bool PanelMainWindow::AskDisableTouch() {
  return dialogs().MessageBox(LoadLangText(kTextDisableTouch), kPanelWindowTitle, BoxIcon::kQuestion,
                              BoxButtons::kYesNo) == kBoxYes;
}

void PanelMainWindow::ToggleDevicePower() {
  if (!Loaded() || !client_) return;
  const CDeviceModel& m = deviceModel_;
  DeviceState state{};
  state.deviceId = m.deviceId;
  // The results are not used: the service's state event updates the panel.
  if (m.info.runState == kRunStateRunning) {
    if ((m.settings.hidOutput || m.settings.mouseOutput) && !AskDisableTouch()) return;
    client_->StopTouchDevice(&state);
  } else {
    client_->StartTouchDevice(&state);
  }
}

// After a settings write: a refused one leaves the switches showing what the service
// holds; an accepted one reloads the model and makes Apply usable.
void PanelMainWindow::AfterSwitchWrite(int result) {
  CDeviceModel& m = deviceModel_;
  if (result != kSdkOk) {
    DeviceSettingConfig s{};
    s.deviceId = m.deviceId;
    if (client_->GetDeviceSettingConfig(&s) == kSdkOk) m.settings = s;
    DeviceAdvanceConfig a{};
    a.deviceId = m.deviceId;
    if (client_->GetDeviceAdvanceConfig(&a) == kSdkOk) m.advance = a;
    auto show = [](CPngSwitchButton& b, bool on) { on ? b.SwitchOn() : b.SwitchOff(); };
    const bool hid = IsVirtualHidPresent();
    WindowWidgets& w = widgets_;
    show(*w.switches[kSwitchHid], hid && m.settings.hidOutput);
    show(*w.switches[kSwitchMouse], hid && m.settings.mouseOutput);
    show(*w.switches[kSwitchTuio], m.settings.tuioOutput);
    show(*w.switches[kSwitchFlash], m.settings.flashOutput);
    show(*w.switches[kSwitchPalm], m.advance.palmRejection == 1);
    return;
  }
  // The reload rebuilds the calibration nodes; unsaved fine tuning stays marked, so that
  // Apply saves it and Revert zeroes it.
  std::vector<bool> pending;
  for (const CalibrationNode& n : m.calibration) pending.push_back(n.pending);
  m.LoadDevice(m.deviceId);
  if (m.calibration.size() == pending.size()) {
    for (size_t i = 0; i < pending.size(); ++i) m.calibration[i].pending = pending[i];
  } else {
    advanced_.ForgetPendingAdjustments();
  }
  widgets_.apply->Enable();
}

void PanelMainWindow::ToggleHidOutput() { ToggleTouchOutput(&DeviceSettingConfig::hidOutput); }
void PanelMainWindow::ToggleMouseOutput() { ToggleTouchOutput(&DeviceSettingConfig::mouseOutput); }
void PanelMainWindow::ToggleTuioOutput() { ToggleSwitch(&DeviceSettingConfig::tuioOutput); }
void PanelMainWindow::ToggleFlashOutput() { ToggleSwitch(&DeviceSettingConfig::flashOutput); }

// The HID and mouse outputs are never on together; switching the one that is on off while
// the other is off too leaves no touch input, so the user is asked first.
void PanelMainWindow::ToggleTouchOutput(uint8_t DeviceSettingConfig::*output) {
  if (!Loaded() || !client_) return;
  if (!IsVirtualHidPresent()) {
    ShowStatus(kStatusError, kTextNoVirtualHid, false);
    return;
  }
  DeviceSettingConfig s{};
  s.deviceId = deviceModel_.deviceId;
  if (client_->GetDeviceSettingConfig(&s) != kSdkOk) return;
  uint8_t& mine = s.*output;
  uint8_t& other = output == &DeviceSettingConfig::hidOutput ? s.mouseOutput : s.hidOutput;
  if (mine) {
    if (!other && !AskDisableTouch()) return;
    mine = 0;
  } else {
    mine = 1;
    other = 0;
  }
  AfterSwitchWrite(client_->SetDeviceSettingsConfig(s, 0));
}

void PanelMainWindow::ToggleSwitch(uint8_t DeviceSettingConfig::*output) {
  if (!Loaded() || !client_) return;
  DeviceSettingConfig s{};
  s.deviceId = deviceModel_.deviceId;
  if (client_->GetDeviceSettingConfig(&s) != kSdkOk) return;
  s.*output = s.*output ? 0 : 1;
  AfterSwitchWrite(client_->SetDeviceSettingsConfig(s, 0));
}

// Written to the frame at once.
void PanelMainWindow::TogglePalmRecognition() {
  if (!Loaded() || !client_) return;
  DeviceAdvanceConfig a{};
  a.deviceId = deviceModel_.deviceId;
  if (client_->GetDeviceAdvanceConfig(&a) != kSdkOk) return;
  a.maxPointSizeMM = kPalmMaxPointSizeMm;
  a.palmRejection = a.palmRejection ? 0 : 1;
  AfterSwitchWrite(client_->SetDeviceAdvanceConfig(a, 1));
}

}  // namespace nuvix
