// The device tools of the Diagnosis page: the system reports, the status text to the
// clipboard, restart and factory reset.
#include "panel/core/panel_dialogs.h"
#include "panel/core/system_tools.h"
#include "panel/ui/device_model.h"
#include "panel/ui/diagnosis_files.h"
#include "panel/ui/diagnosis_page.h"

namespace nuvix {

namespace {

constexpr uint32_t kTextDeviceManager = 204, kTextServices = 217;
constexpr uint32_t kTextCopied = 280, kTextCopyFailed = 281;
constexpr uint32_t kTextFactoryReset = 302, kTextAskFactoryReset = 316;
constexpr uint32_t kTextResetDone = 317, kTextResetFailed = 318;

}  // namespace

// Linux has no device manager or services console: the buttons show what those would, the
// frames on the USB bus and the touch service's unit, as read-only reports.
void DiagnosisPage::RunSystemReport(bool services) {
  DiagnosisFiles& f = diagnosisFiles();
  if (f.reportRunning) return;
  f.reportRunning = true;
  widgets_.openDeviceManager->Disable();
  widgets_.openServices->Disable();
  const std::u16string text =
      services ? f.systemTools->ServiceStatusReport() : f.systemTools->UsbFramesReport();
  host_.dialogs().ShowReport(LoadLangText(services ? kTextServices : kTextDeviceManager), text);
  widgets_.openDeviceManager->Enable();
  widgets_.openServices->Enable();
  f.reportRunning = false;
}

void DiagnosisPage::FactoryReset() {
  if (!loaded() || !client()) return;
  const int answer =
      host_.dialogs().MessageBox(LoadLangText(kTextAskFactoryReset), LoadLangText(kTextFactoryReset),
                                 BoxIcon::kWarning, BoxButtons::kYesNo);
  if (answer != kBoxYes) return;
  const uint32_t id = model().deviceId;
  if (client()->RecoverDeviceHardwareDevConfig(id) != kSdkOk) {
    host_.ShowStatus(kStatusError, kTextResetFailed, false);
    return;
  }
  host_.ShowStatus(kStatusInfo, kTextResetDone, false);
  model().LoadDevice(id);
}

bool DiagnosisPage::OnDeviceToolCommand(uintptr_t widget) {
  auto is = [widget](const auto& w) { return w && reinterpret_cast<uintptr_t>(w.get()) == widget; };
  if (is(widgets_.openDeviceManager) || is(widgets_.openServices)) {
    RunSystemReport(is(widgets_.openServices));
  } else if (is(widgets_.copyToClipboard)) {
    if (host_.dialogs().SetClipboardText(statusClipboard_.text()))
      host_.ShowStatus(kStatusInfo, kTextCopied, false);
    else
      host_.ShowStatus(kStatusError, kTextCopyFailed, false);
  } else if (is(widgets_.restartDevice)) {
    if (loaded() && client()) client()->RestartTouchDevice(model().deviceId);
  } else if (is(widgets_.factoryReset)) {
    FactoryReset();
  } else {
    return false;
  }
  return true;
}

}  // namespace nuvix
