// The command line, the action queue and the single-instance mark.
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "panel/app/command_line.h"
#include "panel/app/single_instance.h"
#include "panel/tests/ui/panel_fixture.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::test {
namespace {

// Each row is parsed on its own and compared field by field, so a refused row also proves that no
// action and no device id come out beside the error.
TEST(PanelCommandLine, Grammar) {
  struct Case {
    std::vector<std::string> args;
    bool actionMode, hidden;
    std::vector<int> actions;
    // The device id from the third word. A word that is no number and one past the int32_t range
    // both give 0, yet the load is still queued: abc and 99999999999 expect kActionLoadDevice with
    // id 0, while -7 is passed on as it is.
    int32_t id;
    std::string error;  // not empty: the start is refused with this
    bool help = false;
  };
  // cal takes any second word, but service, hid and usb take just -check or -reinstall, and case
  // counts: -Check is refused. A third word puts kActionLoadDevice ahead of the asked action, so
  // service -check 3 queues the load of device 3 first and the check second. A refusal names the
  // first word that does not fit: in service -other -7 that is -other, and the id stays 0.
  const Case cases[] = {
      {{}, false, false, {}, 0, ""},
      {{"-h"}, false, true, {}, 0, ""},
      {{"cal", "anything"}, true, false, {kActionCalibrate}, 0, ""},
      {{"service", "-check"}, true, false, {kActionServiceCheck}, 0, ""},
      {{"service", "-reinstall"}, true, false, {kActionServiceReinstall}, 0, ""},
      {{"hid", "-check"}, true, false, {kActionHidCheck}, 0, ""},
      {{"hid", "-reinstall"}, true, false, {kActionHidReinstall}, 0, ""},
      {{"usb", "-check"}, true, false, {kActionUsbCheck}, 0, ""},
      {{"usb", "-reinstall"}, true, false, {kActionUsbReinstall}, 0, ""},
      {{"service", "-check", "3"}, true, false, {kActionLoadDevice, kActionServiceCheck}, 3, ""},
      {{"cal", "x", "abc"}, true, false, {kActionLoadDevice, kActionCalibrate}, 0, ""},
      {{"cal", "x", "99999999999"}, true, false, {kActionLoadDevice, kActionCalibrate}, 0, ""},
      {{"cal", "x", "-7"}, true, false, {kActionLoadDevice, kActionCalibrate}, -7, ""},
      // What starts nothing is named.
      {{"-h", "x"}, false, false, {}, 0, "unknown argument x (-h takes nothing more)"},
      {{"service", "-Check"}, false, false, {}, 0, "unknown argument -Check (-check or -reinstall)"},
      {{"service", "-other", "-7"}, false, false, {}, 0, "unknown argument -other (-check or -reinstall)"},
      {{"other", "-check"}, false, false, {}, 0, "unknown argument other"},
      {{"--bogus"}, false, false, {}, 0, "unknown argument --bogus"},
      {{"--lang", "1049"},
       false,
       false,
       {},
       0,
       "--lang goes with --render-page or --render-dialog; the panel runs in its settings' language"},
      {{"cal", "x", "1", "2"}, false, false, {}, 0, "unknown argument 2"},
      {{"cal"}, false, false, {}, 0, "cal needs a second word"},
      // --help anywhere asks for the usage.
      {{"--help"}, false, false, {}, 0, "", true},
      {{"cal", "--help"}, false, false, {}, 0, "", true},
  };
  for (const Case& c : cases) {
    const PanelStart s = ParsePanelCommandLine(c.args);
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    EXPECT_EQ(s.actionMode, c.actionMode) << name;
    EXPECT_EQ(s.hidden, c.hidden) << name;
    EXPECT_EQ(s.actions, c.actions) << name;
    EXPECT_EQ(s.deviceId, c.id) << name;
    EXPECT_EQ(s.error, c.error) << name;
    EXPECT_EQ(s.help, c.help) << name;
  }
}

// --help and a refused argument are answered before any display is opened: without one
// (no DISPLAY, no offscreen platform) they do not abort.
TEST(PanelCommandLine, HelpAndRefusalsNeedNoDisplay) {
  struct Case {
    QStringList args;
    int exitCode;
    const char* stdoutHas;
    const char* stderrHas;
  };
  const Case cases[] = {
      {{"--help"}, 0, "usage: OrvaneDozerI7", ""},
      {{"--bogus"}, 2, "", "OrvaneDozerI7: unknown argument --bogus"},
      {{"-h", "-x"}, 2, "", "unknown argument -x"},
      {{"--render-page", "0", "--lang", "1031", "--out", "x.png"}, 2, "", "--lang takes 1033"},
      {{"--render-dialog", "message", "--lang", "0", "--out", "x.png"}, 2, "", "--lang takes 1033"},
  };
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // A test run may set these itself, and the child would inherit them; with a platform left over,
  // a panel that opened its display too early would still pass.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QProcess panel;
    panel.setProcessEnvironment(env);
    panel.start(QStringLiteral(NUVIX_BINARY_DIR "/panel/OrvaneDozerI7"), c.args);
    ASSERT_TRUE(panel.waitForFinished(60000));
    EXPECT_EQ(panel.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(panel.exitCode(), c.exitCode);
    const QByteArray out = panel.readAllStandardOutput(), err = panel.readAllStandardError();
    EXPECT_TRUE(out.contains(c.stdoutHas)) << out.toStdString();
    EXPECT_TRUE(err.contains(c.stderrHas)) << err.toStdString();
  }
}

// ToggleAutostart returns the state it leaves: true once the entry is written, false once it is
// gone. The folder does not exist before the first call, which therefore has to make it, and the
// program path holds a space and a longer ending than the entry's name.
TEST(PanelCommandLine, AutostartCommandCreatesThenRemovesTheEntry) {
  TempFolder temp("panel-autostart");
  const std::string folder = temp.Path() + "/autostart";
  const std::string exe = "/opt/x y/OrvaneDozerI7.app.bin";
  EXPECT_TRUE(ToggleAutostart(exe, folder));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/OrvaneDozerI7.desktop"));
  EXPECT_FALSE(ToggleAutostart(exe, folder));
  EXPECT_FALSE(std::filesystem::exists(folder + "/OrvaneDozerI7.desktop"));
}

// Puts a parsed start, service -check 3, in front of a window that waits for its service. The
// queue is filled and the hook set before Build, so both are in place before the wait begins.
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

// The service's answer comes in as a connect state and takes effect when the window drains its
// events. Both actions get id 3, with the load first. Running on for 5000 ms shows that the wait
// cannot run the queue a second time.
TEST_F(QueuedActionsTest, RunOnceWhenTheServiceAnswers) {
  client.InjectConnectState(1);
  window.DrainSdkEvents();
  EXPECT_EQ(ran, (std::vector<std::pair<int, int32_t>>{{kActionLoadDevice, 3}, {kActionServiceCheck, 3}}));
  EXPECT_FALSE(timers->IsRunning(kTimerServiceWait));
  timers->Advance(5000);
  EXPECT_EQ(ran.size(), 2u);
}

TEST_F(QueuedActionsTest, RunAfterThreeSecondsWithoutAService) {
  // One millisecond short of the limit nothing has run; the next step reaches 3000 ms and runs
  // both actions.
  timers->Advance(2999);
  EXPECT_TRUE(ran.empty());
  timers->Advance(1);
  EXPECT_EQ(ran.size(), 2u);
  timers->Advance(20 * kTabSlidePeriodMs);
  EXPECT_EQ(window.currentPage(), kPageDiagnosis);
  EXPECT_EQ(window.currentSubPage(), 2);
}

// The mark lies in the desktop user's runtime folder, not in the service's.
TEST(PanelRuntimeFolder, IsTheUsersOwn) {
  TempFolder temp("panel-runtime");
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // getenv returns a pointer into the environment, which the setenv calls below may overwrite, so
  // the value is copied for the restore further down.
  const std::string keep = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  // Both service variables name another folder, so the user's path can come back only if they are
  // passed over.
  setenv("RUNTIME_DIRECTORY", "/run/nuvix", 1);
  setenv("NUVIX_RUNTIME_DIR", "/run/nuvix", 1);
  EXPECT_EQ(SingleInstance::PanelRuntimeDirectory(), "/run/user/1000");
  unsetenv("RUNTIME_DIRECTORY");
  unsetenv("NUVIX_RUNTIME_DIR");
  unsetenv("XDG_RUNTIME_DIR");
  // Without XDG_RUNTIME_DIR there is no substitute folder: the result is empty, and UnusableReason
  // has a message of its own for an empty path.
  EXPECT_EQ(SingleInstance::PanelRuntimeDirectory(), "");
  if (saved) setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);

