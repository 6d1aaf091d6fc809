// Firmware files: KTS and KSP chosen, checked and sent to the device.
#include "panel/core/panel_dialogs.h"
#include "panel/ui/device_model.h"
#include "panel/ui/diagnosis_files.h"
#include "panel/ui/diagnosis_page.h"
#include "panel/ui/dlg_progress.h"

namespace nuvix {

namespace {

FileDialogRequest FirmwareFileRequest(bool kts) {
  FileDialogRequest r;
  r.filter = kts ? u"KTS file(*.kts)|*.kts||" : u"KSP file(*.ksp)|*.ksp||";
  r.defaultExtension = kts ? u"kts" : u"ksp";
  r.mustExist = true;
  return r;
}

}  // namespace

// The state is created on first use, so callers need no set-up call and can rely on getting an
// object.
DiagnosisFiles& DiagnosisPage::diagnosisFiles() {
  if (!diagnosisFiles_) diagnosisFiles_ = std::make_shared<DiagnosisFiles>();
  return *diagnosisFiles_;
}

// Passing nullptr returns to the built-in tools; any other object stays the caller's and must
// outlive its use here.
void DiagnosisPage::SetSystemTools(ISystemTools* tools) {
  DiagnosisFiles& f = diagnosisFiles();
  f.systemTools = tools ? tools : &f.linuxTools;
}

void DiagnosisPage::SetUpdatePacer(UpdatePacer* pacer) {
  DiagnosisFiles& f = diagnosisFiles();
  f.pacer = pacer ? pacer : &f.sleepingPacer;
}

// The buffer and its compatibility value are replaced together and only on success, so they always
// describe the same file. A message may accompany a successful load too, and is then shown as
// information instead of an error.
bool DiagnosisPage::LoadKtsFile(const std::string& path) {
  DiagnosisFiles& f = diagnosisFiles();
  const FirmwareFileLoad load = ReadKtsFile(path);
  if (load.textId) host_.ShowStatus(load.bytes ? kStatusInfo : kStatusError, load.textId, false);
  if (!load.bytes) return false;
  f.kts = load.bytes;
  f.ktsCompatibility = load.compatibility;
  return true;
}

bool DiagnosisPage::LoadKspFile(const std::string& path) {
  DiagnosisFiles& f = diagnosisFiles();
  const FirmwareFileLoad load = ReadKspFile(path);
  if (!load.bytes) return false;
  f.ksp = load.bytes;
  return true;
}

void DiagnosisPage::ChooseFirmwareFile(bool kts) {
  DiagnosisFiles& f = diagnosisFiles();
  const std::optional<std::string> path = host_.dialogs().OpenFile(FirmwareFileRequest(kts));
  if (!path) return;
  CPngTextBox& box = kts ? *widgets_.ktsPath : *widgets_.kspPath;
  (kts ? f.kts : f.ksp).reset();
  // The old buffer and path go before the new file is read, so a rejected file leaves none of this
  // kind chosen. Update then stays enabled only if the other kind is loaded: a bad KTS file with a
  // KSP present keeps it on.
  box.Clear();
  if (kts ? LoadKtsFile(*path) : LoadKspFile(*path)) {
    widgets_.firmwareUpdate->Enable();
    box.SetText(*path);
  } else if (!(kts ? f.ksp : f.kts)) {
    widgets_.firmwareUpdate->Disable();
  }
}

void DiagnosisPage::ClearFirmwareFile(bool kts) {
  DiagnosisFiles& f = diagnosisFiles();
  (kts ? f.kts : f.ksp).reset();
  // One remaining file of the other kind is enough for an update.
  if (!(kts ? f.ksp : f.kts)) widgets_.firmwareUpdate->Disable();
  (kts ? *widgets_.ktsPath : *widgets_.kspPath).Clear();
}

// The worker sends a copy of what is chosen now: the device's identifier and letter, and
// the file buffers it shares. The model may be reloaded while the dialog runs.
void DiagnosisPage::StartFirmwareUpdate() {
  DiagnosisFiles& f = diagnosisFiles();
  // The dialog below keeps handling events while it is open, so this can be called again during an
  // update; the flag turns the second call away.
  if (!loaded() || !client() || f.updateRunning) return;
  UpdateJob job;
  job.deviceLoaded = true;
  job.deviceId = model().deviceId;
  job.hardwareLetter = model().info.hardwareLetter;
  job.kts = f.kts;
  job.ktsCompatibility = f.ktsCompatibility;
  job.ksp = f.ksp;

  CDlgProgress dialog(host_.view());
  f.progressDialog = &dialog;
  f.updateDeviceId = job.deviceId;
  f.updateRunning = true;
  {
    // The worker reports into the dialog's progress object, so the inner block ends it while the
    // dialog still exists and before progressDialog is cleared.
    UpdateWorker worker(*client(), dialog.progress(), *f.pacer, *f.pacer);
    worker.Start(std::move(job));
    // Blocks until the dialog closes, however that happens; Stop then ends the worker.
    dialog.exec();
    f.updateRunning = false;
    worker.Stop();
  }
  f.progressDialog = nullptr;
}

// Clicking a path box acts like its browse button, and false means the widget belongs to none of
// the firmware controls.
bool DiagnosisPage::OnUpdateCommand(uintptr_t widget) {
  auto is = [widget](const auto& w) { return w && reinterpret_cast<uintptr_t>(w.get()) == widget; };
  const DiagnosisWidgets& w = widgets_;
  if (is(w.ktsBrowse) || is(w.ktsPath)) {
    ChooseFirmwareFile(true);
  } else if (is(w.kspBrowse) || is(w.kspPath)) {
    ChooseFirmwareFile(false);
  } else if (is(w.ktsClear)) {
    ClearFirmwareFile(true);
  } else if (is(w.kspClear)) {
    ClearFirmwareFile(false);
  } else if (is(w.firmwareUpdate)) {
    StartFirmwareUpdate();
  } else {
    return false;
  }
  return true;
}

}  // namespace nuvix
