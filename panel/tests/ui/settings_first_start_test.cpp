// The program's own start with "-h": PanelConfig.ini after a first and a second start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <fstream>
#include <sstream>
#include <string>

#include "panel/core/panel_settings.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts the panel hidden, waits for its first state line (the settings are read before the
// window is built) and ends it with SIGTERM; what it said on stderr.
QByteArray StartAndStop(const std::string& root) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("NUVIX_PANEL_TRACE", "1");
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(root + "/config"));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(root + "/run"));
  QProcess panel;
  panel.setProcessEnvironment(env);
  panel.setReadChannel(QProcess::StandardError);
  panel.start(QStringLiteral(NUVIX_BINARY_DIR "/panel/OrvaneDozerI7"), {"-h"});
  EXPECT_TRUE(panel.waitForStarted());
  QByteArray said;
  while (!said.contains("OrvaneDozerI7: state ") && panel.waitForReadyRead(60000)) said += panel.readAll();
  EXPECT_TRUE(said.contains("OrvaneDozerI7: state ")) << said.toStdString();
  panel.terminate();
  EXPECT_TRUE(panel.waitForFinished(60000));
  EXPECT_EQ(panel.exitStatus(), QProcess::NormalExit);
  return said + panel.readAll();
}

TEST(PanelFirstStart, LeavesFourElementsAndTheNextStartAppendsUpdateCheck) {
  test::TempFolder temp("panel-first-start");
  ::mkdir((temp.Path() + "/run").c_str(), 0700);
  const std::string file = temp.Path() + "/config/NuvixV7/PanelConfig.ini";
  const std::string four =
      "<Lang Id=\"0x0409\" />\n<IPEndpoint IP=\"127.0.0.1\" Port=\"7550\" />\n<ShowFps Switch=\"0\" />\n"
      "<Calibration Count=\"0\" />\n";
  StartAndStop(temp.Path());
  EXPECT_EQ(FileText(file), four);
  StartAndStop(temp.Path());
  EXPECT_EQ(FileText(file), four + "<UpdateCheck Switch=\"1\" />\n");
}

// The offscreen platform has no system tray: the panel says so, once, on one line.
TEST(PanelFirstStart, WithoutATrayOneLineSaysSo) {
  test::TempFolder temp("panel-no-tray");
  ::mkdir((temp.Path() + "/run").c_str(), 0700);
  const QByteArray said = StartAndStop(temp.Path());
  EXPECT_EQ(said.count("OrvaneDozerI7: no system tray: "), 1) << said.toStdString();
}

}  // namespace
}  // namespace nuvix