  const std::string own = temp.MakeSub("own"), open = temp.MakeSub("open"), other = temp.MakeSub("other");
  ::chmod(own.c_str(), 0700);
  ::chmod(open.c_str(), 0755);
  ::chmod(other.c_str(), 0700);
  // Giving a folder to another user needs root, so an ordinary run skips this case. The mode is
  // 0700 there, which leaves the owner as the reason for the refusal.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
  }
  EXPECT_EQ(SingleInstance::UnusableReason(own), "");
  EXPECT_NE(SingleInstance::UnusableReason(open).find("not 0700"), std::string::npos);
  if (root) {
    EXPECT_NE(SingleInstance::UnusableReason(other).find("not this user's own"), std::string::npos);
  }
  EXPECT_NE(SingleInstance::UnusableReason(temp.Path() + "/missing"), "");
  EXPECT_EQ(SingleInstance::UnusableReason(""), "XDG_RUNTIME_DIR is not set");
}

struct SingleInstanceTest : ::testing::Test {
  void SetUp() override {
    dir = temp.MakeSub("run");
    ::chmod(dir.c_str(), 0700);
  }
  TempFolder temp{"panel-instance"};
  std::string dir;
};

// The mark is really held under the panel's name, but its text is not the panel's. The second
// start must not hand over to a holder it does not recognise, so Claim gives kUnchecked and Listen
// refuses as well.
TEST_F(SingleInstanceTest, AHolderWithAnotherTextDoesNotCount) {
  InstanceMark other = InstanceMark::Acquire(kPanelMarkName, dir, "someone else");
  ASSERT_EQ(other.status(), MarkStatus::kHeld);
  SingleInstance second(dir);
  EXPECT_EQ(second.Claim(), SingleInstance::Result::kUnchecked);
  EXPECT_FALSE(second.Listen({}));
}

