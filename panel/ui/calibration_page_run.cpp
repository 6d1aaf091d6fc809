// The Calibration page's runs: the screen calibration, the video-wall dialog, the displays
// carried over a change of the desktop, and the whiteboard shortcut icons.
#include <QDialog>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "common/hardware_dev_config.h"
#include "panel/core/device_config_io.h"
#include "panel/core/fixed_texts.h"
#include "panel/core/panel_dialogs.h"
#include "panel/ui/calibration_page.h"
#include "panel/ui/calibration_window.h"
#include "panel/ui/device_model.h"
#include "panel/ui/dlg_monitor_matrix.h"
#include "panel/ui/dlg_shortcut_cali.h"
#include "panel/ui/dlg_shortcut_key.h"

namespace nuvix {

namespace {

constexpr int kCalibrationDevicesMax = 32;
constexpr int kDoneDevicesMax = 100;
constexpr int kMaxListedDevices = 32;
constexpr uint32_t kTextDisplaysChanged = 343;
constexpr uint32_t kTextDisplaysChangedWarning = 342;
constexpr uint32_t kTextCalibrationFailed = 166;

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

QString NameOf(const DisplayEntry& e) {
  size_t n = 0;
  while (n < e.interfaceName.size() && e.interfaceName[n]) ++n;
  return QString::fromUtf16(e.interfaceName.data(), static_cast<qsizetype>(n));
}

DisplayEntry* FindByName(DisplayList* list, const QString& name) {
  if (!list) return nullptr;
  for (auto& e : list->entries)
    if (NameOf(*e).compare(name, Qt::CaseInsensitive) == 0) return e.get();
  return nullptr;
}

}  // namespace

CCalibrationWindow& CalibrationPage::calibrationWindow() {
  if (!calibrationWindow_) calibrationWindow_ = std::make_unique<CCalibrationWindow>();
  return *calibrationWindow_;
}

bool CalibrationPage::CalibrationTakesFrame(const TouchPointFrame& frame) {
  if (!calibrating_ || !calibrationWindow_) return false;
  return calibrationWindow_->OnTouchFrame(frame);
}

void CalibrationPage::OnCalibrationKey(int key) {
  if (calibrationWindow_) calibrationWindow_->OnKeyDown(key);
}

void CalibrationPage::StartCalibration() {
  IDialogs& dialogs = host_.dialogs();
  if (displayConfigChanged_) {
    dialogs.MessageBox(LoadLangText(kTextDisplaysChanged), kPanelWindowTitle, BoxIcon::kInformation,
                       BoxButtons::kOk);
    displayConfigChanged_ = false;
    return;
  }
  SdkClient* client = host_.client();
  if (!client || calibrating_) return;
  std::vector<DeviceInfo> devices(kCalibrationDevicesMax);
  int count = kCalibrationDevicesMax;
  if (client->GetDeviceList(devices.data(), &count) != kSdkOk) return;
  count = std::clamp(count, 0, kCalibrationDevicesMax);

  // A device that cannot be switched ends the start; those switched before it get their
  // outputs back instead of staying held with them off.
  std::vector<uint32_t> switched;
  for (int i = 0; i < count; ++i) {
    const uint32_t id = devices[static_cast<size_t>(i)].deviceId;
    if (!host_.SwitchOutputsOff(id)) {
      host_.RecoverDevices(switched);
      calibrating_ = false;
      dialogs.MessageBox(LoadLangText(kTextCalibrationFailed), kPanelWindowTitle, BoxIcon::kError,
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
    host_.RecoverDevices(switched);
    host_.ShowPanel();
    dialogs.MessageBox(LoadLangText(kTextCalibrationFailed), kPanelWindowTitle, BoxIcon::kError,
                       BoxButtons::kOk);
    return;
  }
  host_.HideForCalibration();
}

void CalibrationPage::OnCalibrationDone(int) {
  if (SdkClient* client = host_.client()) {
    std::vector<DeviceInfo> devices(kDoneDevicesMax);
    int count = kDoneDevicesMax;
    if (client->GetDeviceList(devices.data(), &count) == kSdkOk) {
      count = std::clamp(count, 0, kDoneDevicesMax);
      for (int i = 0; i < count; ++i)
        client->RecoverTouchDeviceConfig(devices[static_cast<size_t>(i)].deviceId);
      // After a cancelled run the window has dropped its results already.
      const auto& results = calibrationWindow().run().results();
      CDeviceModel& model = host_.deviceModel();
      for (int i = 0; i < count; ++i) {
        const uint32_t id = devices[static_cast<size_t>(i)].deviceId;
        const auto it = std::find_if(results.begin(), results.end(), [id](const CalibrationResult& r) {
          return r.config.deviceId == id && r.config.count != 0;
        });
        if (it == results.end()) continue;
        client->SetDeviceCalibrationConfig(it->config, 1);
        if (model.loaded) model.LoadCalibrationConfig(true);
      }
    }
  }
  calibrating_ = false;
  host_.ShowPanel();
}

CalibrationPage::DisplaysBefore CalibrationPage::TakeDisplays() {
  DisplaysBefore before;
  before.list = std::move(displays_);
  before.hadChosen = chosenDisplay_ != nullptr;
  before.chosenName = before.hadChosen ? NameOf(*chosenDisplay_) : QString();
  chosenDisplay_ = nullptr;
  return before;
}

void CalibrationPage::CarryOverDisplays(DisplaysBefore before) {
  chosenDisplay_ = nullptr;
  if (displays_) {
    for (auto& e : displays_->entries) {
      const DisplayEntry* old = FindByName(before.list.get(), NameOf(*e));
      if (!old) continue;
      e->wallRows = old->wallRows;
      e->wallCols = old->wallCols;
      e->wallCount = old->wallCount;
      e->selected = old->selected;
    }
    if (before.hadChosen) chosenDisplay_ = FindByName(displays_.get(), before.chosenName);
  }
  const int oldCount = before.list ? before.list->count : 0;
  const int newCount = displays_ ? displays_->count : 0;
  before.list.reset();
  if (oldCount != newCount) {
    displayConfigChanged_ = true;
    host_.dialogs().MessageBox(LoadLangText(kTextDisplaysChangedWarning), kPanelWindowTitle,
                               BoxIcon::kWarning, BoxButtons::kOk);
  }
  ComputeDisplayMapGeometry();
  if (widgets_.identify) {
    if (chosenDisplay_)
      widgets_.identify->Enable();
    else
      widgets_.identify->Disable();
  }
}

bool CalibrationPage::RunVideoWallDialog(int* rows, int* cols) {
  if (runVideoWall_) return runVideoWall_(rows, cols);
  CMonitorMatrix dialog(host_.dialogs(), host_.view());
  dialog.rows = *rows;
  dialog.cols = *cols;
  dialog.Load();
  if (host_.RunModalChild(dialog) != QDialog::Accepted) return false;
  *rows = dialog.rows;
  *cols = dialog.cols;
  return true;
}

void CalibrationPage::OnMapDoubleClick(int x, int y) {
  if (!displays_ || !PointInRect(map_, x, y)) return;
  for (auto& e : displays_->entries) {
    if (!PointInRect(e->tile, x, y)) continue;
    int rows = e->wallRows, cols = e->wallCols;
    if (RunVideoWallDialog(&rows, &cols)) {
      e->wallRows = rows;
      e->wallCols = cols;
      e->wallCount = rows * cols;
      host_.SlideToPage(kPageCalibration);
    }
    return;
  }
}

void CalibrationPage::EditShortcutIcons() {
  const CDeviceModel& model = host_.deviceModel();
  SdkClient* client = host_.client();
  IDialogs& dialogs = host_.dialogs();
  if (!model.loaded || !client) {
    dialogs.MessageBox(LoadLangText(188), kPanelWindowTitle, BoxIcon::kWarning, BoxButtons::kOk);
    return;
  }
  const uint32_t id = model.deviceId;
  HardwareDevConfig config;
  if (!ReadDeviceHardwareConfig(*client, id, config))
    config = MakeDefaultHardwareDevConfigForLetter(model.info.hardwareLetter);
  const bool ok = shortcutDialogRunner_ ? shortcutDialogRunner_(config) : [&] {
    CDlgShortcutKey dlg(config, dialogs, &host_.widgetOwner(), host_.view());
    return host_.RunModalChild(dlg) == QDialog::Accepted;
  }();
  if (!ok) return;
  // The strips go over what the device holds now, so that a first read that failed does
  // not put the defaults over its calibration, touch areas and settings. Only when this
  // read fails too is the whole record written.
  HardwareDevConfig target;
  if (ReadDeviceHardwareConfig(*client, id, target)) {
    target.ButtonRectCount = config.ButtonRectCount;
    target.ButtonRects = config.ButtonRects;
  } else {
    target = config;
  }
  target.FunSettings |= FunBit::CalButton;
  if (WriteDeviceHardwareConfig(*client, id, target) == kSdkOk)
    dialogs.MessageBox(LoadLangText(314), kPanelWindowTitle, BoxIcon::kInformation, BoxButtons::kOk);
  else
    dialogs.MessageBox(LoadLangText(315), kPanelWindowTitle, BoxIcon::kError, BoxButtons::kOk);
}

void CalibrationPage::OnShortcutCaliStart(CDlgShortcutCali* dialog) {
  shortcutCali_ = dialog;
  SdkClient* client = host_.client();
  if (!dialog || !client) return;
  std::vector<uint32_t> ids;
  if (!ListDevices(*client, ids)) return;
  for (uint32_t id : ids) {
    if (!host_.SwitchOutputsOff(id)) {
      shortcutCalibrating_ = false;
      host_.dialogs().MessageBox(LoadLangText(166), kPanelWindowTitle, BoxIcon::kError, BoxButtons::kOk);
      return;
    }
  }
  shortcutCalibrating_ = true;
}

void CalibrationPage::OnShortcutCaliStop() { shortcutCalibrating_ = false; }

void CalibrationPage::OnShortcutCaliRestore() {
  // The dialog is going: no frame may reach it any more.
  shortcutCali_ = nullptr;
  shortcutCalibrating_ = false;
  SdkClient* client = host_.client();
  if (!client) return;
  std::vector<uint32_t> ids;
  if (!ListDevices(*client, ids)) return;
  for (uint32_t id : ids) client->RecoverTouchDeviceConfig(id);
}

bool CalibrationPage::ShortcutCalibrationTakesFrame(const TouchPointFrame& frame) {
  if (!shortcutCalibrating_ || !shortcutCali_) return false;
  shortcutCali_->OnTouchFrame(&frame);
  return true;
}

}  // namespace nuvix
