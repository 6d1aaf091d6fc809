// The panel program on a real X server: how it ends on the quit signals with a tray icon,
// and where "-h" has no tray to hide in. The test starts its own Xvfb and exits 77
// (skipped) where there is none.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "panel/tests/xvfb/x_tray_owner.h"
#include "tools/testsupport/temp_folder.h"
#include "tools/testsupport/xvfb_server.h"

namespace nuvix {
namespace {

struct PanelOnX : ::testing::Test {
  void SetUp() override {
    const std::string program = test::FindXvfb();
    if (program.empty()) {
      std::fprintf(stderr, "no Xvfb: skipped\n");
      std::exit(77);
    }
    ASSERT_TRUE(server.Start(program, "1280x1024x24")) << "Xvfb did not start";
  }

  // Starts the panel with a runtime and a settings folder of its own, its state traced.
  void Start(QProcess& panel, const QStringList& args) {
    const std::string run = temp.MakeSub("run" + std::to_string(++starts));
    ::chmod(run.c_str(), 0700);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(server.Display()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(run));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(temp.MakeSub("config" + std::to_string(starts))));
    env.insert("NUVIX_PANEL_TRACE", "1");
    // The tray is the X one: no session bus offers another.
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    env.remove("XDG_CURRENT_DESKTOP");
    panel.setProcessEnvironment(env);
    panel.setReadChannel(QProcess::StandardError);
    panel.start(QStringLiteral(NUVIX_BINARY_DIR "/panel/OrvaneDozerI7"), args);
    ASSERT_TRUE(panel.waitForStarted());
  }

  // What the panel said up to its first state line (its event loop runs then), or up to
  // the text awaited.
  static QByteArray UntilRunning(QProcess& panel, const char* awaited = "OrvaneDozerI7: state ") {
    QByteArray said;
    while (!said.contains(awaited) && panel.waitForReadyRead(60000)) said += panel.readAll();
    return said;
  }

  test::XvfbServer server;
  test::TempFolder temp{"panel-on-x"};
  int starts = 0;
};

// With a tray icon a close is a hide, but not while the program ends: each quit signal
// ends the panel, shown, hidden or showing a modal report, as Exit does.
TEST_F(PanelOnX, QuitSignalsEndThePanelWithATrayIcon) {
  test::XTrayOwner tray(server.Display());
  ASSERT_TRUE(tray.owns());
  const struct {
    QStringList args;
    int signal;
    const char* awaited;
  } cases[] = {
      {{}, SIGTERM, "state hidden=0"},
      {{}, SIGINT, "state hidden=0"},
      {{}, SIGHUP, "state hidden=0"},
      {{"-h"}, SIGTERM, "state hidden=1"},
      // 3 s without a service, the action opens the Diagnosis page and its report window
      // (modal) in one step: the page is traced while the report is up.
      {{"service", "-check"}, SIGTERM, "page=3/2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.args.join(' ').toStdString() << " signal " << c.signal);
    QProcess panel;
    Start(panel, c.args);
    const QByteArray said = UntilRunning(panel, c.awaited);
    ASSERT_TRUE(said.contains(c.awaited)) << said.toStdString();
    EXPECT_FALSE(said.contains("no system tray")) << said.toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(panel.processId()), c.signal), 0);
    // Ends on the one signal; the limit only bounds a hang.
    ASSERT_TRUE(panel.waitForFinished(30000)) << "still running after one signal";
    EXPECT_EQ(panel.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(panel.exitCode(), 0);
  }
}

// "-h" (the autostart entry's argument) where no tray can hold the icon: the window shows,
// and the panel says once why.
TEST_F(PanelOnX, WithoutATrayDashHShowsTheWindow) {
  QProcess panel;
  Start(panel, {"-h"});
  const QByteArray said = UntilRunning(panel, "state hidden=0");
  EXPECT_TRUE(said.contains("state hidden=0")) << said.toStdString();
  EXPECT_EQ(said.count("no system tray to start hidden in"), 1) << said.toStdString();
  panel.terminate();
  ASSERT_TRUE(panel.waitForFinished(30000));
  EXPECT_EQ(panel.exitCode(), 0);
}

// A tray that appears after the panel started (at login the desktop's tray and the autostart
// entry start side by side) takes the icon, and the panel leaves its no-tray mode; with -h
// the window stays hidden when the tray comes within the wait. The tray is a real one.
TEST_F(PanelOnX, ATrayThatComesLaterTakesTheIcon) {
  const QString trayer = QStandardPaths::findExecutable("trayer");
  if (trayer.isEmpty()) GTEST_SKIP() << "no trayer";
  for (const QStringList& args : {QStringList{}, QStringList{"-h"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    QProcess panel;
    Start(panel, args);
    QByteArray said = UntilRunning(panel, "no system tray: closing the window ends the panel");
    ASSERT_TRUE(said.contains("no system tray")) << said.toStdString();
    QProcess tray;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(server.Display()));
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    tray.setProcessEnvironment(env);
    tray.start(trayer, {"--edge", "top", "--widthtype", "pixel", "--width", "200"});
    ASSERT_TRUE(tray.waitForStarted());
    said += UntilRunning(panel, "a system tray appeared");
    EXPECT_TRUE(said.contains("a system tray appeared: the icon is there")) << said.toStdString();
    // Hidden in the tray from the start with -h: the window was never shown.
    if (!args.isEmpty()) {
      EXPECT_FALSE(said.contains("state hidden=0")) << said.toStdString();
      EXPECT_FALSE(said.contains("no system tray to start hidden in")) << said.toStdString();
    }
    panel.terminate();
    ASSERT_TRUE(panel.waitForFinished(30000));
    EXPECT_EQ(panel.exitCode(), 0);
    tray.terminate();
    tray.waitForFinished(10000);
  }
}

}  // namespace
}  // namespace nuvix
