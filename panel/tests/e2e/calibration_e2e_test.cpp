// Calibrate with the real client library against the service on a simulated frame: four
// discs held in turn at the tile's quarter points, and the entry the service keeps
// afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "panel/core/calibration_geometry.h"
#include "panel/core/panel_settings.h"
#include "panel/link/touchlink_sdk_client.h"
#include "panel/tests/e2e/panel_process.h"
#include "tools/testsupport/framesim_process.h"
#include "tools/testsupport/service_process.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::test {
namespace {

// One beam pitch across on the 0..0x7FFF scale: the simulated frame has 32 elements across.
constexpr int pitchX() { return 0x7FFF / 32; }

// The tile's quarter points in touch-area fractions, in target order.
constexpr double kQuarterU[4] = {0.25, 0.75, 0.25, 0.75};
constexpr double kQuarterV[4] = {0.25, 0.25, 0.75, 0.75};

TEST(PanelCalibrationEndToEnd, FourHeldDiscsGiveTheTileItsEntry) {
  if (::access(FramesimPath().c_str(), X_OK) != 0) GTEST_SKIP() << "framesim is not built";
  TempFolder root("panel-cal-e2e");
  const uint16_t port = nuvix::test::FreeUdpPort();
  ASSERT_NE(port, 0);
  nuvix::test::ServiceProcess service;
  ASSERT_TRUE(service.Start(root.Path(), port));
  ASSERT_TRUE(service.WaitForStderr("SDK listen thread startup!"));
  ASSERT_TRUE(PreparePanelRoot(root.Path(), port));

  // The panel calibrates its one (offscreen) display as soon as the service answers.
  PanelProcess panel;
  ASSERT_TRUE(panel.Start(root.Path(), {"cal", "x"}));
  using namespace std::chrono_literals;
  ASSERT_TRUE(panel.WaitForState(
      [](const std::string& s) { return Has(s, "connected=1") && Has(s, "calibrating=1"); }, 30s))
      << panel.last();

  // Each disc is held 1.5 s (a target needs about one second), with half a second between.
  const std::string scenePath = root.Path() + "/quarters.scene";
  {
    std::ofstream scene(scenePath);
    scene << "scene warmup=100 tail=100\n";
    for (int k = 0; k < 4; ++k)
      scene << "hold at=" << k * 200 << " len=150 x=" << kQuarterU[k] << " y=" << kQuarterV[k] << " r=4\n";
  }
  FramesimProcess frame;
  ASSERT_TRUE(frame.Start({FramesimPath(), "--dir", root.Path() + "/sim", "--scene", scenePath}));

  // Four targets, then the closing message for 2.5 s.
  EXPECT_TRUE(panel.WaitForState([](const std::string& s) { return Has(s, "calibrating=0"); }, 90s))
      << panel.last();

  PanelSettings local;
  std::unique_ptr<TouchLinkSdkClient> client = TouchLinkSdkClient::Start(local.IP, port);
  ASSERT_TRUE(client);
  std::vector<DeviceInfo> devices(8);
  int count = 0;
  bool listed = false;
  for (int i = 0; i < 100 && !listed; ++i) {
    count = 8;
    listed = client->GetDeviceList(devices.data(), &count) == kSdkOk && count == 1;
    if (!listed) ::usleep(50000);
  }
  ASSERT_TRUE(listed);
  const DeviceInfo& info = devices[0];
  DeviceCalibrationConfig config{};
  config.deviceId = info.deviceId;
  ASSERT_EQ(client->GetDeviceCalibrationConfig(&config), kSdkOk);
  ASSERT_EQ(config.count, 1);

  CalMeasurement m;
  m.xRange = static_cast<int16_t>(info.xRange);
  m.yRange = static_cast<int16_t>(info.yRange);
  for (size_t k = 0; k < 4; ++k) {
    m.rawX[k] = static_cast<int16_t>(kQuarterU[k] * info.xRange);
    m.rawY[k] = static_cast<int16_t>(kQuarterV[k] * info.yRange);
  }
  const CalibrationEntry expected = MakeCalEntry(m);
  const CalibrationEntry& e = config.entries[0];
  ASSERT_GT(expected.touchHorCoordinateDx, 8 * pitchX());
  EXPECT_EQ(e.touchRectId, 0);
  EXPECT_EQ(e.monitorId, 0);
  EXPECT_GT(e.virtualCoordinateWidth, 0);
  // And 18 down.
  const int pitchY = 0x7FFF / 18;
  EXPECT_NEAR(e.touchCoordinateX, expected.touchCoordinateX, pitchX());
  EXPECT_NEAR(e.touchCoordinateY, expected.touchCoordinateY, pitchY);
  EXPECT_NEAR(e.touchHorCoordinateDx, expected.touchHorCoordinateDx, pitchX());
  EXPECT_NEAR(e.touchHorCoordinateDy, expected.touchHorCoordinateDy, pitchY);
  EXPECT_NEAR(e.touchVerCoordinateDx, expected.touchVerCoordinateDx, pitchX());
  EXPECT_NEAR(e.touchVerCoordinateDy, expected.touchVerCoordinateDy, pitchY);

  client.reset();
  EXPECT_EQ(panel.Stop(), 0);
}

}  // namespace
}  // namespace nuvix::test
