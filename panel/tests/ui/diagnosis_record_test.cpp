// The diagnosis record on hand-driven timers: its states and timer 6, the lock of the
// panel, the end after 2,001 ticks, Stop, the device it stays with, and saving the report.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "common/utf16.h"
#include "panel/tests/ui/panel_fixture.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

using test::kDeviceId;
using test::TestDevice;

// Plays diagnosis recordings through a fake client and fake timers, clicking the page's real
// buttons. The fixture puts a report file into the client's record folder, builds the window with
// one device whose mouse and HID outputs are on, and opens the Diagnosis page at sub-page 2. One
// button both starts and stops: the model goes to running, then to finished, failed or cancelled,
// and what it sent is read back from the client's call list. Saving needs a finished recording,
// and showing the file's location needs a saved copy, so the tests click in that order.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct DiagnosisRecordTest : test::PanelFixture {
  void SetUp() override {
    PanelFixture::SetUp();
    // The folder carries its own trailing slash, so folder plus file name gives the same path as
    // the report member below.
    client.recordFolder = Utf8ToUtf16(folder.Path() + "/");
    window.SetDialogs(&dialogs);
    window.diagnosis().SetFileLocationShower(&shown);
    FakeConfigCopy config;
    // Both outputs start at 1, so the tests can see the recording set mouseOutput to 0 and its end
    // bring back 1.
    config.settings.mouseOutput = config.settings.hidOutput = 1;
    BuildWithDevice(TestDevice(100, 100), config);
    window.ShowPage(kPageDiagnosis, 2);
    // The report the service writes for the device.
    std::ofstream(report) << "KD report";
  }
  // The ASSERT leaves only this helper when it fails; the calling test still runs on.
  void Start() {
    Click(*window.diagnosis().widgets().recordStart);
    ASSERT_EQ(window.diagnosis().recordModel().recordState, kRecordRunning);
  }
  // Counts from the last ClearCalls, adding each comparison as 0 or 1.
  int Count(const std::string& name) const {
    int n = 0;
    for (const FakeCall& c : client.calls()) n += c.name == name;
    return n;
  }
  // Records, stops and saves under name; the path the copy went to.
  std::string SaveAs(const std::string& name) {
    // The answer must be queued before the click, because the dialog takes it while the click is
    // handled. Answers already waiting are used first. The recording must be over, since the
    // button is disabled while it runs.
    dialogs.fileAnswers.push_back(folder.Path() + "/" + name);
    Click(*window.diagnosis().widgets().recordSaveAs);
    return window.diagnosis().copyPath();
  }

  // Must stay above report: members are initialised in the order of declaration, and report is
  // built from this path.
  test::TempFolder folder{"panel-record"};
  std::string report = folder.Path() + "/SN0000000000001.kd";
  ScriptedDialogs dialogs;
  RecordingFileLocation shown;
};

TEST_F(DiagnosisRecordTest, ARecordingLeftAloneEndsAfter2001TicksWithAReport) {
  Start();
  WindowWidgets& w = window.widgets();
  DiagnosisWidgets& dw = window.diagnosis().widgets();
  // At 33 ms a tick, 2,001 ticks take 66,033 ms, about 66 seconds.
  EXPECT_EQ(timers->Period(kTimerRecord), 33);
  EXPECT_EQ(dw.recordStart->text, u"Stop");
  EXPECT_EQ(client.Device(kDeviceId)->working.settings.mouseOutput, 0);
  EXPECT_TRUE(client.Device(kDeviceId)->recording);
  // The lock covers the other sub-page, the other pages and the file buttons, so nothing can lead
  // away from the running recording.
  for (CPngButton* b : {dw.subTabs[0].get(), w.tabs[kPageGeneral].get(), dw.ktsBrowse.get(),
                        dw.configModify.get(), dw.recordSaveAs.get(), dw.recordOpenLocation.get()})
    EXPECT_FALSE(b->enabled);
  EXPECT_FALSE(w.deviceList->enabled);
  // The recording's own sub-page tab is not locked.
  EXPECT_TRUE(dw.subTabs[2]->enabled);

  for (int i = 0; i < 2001; ++i) timers->Tick(kTimerRecord);
  EXPECT_EQ(window.diagnosis().recordModel().recordState, kRecordRunning);
  EXPECT_EQ(window.diagnosis().recordModel().recordTicks, 2001);
  // Tick 2,001 still leaves the recording running; it is the tick after it, the 2,002nd, that ends
  // it.
  timers->Tick(kTimerRecord);
  EXPECT_EQ(window.diagnosis().recordModel().recordState, kRecordFinished);
  EXPECT_FALSE(timers->IsRunning(kTimerRecord));
  EXPECT_EQ(Utf16ToUtf8(window.diagnosis().reportPath()), report);
  EXPECT_EQ(dw.recordStart->text, u"Start");
  EXPECT_TRUE(dw.recordSaveAs->enabled);
  // A report exists by now, but no copy has been saved that could be shown.
  EXPECT_FALSE(dw.recordOpenLocation->enabled);
  EXPECT_TRUE(w.tabs[kPageGeneral]->enabled);
  EXPECT_EQ(client.Device(kDeviceId)->working.settings.mouseOutput, 1);
}

