// The Diagnosis page's files on the real client library, the service and a simulated
// frame: a KSP upload runs its steps with a climbing percentage, and a KCF file exported
// and written back leaves the frame's configuration as it was but for the writer's stamp.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/hardware_dev_config.h"
#include "panel/core/device_config_io.h"
#include "panel/core/lang_strings.h"
#include "panel/core/panel_dialogs.h"
#include "panel/core/panel_settings.h"
#include "panel/link/touchlink_sdk_client.h"
#include "panel/ui/diagnosis_files.h"
#include "panel/ui/display_list.h"
#include "panel/ui/dlg_progress.h"
#include "panel/ui/main_window.h"
#include "sdk/tests/run_program.h"
#include "tools/testsupport/framesim_process.h"
#include "tools/testsupport/service_process.h"
#include "tools/testsupport/temp_folder.h"
#include "tools/testsupport/wait_until.h"

namespace nuvix::test {
namespace {

using namespace std::chrono_literals;

// Qt allows one QApplication per process and keeps references to argc and argv, so all of them are
// statics that outlive every test using the fixture.
QApplication& App() {
  static int argc = 1;
  static char name[] = "panel_diagnosis_files_e2e_test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// Works on a copy, so the caller's record keeps its stamp. Editor, Date and Time change with each
// write and would make otherwise equal records differ.
HardwareDevConfig WithoutStamp(HardwareDevConfig r) {
  r.Editor = {};
  r.Date = r.Time = 0;
  return r;
}

// Gives each test its own service, simulated frame, client and window, with the device selected
// and the Diagnosis page open. Members are destroyed in reverse order, so the window goes first,
// while the dialogs and the application it uses still exist.
struct PanelOnService : ::testing::Test {
  void SetUp() override {
    SetLangId(kLangEnglish);
    kspgen = std::string(NUVIX_BINARY_DIR) + "/sim/kspgen";
    // A skip here also skips the test body, but TearDown still runs, with client still null.
    if (::access(FramesimPath().c_str(), X_OK) != 0 || ::access(kspgen.c_str(), X_OK) != 0)
      GTEST_SKIP() << "framesim or kspgen is not built";
    const uint16_t port = nuvix::test::FreeUdpPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(service.Start(root.Path(), port));
    ASSERT_TRUE(service.WaitForStderr("SDK listen thread startup!"));
    ASSERT_TRUE(frame.Start({FramesimPath(), "--dir", root.Path() + "/sim"}));
    client = TouchLinkSdkClient::Start(PanelSettings{}.IP, port);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(WaitUntil(
        [&] {
          // count goes in as the capacity of list and comes back as the number of devices. The
          // wait also fills deviceId, and ends only when the first device is running and its
          // configuration can be read, since selecting it below must load the model.
          DeviceInfo list[4];
          int count = 4;
          if (client->GetDeviceList(list, &count) != kSdkOk || count < 1) return false;
          deviceId = list[0].deviceId;
          HardwareDevConfig record;
          return list[0].runState == kRunStateRunning && ReadDeviceHardwareConfig(*client, deviceId, record);
        },
        60s, 50ms));

    window.SetTimers(std::make_unique<ManualPanelTimers>());
    window.SetDisplaySource(std::make_unique<FakeDisplaySource>());
    window.SetSdkClient(client.get());
    window.SetDialogs(&dialogs);
    window.BuildUi(kPanelClientWidth, kPanelClientHeight);
    // No SDK events are started in this fixture, so the connected state and the selection are set
    // by hand.
    window.SetServiceConnected(true);
    window.SelectDevice(deviceId);
    ASSERT_TRUE(window.deviceModel().loaded);
    window.ShowPage(kPageDiagnosis, 0);
  }
  void TearDown() override {
    // The window outlives this function, so it must drop its raw client pointer before the client
    // is destroyed.
    window.SetSdkClient(nullptr);
    client.reset();
  }
  // The button's address travels as the message parameter and identifies the sender, so b must be
  // the window's own widget and not a copy.
  void Click(const CPngButton& b) {
    window.SendWidgetMessage(WM_WIDGET_CLICK, reinterpret_cast<uintptr_t>(&b), 0);
  }

  QApplication& app = App();  // before the window
  std::string kspgen;
  TempFolder root{"panel-files-e2e"};
  nuvix::test::ServiceProcess service;
  FramesimProcess frame;
  std::unique_ptr<TouchLinkSdkClient> client;
  uint32_t deviceId = 0;
  ScriptedDialogs dialogs;
  PanelMainWindow window;
};

TEST_F(PanelOnService, KspUploadRunsUploadSspAndRestartWithClimbingProgress) {
  const std::string ksp = root.Path() + "/pattern.ksp";
  std::string out;
  ASSERT_EQ(touchlink_test::RunProgram({kspgen, "-o", ksp}, &out), 0) << out;
  dialogs.fileAnswers = {ksp};
  Click(*window.diagnosis().widgets().kspBrowse);
  ASSERT_NE(window.diagnosis().diagnosisFiles().ksp, nullptr);

  // What the dialog shows, sampled as it polls.
  struct Sample {
    std::string text;
    int percent;
  };
  // Holds only changes: readings of 40, 40, 41 under one text leave two samples.
  std::vector<Sample> samples;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    // The update click below runs a modal dialog, and this timer fires inside that dialog's event
    // loop. Looking up the active modal widget on each tick avoids holding a pointer to a dialog
    // that may not exist yet or is already closed.
    if (auto* dialog = dynamic_cast<CDlgProgress*>(QApplication::activeModalWidget())) {
      const Sample s{dialog->textLabel()->text().toStdString(), dialog->bar()->value()};
      if (s.text.empty()) return;  // before the worker's first text
      if (samples.empty() || samples.back().text != s.text || samples.back().percent != s.percent)
        samples.push_back(s);
    }
  });
  watch.start(10);
  Click(*window.diagnosis().widgets().firmwareUpdate);
  watch.stop();

