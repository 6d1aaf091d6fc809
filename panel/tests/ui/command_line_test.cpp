// The command line, the action queue and the single-instance mark.
#include <sys/stat.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <filesystem>

#include "panel/app/command_line.h"
#include "panel/app/single_instance.h"
#include "panel/tests/ui/panel_fixture.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::test {
namespace {

TEST(PanelCommandLine, Grammar) {
  struct Case {
    std::vector<std::string> args;
    bool actionMode, hidden;
    std::vector<int> actions;
    int32_t id;
  };
  const Case cases[] = {
      {{}, false, false, {}, 0},
      {{"-h"}, false, true, {}, 0},
      {{"-h", "x"}, false, false, {}, 0},
      {{"cal", "anything"}, true, false, {kActionCalibrate}, 0},
      {{"service", "-check"}, true, false, {kActionServiceCheck}, 0},
      {{"service", "-reinstall"}, true, false, {kActionServiceReinstall}, 0},
      {{"hid", "-check"}, true, false, {kActionHidCheck}, 0},
      {{"hid", "-reinstall"}, true, false, {kActionHidReinstall}, 0},
      {{"usb", "-check"}, true, false, {kActionUsbCheck}, 0},
      {{"usb", "-reinstall"}, true, false, {kActionUsbReinstall}, 0},
      {{"service", "-check", "3"}, true, false, {kActionLoadDevice, kActionServiceCheck}, 3},
      {{"service", "-Check"}, true, false, {}, 0},
      {{"service", "-other", "-7"}, true, false, {kActionLoadDevice}, -7},
      {{"other", "-check"}, false, false, {}, 0},
      {{"other", "-check", "5"}, false, false, {kActionLoadDevice}, 5},
      {{"cal", "x", "abc"}, true, false, {kActionLoadDevice, kActionCalibrate}, 0},
      {{"cal", "x", "99999999999"}, true, false, {kActionLoadDevice, kActionCalibrate}, 0},
      {{"cal", "x", "1", "2"}, true, false, {}, 0},
      {{"cal"}, false, false, {}, 0},
  };
  for (const Case& c : cases) {
    const PanelStart s = ParsePanelCommandLine(c.args);
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    EXPECT_EQ(s.actionMode, c.actionMode) << name;
    EXPECT_EQ(s.hidden, c.hidden) << name;
    EXPECT_EQ(s.actions, c.actions) << name;
    EXPECT_EQ(s.deviceId, c.id) << name;
  }
}

TEST(PanelCommandLine, AutostartCommandCreatesThenRemovesTheEntry) {
  TempFolder temp("panel-autostart");
  const std::string folder = temp.Path() + "/autostart";
  const std::string exe = "/opt/x y/OrvaneDozerI7.app.bin";
  EXPECT_TRUE(ToggleAutostart(exe, folder));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/OrvaneDozerI7.desktop"));
  EXPECT_FALSE(ToggleAutostart(exe, folder));
  EXPECT_FALSE(std::filesystem::exists(folder + "/OrvaneDozerI7.desktop"));
}

struct QueuedActionsTest : PanelFixture {
  void SetUp() override {
    PanelFixture::SetUp();
    queue.Set(ParsePanelCommandLine({"service", "-check", "3"}));
    window.hooks().runQueuedActions = [this] {
      queue.RunQueuedActions([this](int code, int32_t id) { ran.push_back({code, id}); });
    };
    Build();
    window.StartSdkEvents({});
    window.BeginServiceWait();
  }
  ActionQueue queue;
  std::vector<std::pair<int, int32_t>> ran;
};

TEST_F(QueuedActionsTest, RunOnceWhenTheServiceAnswers) {
  client.InjectConnectState(1);
  window.DrainSdkEvents();
  EXPECT_EQ(ran, (std::vector<std::pair<int, int32_t>>{{kActionLoadDevice, 3}, {kActionServiceCheck, 3}}));
  EXPECT_FALSE(timers->IsRunning(kTimerServiceWait));
  timers->Advance(5000);
  EXPECT_EQ(ran.size(), 2u);
}

TEST_F(QueuedActionsTest, RunAfterThreeSecondsWithoutAService) {
  timers->Advance(2999);
  EXPECT_TRUE(ran.empty());
  timers->Advance(1);
  EXPECT_EQ(ran.size(), 2u);
  timers->Advance(20 * kTabSlidePeriodMs);
  EXPECT_EQ(window.currentPage(), kPageDiagnosis);
  EXPECT_EQ(window.currentSubPage(), 2);
}

struct SingleInstanceTest : ::testing::Test {
  void SetUp() override {
    dir = temp.MakeSub("run");
    ::chmod(dir.c_str(), 0700);
  }
  TempFolder temp{"panel-instance"};
  std::string dir;
};

TEST_F(SingleInstanceTest, AHolderWithAnotherTextDoesNotCount) {
  InstanceMark other = InstanceMark::Acquire(kPanelMarkName, dir, "someone else");
  ASSERT_EQ(other.status(), MarkStatus::kHeld);
  SingleInstance second(dir);
  EXPECT_EQ(second.Claim(), SingleInstance::Result::kUnchecked);
  EXPECT_FALSE(second.Listen({}));
}

TEST_F(SingleInstanceTest, SecondStartHandsOverAndExits) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("NUVIX_RUNTIME_DIR", QString::fromStdString(dir));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(temp.MakeSub("config")));
  const QString program = QStringLiteral(NUVIX_BINARY_DIR "/panel/OrvaneDozerI7");
  QProcess first;
  first.setProcessEnvironment(env);
  first.start(program, {"-h"});
  ASSERT_TRUE(first.waitForStarted());
  // The first one is ready once its socket exists.
  const std::string socket = dir + "/" + kPanelSocketName;
  for (int i = 0; i < 3000 && !std::filesystem::exists(socket); ++i) first.waitForFinished(10);
  ASSERT_TRUE(std::filesystem::exists(socket));
  QProcess second;
  second.setProcessEnvironment(env);
  second.start(program, {});
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  first.setReadChannel(QProcess::StandardError);
  QByteArray said;
  while (!said.contains("shown for a second start") && first.waitForReadyRead(30000))
    said += first.readAllStandardError();
  EXPECT_TRUE(said.contains("shown for a second start")) << said.toStdString();
  // SIGTERM runs Cancel: a normal end.
  first.terminate();
  ASSERT_TRUE(first.waitForFinished(60000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
}

}  // namespace
}  // namespace nuvix::test
