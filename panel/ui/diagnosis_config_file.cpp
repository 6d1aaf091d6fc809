// The KCF configuration file: choose, clear, export, update the device, modify as text.
#include "panel/core/device_config_io.h"
#include "panel/core/kcf_export_name.h"
#include "panel/core/kcf_file.h"
#include "panel/core/panel_dialogs.h"
#include "panel/ui/device_model.h"
#include "panel/ui/diagnosis_files.h"
#include "panel/ui/diagnosis_page.h"
#include "panel/ui/dlg_configuration.h"

namespace nuvix {

namespace {

constexpr uint32_t kTextReadFailed = 147;
constexpr uint32_t kTextLoadFailed = 308, kTextLoaded = 309;
constexpr uint32_t kTextUpdated = 310, kTextUpdateFailed = 311;
constexpr uint32_t kTextExported = 312, kTextExportFailed = 313;
constexpr uint32_t kTextSaved = 314, kTextSaveFailed = 315;

FileDialogRequest KcfRequest() {
  FileDialogRequest r;
  r.filter = u"KCF file(*.kcf)|*.kcf||";
  r.defaultExtension = u"kcf";
  return r;
}

}  // namespace

// Copy, path, Update button and path box are reset together, so the page never offers an update
// from a file it no longer holds.
void DiagnosisPage::DropKcfCopy() {
  DiagnosisFiles& f = diagnosisFiles();
  f.kcfCopy.reset();
  f.kcfPath.clear();
  widgets_.configUpdate->Disable();
  widgets_.configPath->Clear();
}

void DiagnosisPage::ChooseKcfFile() {
  FileDialogRequest request = KcfRequest();
  request.mustExist = true;
  const std::optional<std::string> path = host_.dialogs().OpenFile(request);
  if (!path) return;
  // Dropped only once a path is chosen, so cancelling the dialog keeps the earlier file, yet
  // before loading, so a file that does not parse leaves nothing chosen.
  DropKcfCopy();
  auto record = std::make_unique<HardwareDevConfig>();
  if (!LoadKcfFile(*path, record.get())) {
    host_.ShowStatus(kStatusError, kTextLoadFailed, false);
    return;
  }
  DiagnosisFiles& f = diagnosisFiles();
  f.kcfCopy = *record;
  f.kcfPath = *path;
  widgets_.configUpdate->Enable();
  widgets_.configPath->SetText(*path);
  host_.ShowStatus(kStatusInfo, kTextLoaded, false);
}

// Saves the device's current configuration to a file and then makes that file the chosen one, as
// if it had been picked with ChooseKcfFile. The earlier choice is dropped as soon as a target path
// is given, so a failed read or save leaves Update disabled.
void DiagnosisPage::ExportKcfFile() {
  if (!loaded() || !client()) return;
  FileDialogRequest request = KcfRequest();
  const DeviceInfo& info = model().info;
  // The serial number is a fixed-size array; passing its size bounds the view without relying on a
  // terminator.
  request.proposedName = KcfExportName(std::string_view(info.serialNumber, sizeof info.serialNumber));
  request.promptOverwrite = true;
  const std::optional<std::string> path = host_.dialogs().SaveFile(request);
  if (!path) return;
  DropKcfCopy();
  auto record = std::make_unique<HardwareDevConfig>();
  if (!ReadDeviceHardwareConfig(*client(), model().deviceId, *record)) {
    host_.ShowStatus(kStatusError, kTextExportFailed, false);
    return;
  }
  DiagnosisFiles& f = diagnosisFiles();
  f.kcfCopy = *record;
  if (!SaveKcfFile(record.get(), *path)) {
    host_.ShowStatus(kStatusError, kTextExportFailed, false);
    return;
  }
  // The path is recorded only after the file is written, since UpdateFromKcfFile reads from it
  // again.
  f.kcfPath = *path;
  widgets_.configUpdate->Enable();
  widgets_.configPath->SetText(*path);
  host_.ShowStatus(kStatusInfo, kTextExported, false);
}

// The file is read again, so edits made since it was chosen are sent; a file that is gone
// or no longer parses sends nothing.
void DiagnosisPage::UpdateFromKcfFile() {
  DiagnosisFiles& f = diagnosisFiles();
  if (!loaded() || !client() || !f.kcfCopy) return;
  // With no path there is nothing to read again, and the copy in memory is sent as it stands.
  if (!f.kcfPath.empty()) {
    auto fresh = std::make_unique<HardwareDevConfig>();
    if (!LoadKcfFile(f.kcfPath, fresh.get())) {
      // The whole choice is dropped, not just this attempt, so Update stays disabled until a file
      // is chosen or exported again.
      DropKcfCopy();
      host_.ShowStatus(kStatusError, kTextLoadFailed, false);
      return;
    }
    f.kcfCopy = *fresh;
  }
  if (WriteDeviceHardwareConfig(*client(), model().deviceId, *f.kcfCopy) != kSdkOk) {
    host_.ShowStatus(kStatusError, kTextUpdateFailed, false);
    return;
  }
  host_.ShowStatus(kStatusInfo, kTextUpdated, false);
  // The write may have changed any of the records the model shows, so they are read again; a
  // failed write returns earlier and leaves the model alone.
  model().LoadDevice(model().deviceId);
}

// The edited text is parsed over a copy of the record just read, so what the text does not
// carry (the reserved bytes, the raw tail) stays as the device has it; a text that does not
// parse writes nothing.
void DiagnosisPage::ModifyConfiguration() {
  if (!loaded() || !client()) return;
  // The id is taken before the modal dialog opens, so the edited record goes back to the device it
  // was read from even if the model's id changes meanwhile.
  const uint32_t id = model().deviceId;
  auto record = std::make_unique<HardwareDevConfig>();
  if (!ReadDeviceHardwareConfig(*client(), id, *record)) {
    host_.ShowStatus(kStatusError, kTextReadFailed, false);
    return;
  }
  std::string text;
  if (!KcfToText(record.get(), text)) return;
  CDlgConfiguration dialog(std::move(text), host_.view());
  // Closing the dialog without accepting, or accepting without an output text, writes nothing.
  if (host_.RunModalChild(dialog) != QDialog::Accepted || !dialog.output()) return;
  auto edited = std::make_unique<HardwareDevConfig>(*record);
  if (!ParseKcfText(*dialog.output(), edited.get())) {
    host_.ShowStatus(kStatusError, kTextLoadFailed, false);
    return;
  }
  if (WriteDeviceHardwareConfig(*client(), id, *edited) != kSdkOk) {
    host_.ShowStatus(kStatusError, kTextSaveFailed, false);
    return;
  }
  host_.ShowStatus(kStatusInfo, kTextSaved, false);
  model().LoadDevice(id);
}

// The widget arrives as its address in an integer and is compared with the page's own widgets; one
// that was not created never matches. A click in the path box browses just like the button. The
// result is false when the widget is none of these, which tells the caller that nothing was
// handled here.
bool DiagnosisPage::OnConfigFileCommand(uintptr_t widget) {
  auto is = [widget](const auto& w) { return w && reinterpret_cast<uintptr_t>(w.get()) == widget; };
  const DiagnosisWidgets& w = widgets_;
  if (is(w.configBrowse) || is(w.configPath)) {
    ChooseKcfFile();
  } else if (is(w.configClear)) {
    DropKcfCopy();
  } else if (is(w.configExport)) {
    ExportKcfFile();
  } else if (is(w.configUpdate)) {
    UpdateFromKcfFile();
  } else if (is(w.configModify)) {
    ModifyConfiguration();
  } else {
    return false;
  }
  return true;
}

}  // namespace nuvix
