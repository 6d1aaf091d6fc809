#pragma once
// The Diagnosis page and its four sub-pages: the firmware and KCF files (0), the exclusion
// wizard (1), the system reports and the diagnosis record (2), and the device's status
// with its tools (3).
#include <QPoint>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "panel/core/device_status_text.h"
#include "panel/core/report_file.h"
#include "panel/core/sdk_client.h"
#include "panel/ui/device_model.h"
#include "panel/ui/main_layout.h"
#include "panel/ui/main_window_page.h"
#include "panel/ui/png_button.h"
#include "panel/ui/text_box.h"

namespace nuvix {

class ISystemTools;
class UpdatePacer;
struct DiagnosisFiles;

struct DiagnosisWidgets {
  std::array<std::unique_ptr<CPngButton>, kDiagnosisSubPages> subTabs;
  std::unique_ptr<CPngTextBox> ktsPath, kspPath, configPath;
  std::unique_ptr<CPngButton> ktsBrowse, ktsClear, kspBrowse, kspClear, firmwareUpdate;
  std::unique_ptr<CPngButton> configBrowse, configClear, configExport, configModify, configUpdate;
  std::unique_ptr<CPngButton> exclusionStart, exclusionClear;
  std::unique_ptr<CPngButton> openDeviceManager, openServices, recordStart, recordSaveAs, recordOpenLocation;
  std::unique_ptr<CPngTextBox> statusBox;
  std::unique_ptr<CPngButton> copyToClipboard, restartDevice, factoryReset;
};

class DiagnosisPage final : public MainWindowPage {
 public:
  explicit DiagnosisPage(PageHost& host);
  ~DiagnosisPage() override;

  DiagnosisWidgets& widgets() { return widgets_; }
  void CreateButtons();
  void CreateTextBoxes();
  void DestroyWidgets() { widgets_ = DiagnosisWidgets{}; }

  void Paint(QPainter& p) override;
  // Sub-page 1's canvas and instruction line, drawn over the page.
  void PaintOverWidgets() override;
  bool OnCommand(uintptr_t widget) override;
  // Sub-page 3's status box and buttons, filled from the selected device.
  void PaintDeviceStatus();
  const StatusClipboardText& statusClipboard() const { return statusClipboard_; }

  // The exclusion wizard (sub-page 1): it stays with the device it started on, whose
  // outputs are off and held while it runs; Stop gives them back and writes its areas.
  void StartExclusionWizard();
  void StopExclusionWizard();
  void ClearExclusionAreas();
  bool exclusionRunning() const { return exclusionRunning_; }
  void SetExclusionRunning(bool running) { exclusionRunning_ = running; }
  uint32_t exclusionDevice() const { return exclusionDeviceId_; }
  // New rectangles while the wizard runs, from the touch frames or by hand; both start
  // timer 2, on whose ticks the canvas takes them.
  void AddExclusionRect(const UiRect& rect);
  void AddFrameExclusionRects(const TouchPointFrame& frame);
  void DropNewExclusionRects() { newExclusionRects_.clear(); }
  const std::vector<UiRect>& newExclusionRects() const { return newExclusionRects_; }
  void DrawExclusionCanvas();
  void DrawExclusionInstruction();

  // The diagnosis record (sub-page 2): it stays with the device it started on.
  void StartDiagnosisRecord();
  void FinishDiagnosisRecord();
  // Cancel and Revert: the recording ends without a report (tellService: the service
  // drops what it recorded).
  void CancelDiagnosisRecord(bool tellService);
  void OnRecordTick();
  void SaveDiagnosisReport();
  void OpenReportLocation();
  void SetRecordState(int state, int count);
  // The buttons a recording locks besides the window's (LockForDiagnosisTask).
  void LockRecordButtons(bool lock);
  // A recording runs on the device.
  bool Recording(uint32_t id) const {
    return recordModel_.recordState == kRecordRunning && recordModel_.deviceId == id;
  }
  bool recordRunning() const { return recordModel_.recordState == kRecordRunning; }
  // The desktop's file manager (not owned; nullptr: "Open File Location" does nothing).
  void SetFileLocationShower(FileLocationShower* shower) { fileLocation_ = shower; }
  const std::u16string& reportPath() const { return reportPath_; }
  const std::string& copyPath() const { return copyPath_; }
  const CDeviceModel& recordModel() const { return recordModel_; }

  // The firmware files and the KCF file (sub-page 0) and the device tools.
  // Reads and checks a KTS file into the held buffer and shows the result; false when it
  // is refused.
  bool LoadKtsFile(const std::string& path);
  // Reads a KSP file into the held buffer; shows nothing.
  bool LoadKspFile(const std::string& path);
  // Where the device tools' reports come from (not owned; nullptr: this system).
  void SetSystemTools(ISystemTools* tools);
  // How the update threads wait (not owned; nullptr: they sleep).
  void SetUpdatePacer(UpdatePacer* pacer);
  DiagnosisFiles& diagnosisFiles();

 private:
  void PaintSubPage(QPainter& p);
  void DrawRecordProgress(QPainter& p);
  void DrawRecordRunningText(QPainter& p);
  void DrawRecordResultText(QPainter& p);
  void RelabelButton(CPngButton& button, uint32_t textId);
  void EndRecordSession();
  bool OnExclusionCommand(uintptr_t widget);
  bool OnRecordCommand(uintptr_t widget);
  bool OnUpdateCommand(uintptr_t widget);
  bool OnConfigFileCommand(uintptr_t widget);
  bool OnDeviceToolCommand(uintptr_t widget);
  void StartFirmwareUpdate();
  void ChooseFirmwareFile(bool kts);
  void ClearFirmwareFile(bool kts);
  void ChooseKcfFile();
  void DropKcfCopy();
  void ExportKcfFile();
  void UpdateFromKcfFile();
  void ModifyConfiguration();
  void RunSystemReport(bool services);
  void FactoryReset();

  DiagnosisWidgets widgets_;
  StatusClipboardText statusClipboard_;
  // Touch input; every user runs on the window's thread, so no lock guards them.
  std::vector<UiRect> newExclusionRects_;
  bool exclusionRunning_ = false;
  bool canvasPending_ = false;
  uint32_t exclusionDeviceId_ = 0;
  int recordState_ = kRecordNone;
  int recordCount_ = 0;
  uint32_t recordDeviceId_ = 0;
  // Whether each button a recording locks was usable before: the end gives it back.
  std::vector<std::pair<CPngButton*, bool>> recordLockSaved_;
  CDeviceModel recordModel_{nullptr, nullptr};
  std::u16string reportPath_;
  std::string copyPath_;
  FileLocationShower* fileLocation_ = nullptr;
  std::shared_ptr<DiagnosisFiles> diagnosisFiles_;
};

}  // namespace nuvix