// Nothing is loaded on sub-page 0: the two Update and two Clear buttons stay unusable after
// the recording, also when the device model was loaded again meanwhile.
TEST_F(DiagnosisRecordTest, TheEndGivesEachButtonBackTheStateItHadBefore) {
  DiagnosisWidgets& w = window.diagnosis().widgets();
  const std::vector<CPngButton*> buttons = {w.ktsBrowse.get(),   w.kspBrowse.get(),      w.ktsClear.get(),
                                            w.kspClear.get(),    w.firmwareUpdate.get(), w.configBrowse.get(),
                                            w.configClear.get(), w.configExport.get(),   w.configUpdate.get(),
                                            w.configModify.get()};
  // Taken before the first recording and used for both rounds, so a state that drifts in round one
  // would also show in round two.
  std::vector<bool> before;
  for (CPngButton* b : buttons) before.push_back(b->enabled);
  // The list must hold both disabled and enabled buttons; otherwise switching all of them on, or
  // all off, at the end would pass as well.
  ASSERT_FALSE(w.firmwareUpdate->enabled);
  ASSERT_FALSE(w.configUpdate->enabled);
  ASSERT_TRUE(w.configBrowse->enabled);
  for (bool reload : {false, true}) {
    SCOPED_TRACE(reload ? "model loaded during the recording" : "plain");
    Start();
    for (CPngButton* b : buttons) EXPECT_FALSE(b->enabled);
    // Loading the model sets up the page again, and the check that follows shows that this does
    // not lift the lock.
    if (reload) window.deviceModel().LoadDevice(kDeviceId);
    for (CPngButton* b : buttons) EXPECT_FALSE(b->enabled);
    // The same button now reads "Stop", so this click ends the recording and the next round can
    // start.
    Click(*w.recordStart);
    ASSERT_EQ(window.diagnosis().recordModel().recordState, kRecordFinished);
    for (size_t i = 0; i < buttons.size(); ++i) EXPECT_EQ(buttons[i]->enabled, before[i]) << i;
  }
}

TEST_F(DiagnosisRecordTest, StopAfterFiveSecondsFinishesAtOnce) {
  Start();
  // 5,000 ms are 151 ticks of 33 ms, far below the 2,001 that would end the recording by itself.
  timers->Advance(5000);
  EXPECT_EQ(window.diagnosis().recordModel().recordState, kRecordRunning);
  // Drops the calls made by the start, so the counts below belong to Stop alone.
  client.ClearCalls();
  Click(*window.diagnosis().widgets().recordStart);
  EXPECT_EQ(window.diagnosis().recordModel().recordState, kRecordFinished);
  EXPECT_EQ(Count("FinishTouchDeviceRecord"), 1);
  EXPECT_EQ(Count("RecoverTouchDeviceConfig"), 1);
  EXPECT_FALSE(timers->IsRunning(kTimerRecord));
}

