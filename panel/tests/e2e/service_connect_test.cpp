// The panel on the real client library against the touch service on simulated frames: it
// connects, lists the frames as they come and go, and falls back to the Diagnosis page
// when the service stops.
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "panel/core/panel_settings.h"
#include "sdk/tests/service_process.h"
#include "tools/testsupport/framesim_process.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::test {
namespace {

// The panel's trace lines, read as they come.
class PanelChild {
 public:
  bool Start(const std::string& root) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("NUVIX_PANEL_TRACE", "1");
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(root + "/config"));
    env.insert("NUVIX_RUNTIME_DIR", QString::fromStdString(root + "/panel-run"));
    process_.setProcessEnvironment(env);
    process_.setReadChannel(QProcess::StandardError);
    process_.start(QStringLiteral(NUVIX_BINARY_DIR "/panel/OrvaneDozerI7"), {"-h"});
    return process_.waitForStarted();
  }
  // Waits (at most limit) for a state line that satisfies pred; the last line seen is kept.
  bool WaitForState(const std::function<bool(const std::string&)>& pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      while (process_.canReadLine()) {
        const std::string line = process_.readLine().trimmed().toStdString();
        if (line.find("OrvaneDozerI7: status ") != std::string::npos)
          statuses_ += line.substr(line.rfind(' ')) + " ";
        const auto at = line.find("OrvaneDozerI7: state ");
        if (at == std::string::npos) continue;
        last_ = line.substr(at + 21);
        if (pred(last_)) return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || process_.state() != QProcess::Running) return false;
      process_.waitForReadyRead(static_cast<int>(left.count()));
    }
  }
  int Stop() {
    process_.terminate();
    if (!process_.waitForFinished(60000)) return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }
  const std::string& last() const { return last_; }
  // Every status text shown so far, " 133 138 ...".
  const std::string& statuses() const { return statuses_; }

 private:
  QProcess process_;
  std::string last_;
  std::string statuses_;
};

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(PanelEndToEnd, ListsFramesAndFollowsTheService) {
  if (::access(FramesimPath().c_str(), X_OK) != 0) GTEST_SKIP() << "framesim is not built";
  TempFolder root("panel-e2e");
  const uint16_t port = touchlink_test::FreeUdpPort();
  ASSERT_NE(port, 0);
  touchlink_test::ServiceProcess service;
  ASSERT_TRUE(service.Start(root.Path(), port));
  ASSERT_TRUE(service.WaitForLog("SDK listen thread startup!"));

  for (const char* dir : {"/config", "/config/NuvixV7", "/panel-run"})
    ::mkdir((root.Path() + dir).c_str(), 0700);
  PanelSettings settings;
  settings.Port = port;
  ASSERT_TRUE(SavePanelSettings(settings, root.Path() + "/config/NuvixV7/PanelConfig.ini"));

  FramesimProcess first;
  ASSERT_TRUE(first.Start({FramesimPath(), "--dir", root.Path() + "/sim"}));
  PanelChild panel;
  ASSERT_TRUE(panel.Start(root.Path()));
  using namespace std::chrono_literals;
  ASSERT_TRUE(panel.WaitForState(
      [](const std::string& s) { return Has(s, "connected=1") && Has(s, "devices=ZSIM00000000001"); }, 30s))
      << panel.last();

  EXPECT_TRUE(Has(panel.statuses(), " 133 ")) << panel.statuses();
  EXPECT_TRUE(Has(panel.last(), "hidden=1")) << panel.last();  // started with -h

  FramesimProcess second;
  ASSERT_TRUE(second.Start({FramesimPath(), "--dir", root.Path() + "/sim", "--serial", "ZSIM00000000777"}));
  EXPECT_TRUE(
      panel.WaitForState([](const std::string& s) { return Has(s, "ZSIM00000000001,ZSIM00000000777"); }, 30s))
      << panel.last();
  EXPECT_TRUE(Has(panel.statuses(), " 138 ")) << panel.statuses();
  second.Stop();
  EXPECT_TRUE(panel.WaitForState([](const std::string& s) { return !Has(s, "ZSIM00000000777"); }, 30s))
      << panel.last();
  EXPECT_TRUE(Has(panel.statuses(), " 139 ")) << panel.statuses();

  // The loss is seen after the library's missed heartbeats and the panel's 3 s wait; the
  // limit only bounds a hang on a slow machine.
  service.Stop();
  EXPECT_TRUE(panel.WaitForState(
      [](const std::string& s) { return Has(s, "connected=0") && Has(s, "page=3/2"); }, 30s))
      << panel.last();
  EXPECT_EQ(panel.Stop(), 0);
}

}  // namespace
}  // namespace nuvix::test
