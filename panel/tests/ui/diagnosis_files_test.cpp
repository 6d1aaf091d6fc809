// Diagnosis sub-page 0 and the device tools on the fake service: the firmware files and
// the update through the progress dialog, the KCF file's commands and the configuration
// editor, the system reports, the clipboard and the factory reset.
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "common/hardware_dev_config.h"
#include "panel/app/render_dialogs.h"
#include "panel/core/kcf_file.h"
#include "panel/core/system_tools.h"
#include "panel/tests/kts_test_files.h"
#include "panel/tests/ui/panel_fixture.h"
#include "panel/ui/diagnosis_files.h"
#include "panel/ui/dlg_configuration.h"
#include "panel/ui/dlg_progress.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::test {
namespace {

// The step pauses (1 s) wait until the test opens them; the ticker's steps pass at once.
class GatePacer final : public UpdatePacer {
 public:
  // With open true no pause blocks; with false the first step pause holds the worker until Open.
  explicit GatePacer(bool open) : open_(open) {}
  // Called by the update's worker. Periods shorter than kStepPause return at once; others are
  // counted first and then wait on the gate, so a test that calls WaitForPause later still finds
  // the pause. One condition variable serves both sides, hence notify_all and the predicates.
  void Sleep(std::chrono::milliseconds period) override {
    if (period < kStepPause) return;
    std::unique_lock lock(mutex_);
    ++pauses_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }
  // Returns at once if a pause has already been reached, because the count is never lowered.
  void WaitForPause() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return pauses_ > 0; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int pauses_ = 0;
  bool open_;
};

// Each report says which buttons were usable while it was made.
class FakeSystemTools final : public ISystemTools {
 public:
  explicit FakeSystemTools(PanelMainWindow& window) : window_(window) {}
  std::u16string UsbFramesReport() override { return Note(u"frames"); }
  std::u16string ServiceStatusReport() override { return Note(u"service"); }
  std::vector<bool> usableWhileRunning;

 private:
  // Runs while the page is still waiting for the report's text, so the button states it notes are
  // those in force during the report. The entry is true if either button could be used.
  std::u16string Note(const std::u16string& text) {
    const DiagnosisWidgets& w = window_.diagnosis().widgets();
    usableWhileRunning.push_back(w.openDeviceManager->state != kButtonDisabled ||
                                 w.openServices->state != kButtonDisabled);
    return text;
  }
  PanelMainWindow& window_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is destroyed at the end of the statement, so the text is flushed and the
// file closed before a test reads it again.
void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Changes the first match only. A missing match is recorded as a failure, as the test would
// otherwise go on with an unedited text and could pass for the wrong reason.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// ::HardwareDevConfig is the raw block of bytes that the fake device holds; the name without the
// colons is the decoded record of this namespace.
HardwareDevConfig DecodeRaw(const ::HardwareDevConfig& raw) {
  HardwareDevConfig record;
  DecodeHardwareDevConfig(std::span<const uint8_t>(raw.bytes, sizeof raw.bytes), record);
  return record;
}

void EncodeRaw(const HardwareDevConfig& record, ::HardwareDevConfig& raw) {
  // The span has a fixed length, so raw.bytes must be exactly kHardwareDevConfigSize bytes long.
  EncodeHardwareDevConfig(record, std::span<uint8_t, kHardwareDevConfigSize>(raw.bytes, sizeof raw.bytes));
}

// Runs fn once the next modal dialog is up (fn gets it).
template <typename Fn>
void WhenModal(Fn fn) {
  // A modal dialog blocks the click that opens it, so the test cannot act on it in line. The
  // timer, armed before the click, runs inside the dialog's own event loop and looks every 5 ms.
  // With no dialog it keeps polling and would catch the next one.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, fn] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      // Stopped before fn runs, since fn may run events and a second tick would call it again.
      // deleteLater is used because the timer is still sending its signal.
      poll->stop();
      poll->deleteLater();
      fn(modal);
    }
  });
  poll->start(5);
}

