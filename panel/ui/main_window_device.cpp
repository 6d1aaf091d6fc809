// The selected device: the service connection, the device model and what the widgets show
// of it.
#include "panel/ui/main_window.h"

namespace nuvix {

namespace {

// Turns the state of the service connection and of the loaded device into what the window shows:
// enabled tabs and buttons, switch positions and the status line. SetServiceConnected starts from
// the connection alone; when it is lost with a device loaded, it deselects the device and hands
// over to OnDeviceModelChanged, which sets the widgets from deviceModel_ and shows a page.
// Enabling widgets there would undo the lock of a running wizard or recording, so it ends by
// calling LockForDiagnosisTask again.
void SetSwitch(CPngSwitchButton& s, bool on) {
  if (on)
    s.SwitchOn();
  else
    s.SwitchOff();
}

}  // namespace

void PanelMainWindow::SetServiceConnected(bool connected) {
  connected_ = connected;
  // Before BuildUi there are no widgets to set, so only the flag is kept.
  if (!built_) return;
  SelectBaseSurface(connected);
  WindowWidgets& w = widgets_;
  DiagnosisWidgets& dw = diagnosis_.widgets();
  for (int i : {kPageGeneral, kPageDiagnosis, kPageAbout}) w.tabs[static_cast<size_t>(i)]->Enable();
  // These two stay off even when connected: OnDeviceModelChanged enables them once a running
  // device is loaded.
  for (int i : {kPageCalibration, kPageAdvanced}) w.tabs[static_cast<size_t>(i)]->Disable();
  // The new background wiped the frame's widgets: each repaints as its state is set.
  for (auto& s : w.switches) {
    if (connected)
      s->Enable();
    else
      s->Disable();
  }
  w.ok->Enable();
  w.cancel->Enable();
  w.apply->Disable();
  if (w.deviceList) RepaintDropList(*w.deviceList);
  for (size_t k = 0; k < kDiagnosisSubPages; ++k) {
    // Sub-page 2 stays reachable without the service; the wait for the service at start is shown
    // there.
    if (connected || k == 2)
      dw.subTabs[k]->Enable();
    else
      dw.subTabs[k]->Disable();
  }
  // OnDeviceModelChanged shows the page itself, hence the return before PaintPage.
  if (!connected && Loaded()) {
    deviceModel_.Deselect();
    OnDeviceModelChanged();
    return;
  }
  PaintPage(currentPage_);
}

void PanelMainWindow::SelectDevice(uint32_t id) { deviceModel_.LoadDevice(id); }

void PanelMainWindow::DeselectDevice() {
  if (!Loaded()) return;
  deviceModel_.Deselect();
  SendWidgetMessage(WM_DEVICE_MODEL_CHANGED, 0, 0);
}

void PanelMainWindow::OnDeviceModelChanged() {
  // The model was loaded again (a selection, a write of the panel, a state event): the
  // emulation reads the device again too.
  ForgetEmulationCache(deviceModel_.deviceId);
  if (!built_) return;
  ComputePreviewGeometry();
  WindowWidgets& w = widgets_;
  DiagnosisWidgets& dw = diagnosis_.widgets();
  auto usable = [](CPngButton& b, bool on) {
    if (on)
      b.Enable();
    else
      b.Disable();
  };
  if (Loaded()) {
    const CDeviceModel& m = deviceModel_;
    for (int i : {kPageGeneral, kPageDiagnosis, kPageAbout}) w.tabs[static_cast<size_t>(i)]->Enable();
    // A device that is loaded but not running keeps Calibration, Advanced, recording and the
    // exclusion wizard out of reach.
    const bool running = m.info.runState == kRunStateRunning;
    SetSwitch(*w.switches[kSwitchDevice], running);
    for (CPngButton* b : {w.tabs[kPageCalibration].get(), w.tabs[kPageAdvanced].get(), dw.recordStart.get(),
                          dw.exclusionStart.get(), dw.exclusionClear.get()})
      usable(*b, running);
    SetSwitch(*w.switches[kSwitchMaxPoints], true);
    const bool hid = IsVirtualHidPresent();
    // HID and mouse show as on only while the virtual touch screen exists: hidOutput = 1 without
    // it still shows off. TUIO and flash follow their setting alone.
    SetSwitch(*w.switches[kSwitchHid], hid && m.settings.hidOutput);
    SetSwitch(*w.switches[kSwitchMouse], hid && m.settings.mouseOutput);
    SetSwitch(*w.switches[kSwitchTuio], m.settings.tuioOutput);
    SetSwitch(*w.switches[kSwitchFlash], m.settings.flashOutput);
    SetSwitch(*w.switches[kSwitchPalm], m.advance.palmRejection == 1);
    w.ok->Enable();
    w.cancel->Enable();
    advanced_.OnDeviceLoaded(m);
    if (currentPage_ == kPageCalibration || currentPage_ == kPageAdvanced)
      ShowPage(kPageGeneral);
    else
      ShowPage(currentPage_);
    dw.configExport->Enable();
    dw.configModify->Enable();
    if (client_) {
      DeviceState state{};
      state.deviceId = m.deviceId;
      // If the state cannot be read, the status line stays as it was.
      if (client_->GetDeviceState(&state) == kSdkOk) ShowDeviceStateText(state);
    }
  } else {
    // Only Advanced gives way to General; any other current page is shown again.
    ShowPage(currentPage_ == kPageAdvanced ? kPageGeneral : currentPage_);
    for (int i : {kPageGeneral, kPageDiagnosis, kPageAbout}) w.tabs[static_cast<size_t>(i)]->Enable();
    for (int i : {kPageCalibration, kPageAdvanced}) w.tabs[static_cast<size_t>(i)]->Disable();
    for (auto& s : w.switches) s->Disable();
    w.ok->Enable();
    w.cancel->Enable();
    dw.exclusionStart->Disable();
    dw.exclusionClear->Disable();
    dw.configExport->Disable();
    dw.configModify->Disable();
  }
  // A running wizard or recording keeps the panel locked.
  if (diagnosis_.exclusionRunning()) LockForDiagnosisTask(true, 1);
  if (diagnosis_.recordRunning()) {
    LockForDiagnosisTask(true, 2);
    diagnosis_.LockRecordButtons(true);
  }
}

// What a running wizard or recording keeps the user from: the other Diagnosis sub-pages,
// the device list, the other tabs and the device area's controls.
void PanelMainWindow::LockForDiagnosisTask(bool lock, int subPage) {
  WindowWidgets& w = widgets_;
  auto usable = [this](CPngButton& b, bool on) {
    if (on)
      b.Enable();
    else
      b.Disable();
  };
  // The task's own sub-tab is left as it is: with subPage 1, the lock touches 0, 2 and 3.
  for (size_t k = 0; k < kDiagnosisSubPages; ++k)
    if (static_cast<int>(k) != subPage) usable(*diagnosis_.widgets().subTabs[k], !lock);
  if (w.deviceList) {
    // An open list is closed before it is disabled, so that it cannot stay open during the task.
    if (lock && w.deviceList->state() == kDropListOpen) w.deviceList->Close();
    w.deviceList->enabled = !lock;
    RepaintDropList(*w.deviceList);
  }
  for (int page : {kPageGeneral, kPageAbout, kPageCalibration})
    usable(*w.tabs[static_cast<size_t>(page)], !lock);
  // Unlocking gives Advanced back only if a device is still loaded.
  usable(*w.tabs[kPageAdvanced], !lock && Loaded());
  for (auto& s : w.switches) usable(*s, !lock);
}

void PanelMainWindow::ShowDeviceStateText(const DeviceState& state) {
  uint32_t text = 0;
  switch (state.statusCode) {
    case 0:
      // A good state clears the line only if the model's last known status was an error; otherwise
      // another message may be standing there and is kept.
      if (deviceModel_.info.statusCode != 0) ShowStatus(kStatusClear, 0, false);
      return;
    case 1:
      text = 205;
      break;
    case 2:
      text = 215;
      break;
    case 3:
      text = 207;
      break;
    case 4:
      text = 208;
      break;
    case 6:
    // Codes 6 and 7 leave the status line untouched.
    case 7:
      return;
    case 8:
      text = 282;
      break;
    case 9:
      text = 341;
      break;
    default:
      // Codes without a case of their own, such as 5, share this text.
      text = 224;
      break;
  }
  ShowStatus(kStatusError, text, true);
}

}  // namespace nuvix
