// Whiteboard shortcut icons: their dialog and their calibration by touch.
#include <span>

#include "common/hardware_dev_config.h"
#include "panel/core/device_config_io.h"
#include "panel/core/fixed_texts.h"
#include "panel/ui/dlg_shortcut_cali.h"
#include "panel/ui/dlg_shortcut_key.h"
#include "panel/ui/main_window.h"
#include "panel/ui/panel_graphics.h"

namespace nuvix {
namespace {

constexpr int kMaxListedDevices = 32;

// The listed devices (at most 32); false when the list cannot be had.
bool ListDevices(SdkClient& client, std::vector<uint32_t>& ids) {
  std::vector<DeviceInfo> list(kMaxListedDevices);
  int count = kMaxListedDevices;
  if (client.GetDeviceList(list.data(), &count) != kSdkOk) return false;
  if (count < 0) count = 0;
  if (count > kMaxListedDevices) count = kMaxListedDevices;
  for (int i = 0; i < count; ++i) ids.push_back(list[size_t(i)].deviceId);
  return true;
}

}  // namespace

bool PanelMainWindow::OnShortcutCommand(uintptr_t widget) {
  if (!widgets_.shortcutIcons || reinterpret_cast<uintptr_t>(widgets_.shortcutIcons.get()) != widget)
    return false;
  EditShortcutIcons();
  return true;
}

void PanelMainWindow::EditShortcutIcons() {
  if (!Loaded() || !client_) {
    dialogs().MessageBox(LoadLangText(188), kPanelWindowTitle, BoxIcon::kWarning, BoxButtons::kOk);
    return;
  }
  const uint32_t id = deviceModel_.deviceId;
  HardwareDevConfig config;
  if (!ReadDeviceHardwareConfig(*client_, id, config))
    config = MakeDefaultHardwareDevConfigForLetter(deviceModel_.info.hardwareLetter);
  const bool ok = shortcutDialogRunner_ ? shortcutDialogRunner_(config) : [&] {
    CDlgShortcutKey dlg(config, dialogs(), this, view_);
    return RunModalChild(dlg) == QDialog::Accepted;
  }();
  if (!ok) return;
  // The strips go over what the device holds now, so that a first read that failed does
  // not put the defaults over its calibration, touch areas and settings. Only when this
  // read fails too is the whole record written.
  HardwareDevConfig target;
  if (ReadDeviceHardwareConfig(*client_, id, target)) {
    target.ButtonRectCount = config.ButtonRectCount;
    target.ButtonRects = config.ButtonRects;
  } else {
    target = config;
  }
  target.FunSettings |= FunBit::CalButton;
  if (WriteDeviceHardwareConfig(*client_, id, target) == kSdkOk)
    dialogs().MessageBox(LoadLangText(314), kPanelWindowTitle, BoxIcon::kInformation, BoxButtons::kOk);
  else
    dialogs().MessageBox(LoadLangText(315), kPanelWindowTitle, BoxIcon::kError, BoxButtons::kOk);
}

void PanelMainWindow::OnShortcutCaliStart(CDlgShortcutCali* dialog) {
  shortcutCali_ = dialog;
  if (!dialog || !client_) return;
  std::vector<uint32_t> ids;
  if (!ListDevices(*client_, ids)) return;
  for (uint32_t id : ids) {
    if (!SwitchOutputsOff(id)) {
      shortcutCalibrating_ = false;
      dialogs().MessageBox(LoadLangText(166), kPanelWindowTitle, BoxIcon::kError, BoxButtons::kOk);
      return;
    }
  }
  shortcutCalibrating_ = true;
}

void PanelMainWindow::OnShortcutCaliStop() { shortcutCalibrating_ = false; }

void PanelMainWindow::OnShortcutCaliRestore() {
  // The dialog is going: no frame may reach it any more.
  shortcutCali_ = nullptr;
  shortcutCalibrating_ = false;
  if (!client_) return;
  std::vector<uint32_t> ids;
  if (!ListDevices(*client_, ids)) return;
  for (uint32_t id : ids) client_->RecoverTouchDeviceConfig(id);
}

bool PanelMainWindow::ShortcutCalibrationTakesFrame(const TouchPointFrame& frame) {
  if (!shortcutCalibrating_ || !shortcutCali_) return false;
  shortcutCali_->OnTouchFrame(&frame);
  return true;
}

}  // namespace nuvix