// Scripted dialogs and an open pacer are set before the window is built with its device, so no
// test waits for a real file dialog or a step pause unless it puts in its own pacer.
struct DiagnosisFilesTest : PanelFixture {
  void SetUp() override {
    PanelFixture::SetUp();
    window.SetDialogs(&dialogs);
    window.diagnosis().SetUpdatePacer(&pacer);
  }
  FakeDevice& Start(uint8_t letter = 'K', const char* serial = "SN0000000000001") {
    DeviceInfo info = TestDevice(4000, 3000);
    info.hardwareLetter = letter;
    // Copies 15 bytes without a terminator, so a serial passed in must have at least 15
    // characters.
    std::memcpy(info.serialNumber, serial, 15);
    FakeDevice& d = BuildWithDevice(info);
    HardwareDevConfig record = MakeDefaultHardwareDevConfig();
    // The configuration text does not carry these bytes. They get values of their own, so the
    // editor's round trip can show whether what the device held survives.
    record.reserved94 = {0x11, 0x22};
    record.RawTailLength = 3;
    record.RawTail[0] = 0xA1;
    record.RawTail[2] = 0xA3;
    EncodeRaw(record, d.hardwareConfig);
    window.ShowPage(kPageDiagnosis, 0);
    // Forgets the reads made while the device was loaded; tests then see just their own calls.
    client.ClearCalls();
    return d;
  }
  // Keeps the order in which the calls were made, not the order of names, and leaves out the
  // others.
  std::vector<std::string> CallsNamed(std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    for (const FakeCall& c : client.calls())
      for (const char* n : names)
        if (c.name == n) out.push_back(c.name);
    return out;
  }
  bool Usable(const CPngButton& b) const { return b.state != kButtonDisabled; }

  ScriptedDialogs dialogs;
  GatePacer pacer{true};
  TempFolder dir{"diag-files"};
};

// Update can be used while at least one of the two files is held. A KTS file is taken only if its
// name fits its content, and a refused choice also removes the file chosen before.
TEST_F(DiagnosisFilesTest, FirmwareFilesMakeUpdateUsable) {
  Start();
  DiagnosisWidgets& w = window.diagnosis().widgets();
  const std::vector<uint8_t> kts = KtsBytes(2048, 0x20);
  const std::string good = WriteTestFile(dir / (KtsName(kts) + ".kts"), kts);
  std::vector<uint8_t> broken = kts;
  broken[9] ^= 0x40;
  const std::string bad = WriteTestFile(dir / (KtsName(kts) + "x.kts"), broken);
  std::rename(bad.c_str(), (dir / (KtsName(kts) + ".bad.kts")).c_str());
  // These are the same bytes that are accepted under KtsName's name, so the refusal can come only
  // from the name.
  const std::string badCrc = WriteTestFile(dir / "00000000V101.kts", kts);
  const std::string ksp = WriteTestFile(dir / "pattern.ksp", std::vector<uint8_t>(64, 1));

  // Cancel changes nothing; the dialog asks for an existing KTS file.
  dialogs.fileAnswers = {std::nullopt};
  Click(*w.ktsBrowse);
  ASSERT_EQ(dialogs.fileAsks.size(), 1u);
  EXPECT_EQ(dialogs.fileAsks[0].request.filter, u"KTS file(*.kts)|*.kts||");
  EXPECT_EQ(dialogs.fileAsks[0].request.defaultExtension, u"kts");
  EXPECT_TRUE(dialogs.fileAsks[0].request.mustExist);
  EXPECT_FALSE(Usable(*w.firmwareUpdate));

  dialogs.fileAnswers = {good};
  Click(*w.ktsBrowse);
  EXPECT_EQ(window.statusTextId(), 244u);
  EXPECT_TRUE(Usable(*w.firmwareUpdate));
  ASSERT_EQ(w.ktsPath->lines().size(), 1u);
  EXPECT_NE(window.diagnosis().diagnosisFiles().kts, nullptr);

  // A refused file drops the one held before; the text box is the other road to the dialog.
  dialogs.fileAnswers = {badCrc};
  window.SendWidgetMessage(WM_WIDGET_CLICK, reinterpret_cast<uintptr_t>(w.ktsPath.get()), 0);
  EXPECT_EQ(window.statusKind(), kStatusError);
  EXPECT_EQ(window.statusTextId(), 243u);
  EXPECT_EQ(window.diagnosis().diagnosisFiles().kts, nullptr);
  EXPECT_TRUE(w.ktsPath->lines().empty());
  EXPECT_FALSE(Usable(*w.firmwareUpdate));

  // A KSP file keeps Update usable while the KTS one goes.
  dialogs.fileAnswers = {good, ksp};
  Click(*w.ktsBrowse);
  Click(*w.kspBrowse);
  EXPECT_EQ(dialogs.fileAsks.back().request.filter, u"KSP file(*.ksp)|*.ksp||");
  EXPECT_NE(window.diagnosis().diagnosisFiles().ksp, nullptr);
  Click(*w.ktsClear);
  EXPECT_EQ(window.diagnosis().diagnosisFiles().kts, nullptr);
  EXPECT_TRUE(w.ktsPath->lines().empty());
  EXPECT_TRUE(Usable(*w.firmwareUpdate));
  Click(*w.kspClear);
  EXPECT_FALSE(Usable(*w.firmwareUpdate));
  EXPECT_TRUE(w.kspPath->lines().empty());
}