// A folder open to others holds no mark: each start says so and runs, none hands over
// to a panel that never listens.
TEST_F(SingleInstanceTest, AFolderThatIsNotTheUsersAloneHoldsNoMark) {
  ::chmod(dir.c_str(), 0755);
  SingleInstance first(dir);
  EXPECT_EQ(first.Claim(), SingleInstance::Result::kUnchecked);
  EXPECT_NE(first.reason().find("not 0700"), std::string::npos) << first.reason();
  SingleInstance second(dir);
  EXPECT_EQ(second.Claim(), SingleInstance::Result::kUnchecked);

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(temp.MakeSub("config")));
  env.insert("NUVIX_PANEL_TRACE", "1");
  const QString program = QStringLiteral(NUVIX_BINARY_DIR "/panel/OrvaneDozerI7");
  QProcess panels[2];
  for (QProcess& panel : panels) {
    panel.setProcessEnvironment(env);
    // waitForReadyRead and readAll both follow the current read channel; on the default one they
    // would miss these messages.
    panel.setReadChannel(QProcess::StandardError);
    panel.start(program, {});
    ASSERT_TRUE(panel.waitForStarted());
    QByteArray said;
    // Running (its event loop traces the state) beside the other one.
    while (!said.contains("OrvaneDozerI7: state ") && panel.waitForReadyRead(30000)) said += panel.readAll();
    EXPECT_TRUE(said.contains("no single-instance mark")) << said.toStdString();
    EXPECT_TRUE(said.contains("a second start cannot find this panel")) << said.toStdString();
    EXPECT_EQ(panel.state(), QProcess::Running);
  }
  for (QProcess& panel : panels) {
    panel.terminate();
    ASSERT_TRUE(panel.waitForFinished(60000));
    EXPECT_EQ(panel.exitCode(), 0);
  }
}

TEST_F(SingleInstanceTest, SecondStartHandsOverAndExits) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(temp.MakeSub("config")));
  const QString program = QStringLiteral(NUVIX_BINARY_DIR "/panel/OrvaneDozerI7");
  QProcess first;
  first.setProcessEnvironment(env);
  // -h starts the panel hidden, which makes the later message about being shown the work of the
  // second start.
  first.start(program, {"-h"});
  ASSERT_TRUE(first.waitForStarted());
  // The first one is ready once its socket exists.
  const std::string socket = dir + "/" + kPanelSocketName;
  // waitForFinished serves as a 10 ms sleep that also keeps the process object going, so the
  // socket gets up to about 30 s to appear.
  for (int i = 0; i < 3000 && !std::filesystem::exists(socket); ++i) first.waitForFinished(10);
  ASSERT_TRUE(std::filesystem::exists(socket));
  QProcess second;
  second.setProcessEnvironment(env);
  second.start(program, {});
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  first.setReadChannel(QProcess::StandardError);
  // One read can end in the middle of the message, so the pieces are gathered before the search.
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