TEST_F(DiagnosisRecordTest, ARefusedFinishShowsTheFailureAndLeavesNothingToSave) {
  Start();
  // Scripted after the start, so only the finishing call is refused.
  client.Script("FinishTouchDeviceRecord", kSdkFailed);
  Click(*window.diagnosis().widgets().recordStart);
  EXPECT_EQ(window.diagnosis().recordModel().recordState, kRecordFailed);
  EXPECT_EQ(window.statusTextId(), 191u);
  EXPECT_FALSE(window.diagnosis().widgets().recordSaveAs->enabled);
}

TEST_F(DiagnosisRecordTest, TheNameRuleAppendsKdUnlessItEndsInKdOrKD) {
  Start();
  Click(*window.diagnosis().widgets().recordStart);
  // The ending is compared with its dot and in two spellings only: "report.Kd" matches neither and
  // becomes "report.Kd.kd", and a bare "kd" has no dot and becomes "kd.kd".
  const struct {
    const char* typed;
    const char* saved;
  } cases[] = {{"report", "report.kd"},
               {"report.KD", "report.KD"},
               {"report.Kd", "report.Kd.kd"},
               {"report.kd", "report.kd"},
               {"kd", "kd.kd"}};
  // One finished recording can be saved again and again. The fourth case writes over the
  // "report.kd" that the first one left.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(SaveAs(c.typed), folder.Path() + "/" + c.saved);
    EXPECT_EQ(ReadAll(folder.Path() + "/" + c.saved), "KD report");
    EXPECT_EQ(window.statusTextId(), 196u);
  }
  // The proposed name is a full path, so it begins with a slash.
  EXPECT_EQ(Utf16ToUtf8(dialogs.fileAsks.back().request.proposedName).substr(0, 1), "/");
  EXPECT_EQ(dialogs.fileAsks.back().request.filter, u"Report Files(*.kd)|*.kd");
}

TEST_F(DiagnosisRecordTest, OpenFileLocationShowsOnlyASavedCopy) {
  Start();
  Click(*window.diagnosis().widgets().recordStart);
  // The button is still disabled here, so the click must not reach the shower.
  Click(*window.diagnosis().widgets().recordOpenLocation);
  EXPECT_TRUE(shown.shown.empty());
  // A cancelled dialog saves nothing; a copy that fails asks again.
  Click(*window.diagnosis().widgets().recordSaveAs);
  // No answer was queued, which the scripted dialogs treat as a cancel.
  EXPECT_EQ(window.statusTextId(), 195u);
  // This path waits ahead of the one SaveAs queues. Its folder does not exist, so the copy fails
  // and the same click asks again and gets "copy".
  dialogs.fileAnswers.push_back(folder.Path() + "/no/such/folder/x");
  const std::string saved = SaveAs("copy");
  // One ask for the cancelled dialog, one for the failed path and one for the good path.
  EXPECT_EQ(dialogs.fileAsks.size(), 3u);
  ASSERT_EQ(saved, folder.Path() + "/copy.kd");
  EXPECT_TRUE(window.diagnosis().widgets().recordOpenLocation->enabled);
  Click(*window.diagnosis().widgets().recordOpenLocation);
  EXPECT_EQ(shown.shown, std::vector<std::string>{saved});
}