TEST_F(DiagnosisFilesTest, UpdateRunsThroughTheProgressDialog) {
  // The letter is given in lower case while the file is made for S, so the match has to ignore
  // case.
  Start('s');
  DiagnosisWidgets& w = window.diagnosis().widgets();
  const std::vector<uint8_t> kts = KtsBytes(2048, 0x04);  // bit 2: 'S'
  dialogs.fileAnswers = {WriteTestFile(dir / (KtsName(kts) + ".kts"), kts),
                         WriteTestFile(dir / "p.ksp", std::vector<uint8_t>(64, 1))};
  Click(*w.ktsBrowse);
  Click(*w.kspBrowse);
  client.ClearCalls();
  int lastPercent = -1;
  QString lastText;
  // Looks at the state from inside the running dialog. The final bar and text are copied at its
  // finished signal, because the page no longer has a progress dialog when the click returns.
  WhenModal([&](QWidget* modal) {
    auto* progress = dynamic_cast<CDlgProgress*>(modal);
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(window.diagnosis().diagnosisFiles().updateRunning);
    EXPECT_EQ(window.diagnosis().diagnosisFiles().progressDialog, progress);
    QObject::connect(progress, &QDialog::finished, [&, progress] {
      lastPercent = progress->bar()->value();
      lastText = progress->textLabel()->text();
    });
  });
  // Returns after the dialog has closed, so the whole update is over when the calls are compared:
  // both files, then the SSP setup and last the restart.
  Click(*w.firmwareUpdate);
  EXPECT_EQ(client.CallNames(),
            (std::vector<std::string>{"SetDeviceTouchSystemFile", "SetDeviceScanPatternFile", "InitDeviceSSP",
                                      "RestartTouchDevice"}));
  EXPECT_FALSE(window.diagnosis().diagnosisFiles().updateRunning);
  EXPECT_EQ(window.diagnosis().diagnosisFiles().progressDialog, nullptr);
  EXPECT_EQ(lastPercent, 100);
  EXPECT_EQ(lastText, QStringLiteral("SSP initialize is complete"));
  // The files stay for another update.
  EXPECT_NE(window.diagnosis().diagnosisFiles().kts, nullptr);
  EXPECT_NE(window.diagnosis().diagnosisFiles().ksp, nullptr);
}