  // Folds runs of the same text into one entry, so a step that came back later would show up twice
  // and fail the comparison.
  std::vector<std::string> texts;
  for (const Sample& s : samples)
    if (texts.empty() || texts.back() != s.text) texts.push_back(s.text);
  const std::vector<std::string> steps = {"KSP file is updating, please wait...",
                                          "KSP file update is complete", "Initializing SSP, please wait...",
                                          "SSP initialize is complete"};
  EXPECT_EQ(texts, steps);
  // While the scan patterns are initialised (the service pauses the frame for a while) the
  // percentage climbs one step at a time, never back, and ends at 100.
  std::vector<int> ssp;
  for (const Sample& s : samples)
    if (s.text == steps[2]) ssp.push_back(s.percent);
  // Two samples are the least that can show a climb, and stopping here keeps front() and back()
  // off an empty vector. Polling can miss values, so the checks below test order and bounds, not
  // every percentage.
  ASSERT_GE(ssp.size(), 2u);
  for (size_t i = 1; i < ssp.size(); ++i) EXPECT_GE(ssp[i], ssp[i - 1]);
  EXPECT_GT(ssp.back(), ssp.front());
  // The ticker stops at 91; the worker's 100 may be seen before its closing text.
  for (int p : ssp) EXPECT_TRUE(p <= 91 || p == 100) << p;
  EXPECT_EQ(samples.back().percent, 100);
  // The frame was restarted and comes back running.
  EXPECT_TRUE(WaitUntil(
      [&] {
        DeviceInfo info{};
        info.deviceId = deviceId;
        return client->GetDeviceInfo(&info) == kSdkOk && info.runState == kRunStateRunning;
      },
      60s));
}

TEST_F(PanelOnService, KcfExportThenUpdateKeepsTheConfiguration) {
  HardwareDevConfig before;
  ASSERT_TRUE(ReadDeviceHardwareConfig(*client, deviceId, before));
  const std::string path = root.Path() + "/frame.kcf";
  // One path is scripted for both clicks: the export writes the file and the update takes it back.
  dialogs.fileAnswers = {path};
  Click(*window.diagnosis().widgets().configExport);
  // Stops the test if the export did not report its expected status, so the update never runs on a
  // missing file.
  ASSERT_EQ(window.statusTextId(), 312u);
  Click(*window.diagnosis().widgets().configUpdate);
  ASSERT_EQ(window.statusTextId(), 310u);
  HardwareDevConfig after;
  ASSERT_TRUE(ReadDeviceHardwareConfig(*client, deviceId, after));
  EXPECT_EQ(WithoutStamp(after), WithoutStamp(before));
  // The comparison above would also hold if nothing had been written, so the writer's name is
  // checked separately.
  EXPECT_EQ(after.EditorName().empty(), false);
}

}  // namespace
}  // namespace nuvix::test
