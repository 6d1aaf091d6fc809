// The diagnosis record of Diagnosis sub-page 2 and its report. The recording stays with
// the device it started on, whatever the user selects meanwhile; the service writes the
// report into its data folder and the panel copies it where the user chooses.
#include <QDir>
#include <QStandardPaths>

#include "common/utf16.h"
#include "panel/core/panel_dialogs.h"
#include "panel/core/report_file.h"
#include "panel/ui/device_model.h"
#include "panel/ui/diagnosis_page.h"
#include "panel/ui/panel_timers.h"

namespace nuvix {

namespace {

constexpr int kRecordTickMs = 33;
constexpr int kRecordTicksMax = 2000;  // about 66 s

}  // namespace

bool DiagnosisPage::OnRecordCommand(uintptr_t widget) {
  auto is = [widget](const auto& w) { return w && reinterpret_cast<uintptr_t>(w.get()) == widget; };
  if (is(widgets_.recordStart)) {
    if (recordModel_.recordState == kRecordRunning)
      FinishDiagnosisRecord();
    else
      StartDiagnosisRecord();
    return true;
  }
  if (is(widgets_.recordSaveAs)) {
    SaveDiagnosisReport();
    return true;
  }
  if (is(widgets_.recordOpenLocation)) {
    OpenReportLocation();
    return true;
  }
  return false;
}

// The buttons a recording adds to the lock of the wizard: sub-page 0's and the report's.
// Each of sub-page 0's gets back the state it had before the lock (an Update button with
// no file loaded stays unusable). Locking again while locked (the device model was loaded
// meanwhile) keeps what the model made usable.
void DiagnosisPage::LockRecordButtons(bool lock) {
  DiagnosisWidgets& w = widgets_;
  if (lock) {
    const bool relock = !recordLockSaved_.empty();
    if (!relock)
      for (CPngButton* b : {w.ktsBrowse.get(), w.kspBrowse.get(), w.ktsClear.get(), w.kspClear.get(),
                            w.firmwareUpdate.get(), w.configBrowse.get(), w.configClear.get(),
                            w.configExport.get(), w.configUpdate.get(), w.configModify.get()})
        recordLockSaved_.emplace_back(b, b->enabled);
    for (auto& [b, usable] : recordLockSaved_) {
      if (relock && b->enabled) usable = true;
      b->Disable();
    }
    w.recordOpenLocation->Disable();
    w.recordSaveAs->Disable();
    return;
  }
  for (auto& [b, usable] : recordLockSaved_) {
    if (usable)
      b->Enable();
    else
      b->Disable();
  }
  recordLockSaved_.clear();
}

void DiagnosisPage::StartDiagnosisRecord() {
  if (!loaded() || !client() || recordModel_.recordState == kRecordRunning) return;
  recordModel_.SetClient(client());
  recordModel_.LoadDevice(model().deviceId);
  if (!recordModel_.loaded) return;
  recordDeviceId_ = recordModel_.deviceId;
  host_.LockForDiagnosisTask(true, 2);
  LockRecordButtons(true);
  RelabelButton(*widgets_.recordStart, 189);
  host_.SwitchOutputsOff(recordDeviceId_);
  client()->StartTouchDeviceRecord(recordDeviceId_);
  recordModel_.recordState = kRecordRunning;
  recordModel_.recordTicks = 0;
  SetRecordState(kRecordRunning, 0);
  host_.PaintPage(host_.currentPage());
  host_.timers().Start(kTimerRecord, kRecordTickMs);
}

void DiagnosisPage::OnRecordTick() {
  if (recordModel_.recordState == kRecordRunning && recordModel_.recordTicks <= kRecordTicksMax) {
    ++recordModel_.recordTicks;
    SetRecordState(kRecordRunning, recordModel_.recordTicks);
    if (host_.targetPage() == kPageDiagnosis && host_.currentSubPage() == 2 &&
        host_.currentPage() == kPageDiagnosis)
      host_.PaintPage(kPageDiagnosis);
    return;
  }
  FinishDiagnosisRecord();
}

// Stop, the end of the time, or the recorded device stopping or leaving: the outputs come
// back and the service writes the report. Nothing happens when no recording runs (a held
// change of another client's device is not given up for nothing).
void DiagnosisPage::FinishDiagnosisRecord() {
  if (recordModel_.recordState != kRecordRunning) {
    host_.timers().Stop(kTimerRecord);
    return;
  }
  const uint32_t id = recordModel_.deviceId;
  EndRecordSession();
  char16_t path[255] = {};
  if (!client() || client()->FinishTouchDeviceRecord(id, path) != kSdkOk) {
    host_.ShowStatus(kStatusError, 191, false);
    recordModel_.recordState = kRecordFailed;
  } else {
    reportPath_.assign(path);
    recordModel_.recordState = kRecordFinished;
    if (host_.built()) widgets_.recordSaveAs->Enable();
  }
  SetRecordState(recordModel_.recordState, recordModel_.recordTicks);
  if (host_.built()) host_.PaintPage(host_.currentPage());
}

// What every end of a recording does: timer 6 stops, the recorded device gets its outputs
// back and the panel is usable again (but for the report's two buttons).
void DiagnosisPage::EndRecordSession() {
  host_.timers().Stop(kTimerRecord);
  // Device identifiers start at 0: the recorded device is the record model's.
  const uint32_t id = recordModel_.deviceId;
  if (client()) client()->RecoverTouchDeviceConfig(id);
  if (host_.built()) {
    RelabelButton(*widgets_.recordStart, 180);
    host_.LockForDiagnosisTask(false, 2);
    LockRecordButtons(false);
    widgets_.recordOpenLocation->Disable();
    widgets_.recordSaveAs->Disable();
  }
  host_.ForgetEmulationCache(id);
}

void DiagnosisPage::CancelDiagnosisRecord(bool tellService) {
  const int was = recordModel_.recordState;
  if (was != kRecordRunning && was != kRecordFinished) return;
  recordModel_.recordState = kRecordCancelled;
  if (was == kRecordRunning) {
    EndRecordSession();
    if (tellService && client()) client()->CancelTouchDeviceRecord(recordModel_.deviceId);
    if (host_.built()) host_.PaintPage(host_.currentPage());
  }
  SetRecordState(kRecordCancelled, 0);
}

void DiagnosisPage::SaveDiagnosisReport() {
  const std::string report = Utf16ToUtf8(reportPath_);
  if (!ReportFileExists(report)) return;
  const std::u16string name = ReportFileName(reportPath_);
  if (name.empty()) return;
  FileDialogRequest request;
  request.filter = u"Report Files(*.kd)|*.kd";
  const std::string folder =
      ReportSaveFolder(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString(),
                       QDir::homePath().toStdString());
  request.proposedName = Utf8ToUtf16(folder + "/") + name;
  for (;;) {
    const std::optional<std::string> chosen = host_.dialogs().SaveFile(request);
    if (!chosen || chosen->empty()) {
      host_.ShowStatus(kStatusWarning, 195, false);
      return;
    }
    const std::string target = WithReportExtension(*chosen);
    if (CopyReportFile(report, target)) {
      host_.ShowStatus(kStatusInfo, 196, false);
      copyPath_ = target;
      widgets_.recordOpenLocation->Enable();
      return;
    }
  }
}

void DiagnosisPage::OpenReportLocation() {
  if (copyPath_.empty()) return;
  if (!fileLocation_ || !fileLocation_->ShowItem(copyPath_))
    host_.ShowStatus(kStatusWarning, kNoFileManagerText, false);
}

}  // namespace nuvix