TEST_F(DiagnosisFilesTest, UpdateKeepsItsDeviceWhenTheModelIsReloaded) {
  Start('K');
  DeviceInfo other = TestDevice(4000, 3000);
  other.deviceId = 0x7777;
  other.hardwareLetter = 'B';
  client.AddDevice(other, {});
  DiagnosisWidgets& w = window.diagnosis().widgets();
  const std::vector<uint8_t> kts = KtsBytes(2048, 0x20);
  dialogs.fileAnswers = {WriteTestFile(dir / (KtsName(kts) + ".kts"), kts),
                         WriteTestFile(dir / "p.ksp", std::vector<uint8_t>(64, 1))};
  Click(*w.ktsBrowse);
  Click(*w.kspBrowse);
  // Closed at first: the worker stops at its first step pause, with one file sent and the rest of
  // the update ahead.
  GatePacer gate(false);
  window.diagnosis().SetUpdatePacer(&gate);
  client.ClearCalls();
  // After the KTS step the worker pauses; the user interface loads the other device.
  WhenModal([&](QWidget*) {
    // This blocks the user interface thread, so the worker must reach its pause without needing
    // that thread. The device is switched before the gate opens; otherwise the later steps might
    // be done too early to prove anything.
    gate.WaitForPause();
    window.SelectDevice(other.deviceId);
    gate.Open();
  });
  Click(*w.firmwareUpdate);
  EXPECT_EQ(window.deviceModel().deviceId, other.deviceId);
  int updateCalls = 0;
  for (const FakeCall& c : client.calls()) {
    // Selecting the other device may make calls with the other id, so only the four update steps
    // are compared.
    if (c.name == "SetDeviceTouchSystemFile" || c.name == "SetDeviceScanPatternFile" ||
        c.name == "InitDeviceSSP" || c.name == "RestartTouchDevice") {
      EXPECT_EQ(c.deviceId, kDeviceId) << c.name;
      ++updateCalls;
    }
  }
  EXPECT_EQ(updateCalls, 4);
}

TEST_F(DiagnosisFilesTest, ExportProposesTheSerialWithZeroForQuestionMarks) {
  Start('K', "SN??00/0.00001?");
  DiagnosisWidgets& w = window.diagnosis().widgets();
  const std::string path = dir / "export.kcf";
  dialogs.fileAnswers = {std::nullopt, path};
  Click(*w.configExport);
  ASSERT_EQ(dialogs.fileAsks.size(), 1u);
  const FileDialogRequest& r = dialogs.fileAsks[0].request;
  EXPECT_TRUE(dialogs.fileAsks[0].save);
  EXPECT_EQ(r.proposedName, u"SN0000_0_000010");
  EXPECT_EQ(r.defaultExtension, u"kcf");
  EXPECT_EQ(r.filter, u"KCF file(*.kcf)|*.kcf||");
  EXPECT_TRUE(r.promptOverwrite);
  EXPECT_TRUE(client.calls().empty());  // cancelled: nothing read

  // The exported file becomes the held one, so Update can be used without choosing it first.
  Click(*w.configExport);
  EXPECT_EQ(window.statusTextId(), 312u);
  EXPECT_TRUE(Usable(*w.configUpdate));
  EXPECT_EQ(window.diagnosis().diagnosisFiles().kcfPath, path);
  HardwareDevConfig back{};
  ASSERT_TRUE(LoadKcfFile(path, &back));
  EXPECT_EQ(back.MaxPointSizeMM, 2500);

  // A failed read shows 313 and holds nothing.
  client.Script("GetDeviceHardwareDevConfig", kSdkFailed);
  dialogs.fileAnswers = {path};
  // The earlier export had left a copy; the failed read drops that too instead of leaving it for
  // Update.
  Click(*w.configExport);
  EXPECT_EQ(window.statusTextId(), 313u);
  EXPECT_FALSE(window.diagnosis().diagnosisFiles().kcfCopy.has_value());
  EXPECT_FALSE(Usable(*w.configUpdate));
}