// A home without a Desktop folder: "Save As" proposes home; once the folder exists, it.
// "Open File Location" with nothing to show the copy says so in the status line.
TEST_F(DiagnosisRecordTest, SaveAsProposesAFolderThatExistsAndOpenLocationSaysWhenItCannot) {
  // Sets an environment variable for the length of the test and puts the earlier state back even
  // when an ASSERT leaves the test early.
  struct Env {
    Env(const char* name, const std::string& value) : name(name) {
      // The old value is copied before setenv, which may invalidate the pointer from getenv. It
      // stays empty when the variable was unset, so the destructor can tell that from an empty
      // value.
      if (const char* v = std::getenv(name)) old = v;
      ::setenv(name, value.c_str(), 1);
    }
    ~Env() {
      if (old)
        ::setenv(name, old->c_str(), 1);
      else
        ::unsetenv(name);
    }
    // Only the pointer is kept, so the name must outlive this object; the string literals below
    // do.
    const char* name;
    std::optional<std::string> old;
  };
  const std::string home = folder.MakeSub("home");
  Env homeEnv("HOME", home);
  // Keeps a configuration folder from the real environment out of the test.
  Env configEnv("XDG_CONFIG_HOME", home + "/.config");
  Start();
  Click(*window.diagnosis().widgets().recordStart);
  // Reads the latest ask, so a save must have been made before it is called.
  auto proposed = [&] { return Utf16ToUtf8(dialogs.fileAsks.back().request.proposedName); };
  SaveAs("first");
  EXPECT_EQ(proposed(), home + "/SN0000000000001.kd");
  // The folder appears after the recording has finished, and the next save already proposes it:
  // the choice is made at each save.
  ASSERT_EQ(::mkdir((home + "/Desktop").c_str(), 0700), 0);
  const std::string saved = SaveAs("second");
  EXPECT_EQ(proposed(), home + "/Desktop/SN0000000000001.kd");

  // The shower is still called with the path, but reports that it could not show it.
  shown.answer = false;
  Click(*window.diagnosis().widgets().recordOpenLocation);
  EXPECT_EQ(shown.shown, std::vector<std::string>{saved});
  EXPECT_EQ(window.statusTextId(), kNoFileManagerText);
  window.diagnosis().SetFileLocationShower(nullptr);
  // Clears the text left by the check above, which would otherwise satisfy the last one by itself.
  window.ShowStatus(kStatusClear, 0, false);
  Click(*window.diagnosis().widgets().recordOpenLocation);
  EXPECT_EQ(window.statusTextId(), kNoFileManagerText);
}

// The recording stays with its device: selecting another frame does not end it, and Stop
// finishes and gives back the outputs of the recorded one.
TEST_F(DiagnosisRecordTest, TheRecordingKeepsTheDeviceItStartedOn) {
  DeviceInfo other = TestDevice(100, 100);
  other.deviceId = 77;
  other.serialNumber[14] = '7';
  client.AddDevice(other, {});
  Start();
  window.deviceModel().LoadDevice(77);
  ASSERT_EQ(window.deviceModel().deviceId, 77u);
  EXPECT_EQ(window.diagnosis().recordModel().recordState, kRecordRunning);
  EXPECT_FALSE(window.widgets().tabs[kPageGeneral]->enabled);
  client.ClearCalls();
  Click(*window.diagnosis().widgets().recordStart);
  // Exactly two calls, in this order: the outputs are given back first, then the recording is
  // finished, both for the recorded device and not for the loaded one.
  ASSERT_EQ(client.calls().size(), 2u);
  EXPECT_EQ(client.calls()[0].name, "RecoverTouchDeviceConfig");
  EXPECT_EQ(client.calls()[0].deviceId, kDeviceId);
  EXPECT_EQ(client.calls()[1].name, "FinishTouchDeviceRecord");
  EXPECT_EQ(client.calls()[1].deviceId, kDeviceId);
  EXPECT_EQ(client.Device(kDeviceId)->working.settings.mouseOutput, 1);
}

TEST_F(DiagnosisRecordTest, TheRecordedDeviceStoppingFinishesIt) {
  Start();
  window.OnDeviceStateChanged({kDeviceId, 0, 1, 2, 0});
  EXPECT_EQ(window.diagnosis().recordModel().recordState, kRecordFinished);
  // Cancel of the window afterwards sends nothing more.
  client.ClearCalls();
  window.Cancel();
  // The state still moves from finished to cancelled, although the client hears nothing.
  EXPECT_EQ(window.diagnosis().recordModel().recordState, kRecordCancelled);
  EXPECT_TRUE(client.calls().empty());
}

TEST_F(DiagnosisRecordTest, CancelOfTheWindowEndsTheRecordingWithoutAReport) {
  Start();
  client.ClearCalls();
  window.Cancel();
  EXPECT_EQ(window.diagnosis().recordModel().recordState, kRecordCancelled);
  EXPECT_EQ(Count("FinishTouchDeviceRecord"), 0);
  // The device gets its configuration back although no report is asked for.
  EXPECT_EQ(Count("RecoverTouchDeviceConfig"), 1);
  EXPECT_FALSE(timers->IsRunning(kTimerRecord));
}

}  // namespace
}  // namespace nuvix
