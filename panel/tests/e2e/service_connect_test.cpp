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
#include "panel/tests/e2e/panel_process.h"
#include "tools/testsupport/framesim_process.h"
#include "tools/testsupport/service_process.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::test {
namespace {

TEST(PanelEndToEnd, ListsFramesAndFollowsTheService) {
  if (::access(FramesimPath().c_str(), X_OK) != 0) GTEST_SKIP() << "framesim is not built";
  TempFolder root("panel-e2e");
  const uint16_t port = nuvix::test::FreeUdpPort();
  ASSERT_NE(port, 0);
  nuvix::test::ServiceProcess service;
  ASSERT_TRUE(service.Start(root.Path(), port));
  ASSERT_TRUE(service.WaitForStderr("SDK listen thread startup!"));

  ASSERT_TRUE(PreparePanelRoot(root.Path(), port));

  FramesimProcess first;
  ASSERT_TRUE(first.Start({FramesimPath(), "--dir", root.Path() + "/sim"}));
  PanelProcess panel;
  ASSERT_TRUE(panel.Start(root.Path()));
  using namespace std::chrono_literals;
  ASSERT_TRUE(panel.WaitForState(
      [](const std::string& s) { return Has(s, "connected=1") && Has(s, "devices=ZSIM00000000001"); }, 30s))
      << panel.last();

  EXPECT_TRUE(Has(panel.statuses(), " 133 ")) << panel.statuses();
  // Started with -h, but the offscreen platform has no tray to hide in: the window shows once
  // the wait for a tray is over.
  EXPECT_TRUE(panel.WaitForState([](const std::string& s) { return Has(s, "hidden=0"); }, 30s))
      << panel.last();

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