// Update goes back to the file on disk and does not send the copy held since the export, so an
// edit made between the two reaches the device and a file gone bad is noticed.
TEST_F(DiagnosisFilesTest, UpdateReadsTheFileAgain) {
  FakeDevice& d = Start();
  DiagnosisWidgets& w = window.diagnosis().widgets();
  const std::string path = dir / "dev.kcf";
  dialogs.fileAnswers = {path};
  Click(*w.configExport);
  ASSERT_EQ(window.statusTextId(), 312u);

  // Edited on disk since: the edit is what is written.
  WriteAll(path, Replace(ReadAll(path), "<MaxPointSizeMM Value=\"2500\"", "<MaxPointSizeMM Value=\"1777\""));
  client.ClearCalls();
  Click(*w.configUpdate);
  EXPECT_EQ(window.statusTextId(), 310u);
  EXPECT_EQ(DecodeRaw(d.hardwareConfig).MaxPointSizeMM, 1777);
  ASSERT_FALSE(client.calls().empty());
  EXPECT_EQ(client.calls()[0].name, "SetDeviceHardwareDevConfig");
  EXPECT_EQ(CallsNamed({"GetDeviceInfo"}).size(), 1u);  // the model is reloaded

  // Broken, then gone: 308, nothing written, the copy dropped.
  for (bool remove : {false, true}) {
    dialogs.fileAnswers = {path};
    // Each round needs a good file and a held copy again, since a round ends with the copy dropped
    // and the file spoilt.
    Click(*w.configExport);
    ASSERT_TRUE(Usable(*w.configUpdate));
    if (remove)
      std::remove(path.c_str());
    else
      WriteAll(path, Replace(ReadAll(path), "<ReportProtocol Value=\"1\"", "<ReportProtocol Value=\"x\""));
    client.ClearCalls();
    Click(*w.configUpdate);
    EXPECT_EQ(window.statusKind(), kStatusError) << remove;
    EXPECT_EQ(window.statusTextId(), 308u) << remove;
    EXPECT_TRUE(CallsNamed({"SetDeviceHardwareDevConfig"}).empty()) << remove;
    EXPECT_FALSE(window.diagnosis().diagnosisFiles().kcfCopy.has_value());
    EXPECT_TRUE(window.diagnosis().diagnosisFiles().kcfPath.empty());
    EXPECT_TRUE(w.configPath->lines().empty());
    EXPECT_FALSE(Usable(*w.configUpdate));
  }

  // A failed write says so.
  dialogs.fileAnswers = {path};
  Click(*w.configExport);
  client.Script("SetDeviceHardwareDevConfig", kSdkFailed);
  Click(*w.configUpdate);
  EXPECT_EQ(window.statusTextId(), 311u);
}

TEST_F(DiagnosisFilesTest, ChooseAndClearAKcfFile) {
  Start();
  DiagnosisWidgets& w = window.diagnosis().widgets();
  HardwareDevConfig record = MakeDefaultHardwareDevConfig();
  record.SmoothQuality = 77;
  const std::string good = dir / "good.kcf", broken = dir / "broken.kcf";
  ASSERT_TRUE(SaveKcfFile(&record, good));
  // This is well-formed XML, so what refuses it is the check of its contents.
  WriteAll(broken,
           "<KavelConfigFile><CalRectInfo Count=\"1\"><CalRect Id=\"32\"/></CalRectInfo></KavelConfigFile>");
  dialogs.fileAnswers = {good};
  Click(*w.configBrowse);
  EXPECT_TRUE(dialogs.fileAsks.back().request.mustExist);
  EXPECT_EQ(window.statusTextId(), 309u);
  ASSERT_TRUE(window.diagnosis().diagnosisFiles().kcfCopy.has_value());
  EXPECT_EQ(window.diagnosis().diagnosisFiles().kcfCopy->SmoothQuality, 77);
  EXPECT_TRUE(Usable(*w.configUpdate));
  Click(*w.configClear);
  EXPECT_FALSE(window.diagnosis().diagnosisFiles().kcfCopy.has_value());
  EXPECT_FALSE(Usable(*w.configUpdate));
  EXPECT_TRUE(w.configPath->lines().empty());
  dialogs.fileAnswers = {broken};
  Click(*w.configBrowse);
  EXPECT_EQ(window.statusTextId(), 308u);
  EXPECT_FALSE(window.diagnosis().diagnosisFiles().kcfCopy.has_value());
  EXPECT_FALSE(Usable(*w.configUpdate));
}

TEST_F(DiagnosisFilesTest, ModifyRoundTripThroughTheEditor) {
  FakeDevice& d = Start();
  DiagnosisWidgets& w = window.diagnosis().widgets();
  const HardwareDevConfig before = DecodeRaw(d.hardwareConfig);
  std::string shown;
  WhenModal([&](QWidget* modal) {
    auto* editor = dynamic_cast<CDlgConfiguration*>(modal);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Configuration File Editor"));
    EXPECT_EQ(editor->saveButton()->text(), QStringLiteral("Save"));
    shown = editor->editor()->toPlainText().toStdString();
    editor->editor()->setPlainText(QString::fromStdString(
        Replace(shown, "<SmoothQuality Value=\"255\"", "<SmoothQuality Value=\"12\"")));
    // The edit is made in the shown text, as a user would, and Save ends the dialog so that the
    // click below can return.
    editor->saveButton()->click();
  });
  Click(*w.configModify);
  EXPECT_NE(shown.find("<KavelConfigFile>"), std::string::npos);
  EXPECT_EQ(window.statusTextId(), 314u);
  HardwareDevConfig after = DecodeRaw(d.hardwareConfig);
  EXPECT_EQ(after.SmoothQuality, 12);
  // What the text does not carry is the device's own.
  EXPECT_EQ(after.reserved94, before.reserved94);
  EXPECT_EQ(after.RawTailLength, 3);
  EXPECT_EQ(after.RawTail, before.RawTail);
  // With the one edited field put back, equality covers the remaining fields at once.
  after.SmoothQuality = before.SmoothQuality;
  EXPECT_EQ(after, before);

  // A text that does not parse: 308 and nothing written. Cancel: nothing at all.
  client.ClearCalls();
  WhenModal([&](QWidget* modal) {
    auto* editor = static_cast<CDlgConfiguration*>(modal);
    editor->editor()->setPlainText(
        QStringLiteral("<KavelConfigFile><SmoothQuality Value=\"\"/></KavelConfigFile>"));
    editor->saveButton()->click();
  });
  Click(*w.configModify);
  EXPECT_EQ(window.statusTextId(), 308u);
  EXPECT_TRUE(CallsNamed({"SetDeviceHardwareDevConfig"}).empty());
  // Clears the 308 left from before; a status of 0 after Cancel then shows that nothing was
  // reported.
  window.ShowStatus(kStatusClear, 0, false);
  WhenModal([](QWidget* modal) { static_cast<CDlgConfiguration*>(modal)->cancelButton()->click(); });
  Click(*w.configModify);
  EXPECT_EQ(window.statusTextId(), 0u);
  EXPECT_TRUE(CallsNamed({"SetDeviceHardwareDevConfig"}).empty());

  // The device's configuration cannot be read: 147, no editor.
  client.Script("GetDeviceHardwareDevConfig", kSdkFailed);
  // No WhenModal is armed: an editor that opened here would keep the click from returning.
  Click(*w.configModify);
  EXPECT_EQ(window.statusTextId(), 147u);
}

TEST_F(DiagnosisFilesTest, SystemReportsWithBothButtonsUnusable) {
  Start();
  window.ShowPage(kPageDiagnosis, 2);
  FakeSystemTools tools(window);
  window.diagnosis().SetSystemTools(&tools);
  DiagnosisWidgets& w = window.diagnosis().widgets();
  Click(*w.openDeviceManager);
  Click(*w.openServices);
  ASSERT_EQ(dialogs.reports.size(), 2u);
  EXPECT_EQ(dialogs.reports[0].title, u"Open Device Manager");
  EXPECT_EQ(dialogs.reports[0].text, u"frames");
  EXPECT_EQ(dialogs.reports[1].title, u"Open Services");
  EXPECT_EQ(dialogs.reports[1].text, u"service");
  // One entry for each report; both buttons are disabled during either one, not just the pressed
  // one.
  EXPECT_EQ(tools.usableWhileRunning, (std::vector<bool>{false, false}));
  EXPECT_TRUE(Usable(*w.openDeviceManager));
  EXPECT_TRUE(Usable(*w.openServices));
  // tools ends with this test while the window lives on in the fixture, so its pointer is taken
  // back first.
  window.diagnosis().SetSystemTools(nullptr);
}

TEST_F(DiagnosisFilesTest, ClipboardRestartAndFactoryReset) {
  Start();
  window.ShowPage(kPageDiagnosis, 3);
  DiagnosisWidgets& w = window.diagnosis().widgets();
  Click(*w.copyToClipboard);
  EXPECT_EQ(window.statusTextId(), 280u);
  EXPECT_EQ(dialogs.clipboard, std::optional<std::u16string>(window.diagnosis().statusClipboard().text()));
  dialogs.clipboardWorks = false;
  Click(*w.copyToClipboard);
  EXPECT_EQ(window.statusTextId(), 281u);
  EXPECT_EQ(window.statusKind(), kStatusError);

  client.ClearCalls();
  Click(*w.restartDevice);
  ASSERT_EQ(CallsNamed({"RestartTouchDevice"}).size(), 1u);
  EXPECT_EQ(client.calls().back().deviceId, kDeviceId);

  client.ClearCalls();
  // One answer for each click: No must not touch the device, the first Yes resets it and reads it
  // again, and the second Yes meets a scripted failure.
  dialogs.boxAnswers = {kBoxNo, kBoxYes, kBoxYes};
  Click(*w.factoryReset);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_TRUE(CallsNamed({"RecoverDeviceHardwareDevConfig"}).empty());
  EXPECT_EQ(dialogs.boxes[0].caption, u"Factory Reset");
  EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::kWarning);
  EXPECT_EQ(dialogs.boxes[0].buttons, BoxButtons::kYesNo);
  EXPECT_EQ(dialogs.boxes[0].text.substr(0, 25), u"Reset to factory settings");
  Click(*w.factoryReset);
  EXPECT_EQ(window.statusTextId(), 317u);
  EXPECT_EQ(CallsNamed({"RecoverDeviceHardwareDevConfig", "GetDeviceInfo"}),
            (std::vector<std::string>{"RecoverDeviceHardwareDevConfig", "GetDeviceInfo"}));
  client.Script("RecoverDeviceHardwareDevConfig", kSdkFailed);
  Click(*w.factoryReset);
  EXPECT_EQ(window.statusTextId(), 318u);
}

TEST_F(DiagnosisFilesTest, DeviceCommandsNeedADevice) {
  Build();
  // The service is connected, so the lack of a device is what keeps the commands from running. The
  // file answer is there in case a dialog opened, which the empty lists below rule out.
  window.SetServiceConnected(true);
  DiagnosisWidgets& w = window.diagnosis().widgets();
  dialogs.fileAnswers = {dir / "x.kcf"};
  for (const CPngButton* b : {w.configExport.get(), w.configModify.get(), w.configUpdate.get(),
                              w.factoryReset.get(), w.restartDevice.get(), w.firmwareUpdate.get()})
    Click(*b);
  EXPECT_TRUE(client.calls().empty());
  EXPECT_TRUE(dialogs.fileAsks.empty());
  EXPECT_TRUE(dialogs.boxes.empty());
}

// The dialogs alone.
TEST(ConfigurationDialog, OutputIsTheWholeTextOrNothing) {
  // Accepting an empty editor gives no output instead of an empty text, so the caller can tell it
  // from a saved one.
  CDlgConfiguration empty("");
  empty.accept();
  EXPECT_EQ(empty.result(), QDialog::Accepted);
  EXPECT_FALSE(empty.output().has_value());

  // The editor turns CRLF into LF. The output is handed on unparsed: the stray x after the element
  // survives.
  CDlgConfiguration text("<a/>\r\n<b/>");
  EXPECT_EQ(text.editor()->toPlainText(), QStringLiteral("<a/>\n<b/>"));
  text.editor()->setPlainText(QStringLiteral("<KavelConfigFile/>x"));
  text.accept();
  EXPECT_EQ(text.output(), std::optional<std::string>("<KavelConfigFile/>x"));
}

TEST(ProgressDialog, PollShowsWhatChangedAndClosesOnRequest) {
  CDlgProgress dialog;
  dialog.SetText(nullptr);
  dialog.SetText(u"step one");
  dialog.progress().SetPercent(37, false);
  // Called by hand, as no event loop is running the dialog yet.
  dialog.Poll();
  EXPECT_EQ(dialog.textLabel()->text(), QStringLiteral("step one"));
  EXPECT_EQ(dialog.bar()->value(), 37);
  EXPECT_EQ(dialog.bar()->minimum(), 0);
  EXPECT_EQ(dialog.bar()->maximum(), 100);
  // A request made before the dialog runs ends it at its first tick.
  dialog.progress().RequestClose();
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
}

TEST(RenderDialogs, ProgressAndConfiguration) {
  for (const char* name : {"progress", "configuration"}) {
    const DialogRenderer* r = FindDialogRenderer(name);
    ASSERT_NE(r, nullptr) << name;
    const QImage image = r->render();
    EXPECT_GT(image.width(), 100) << name;
    EXPECT_GT(image.height(), 40) << name;
  }
}

}  // namespace
}  // namespace nuvix::test
