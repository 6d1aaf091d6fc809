// The panel's main window on the real client library against the touch service on a
// simulated frame: a held switch change reaches the frame's stored configuration with
// Apply, and Revert leaves a held change in the service.
#include <unistd.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <span>

#include "common/hardware_dev_config.h"
#include "panel/core/device_config_io.h"
#include "panel/core/lang_strings.h"
#include "panel/link/touchlink_sdk_client.h"
#include "panel/ui/main_window.h"
#include "panel/ui/panel_timers.h"
#include "tools/testsupport/framesim_process.h"
#include "tools/testsupport/service_process.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::test {
namespace {

// Wakes the test when the client's dispatch thread queued an event.
class Wakeups {
 public:
  void Wake() {
    std::lock_guard lock(mutex_);
    ++count_;
    cv_.notify_all();
  }
  // Drains the window's events until done() holds; false after limit without it.
  bool DrainUntil(PanelMainWindow& window, const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      window.DrainSdkEvents();
      if (done()) return true;
      std::unique_lock lock(mutex_);
      const int seen = count_;
      if (!cv_.wait_until(lock, end, [&] { return count_ != seen; })) return false;
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;
};

// The TUIO switch of the configuration the frame stores, as the service reads it back.
int StoredTuioSwitch(SdkClient& client, uint32_t id) {
  HardwareDevConfig stored;
  if (!ReadDeviceHardwareConfig(client, id, stored)) return -1;
  return OutputWordSwitch(stored.TuioWord) ? 1 : 0;
}

int HeldTuioOutput(SdkClient& client, uint32_t id) {
  DeviceSettingConfig s{};
  s.deviceId = id;
  return client.GetDeviceSettingConfig(&s) == kSdkOk ? s.tuioOutput : -1;
}

TEST(PanelApplyRevertEndToEnd, ApplyStoresTheSwitchAndRevertKeepsTheHeldOne) {
  if (::access(FramesimPath().c_str(), X_OK) != 0) GTEST_SKIP() << "framesim is not built";
  int argc = 1;
  char name[] = "panel_apply_revert_e2e_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  SetLangId(kLangEnglish);

  TempFolder root("panel-apply-e2e");
  const uint16_t port = nuvix::test::FreeUdpPort();
  ASSERT_NE(port, 0);
  nuvix::test::ServiceProcess service;
  ASSERT_TRUE(service.Start(root.Path(), port));
  ASSERT_TRUE(service.WaitForStderr("SDK listen thread startup!"));
  FramesimProcess frame;
  ASSERT_TRUE(frame.Start({FramesimPath(), "--dir", root.Path() + "/sim"}));

  std::unique_ptr<TouchLinkSdkClient> client = TouchLinkSdkClient::Start(0x0100007Fu, port);
  ASSERT_NE(client, nullptr);
  Wakeups wakeups;
  {
    PanelMainWindow window;
    window.SetTimers(std::make_unique<ManualPanelTimers>());
    window.SetDisplaySource(std::make_unique<FakeDisplaySource>());
    window.BuildUi(kPanelClientWidth, kPanelClientHeight);
    window.SetSdkClient(client.get());
    window.StartSdkEvents([&wakeups] { wakeups.Wake(); });
    const CDeviceModel& model = window.deviceModel();
    // The frame is listed, selected and has its configuration.
    ASSERT_TRUE(wakeups.DrainUntil(
        window, [&] { return model.loaded && model.info.deviceState == 2; }, std::chrono::seconds(30)))
        << "connected " << window.serviceConnected() << " listed " << window.widgets().deviceList->Count()
        << " loaded " << model.loaded << " state " << int(model.info.deviceState);
    const uint32_t id = model.deviceId;
    ASSERT_EQ(StoredTuioSwitch(*client, id), 0);
    WindowWidgets& w = window.widgets();
    auto click = [&](const CPngButton& b) {
      window.SendWidgetMessage(WM_WIDGET_CLICK, reinterpret_cast<uintptr_t>(&b), 0);
    };

    // The switch is held in the service; Apply writes it to the frame.
    click(*w.switches[kSwitchTuio]);
    EXPECT_EQ(HeldTuioOutput(*client, id), 1);
    EXPECT_EQ(StoredTuioSwitch(*client, id), 0);
    ASSERT_TRUE(w.apply->enabled);
    click(*w.apply);
    EXPECT_EQ(StoredTuioSwitch(*client, id), 1);
    EXPECT_FALSE(w.apply->enabled);

    // Switched off again and reverted: the service keeps holding the change, the frame
    // keeps what was applied.
    click(*w.switches[kSwitchTuio]);
    EXPECT_EQ(HeldTuioOutput(*client, id), 0);
    click(*w.cancel);
    EXPECT_TRUE(window.hidden());
    EXPECT_EQ(HeldTuioOutput(*client, id), 0);
    EXPECT_EQ(StoredTuioSwitch(*client, id), 1);
    window.StopSdkEvents();
    window.SetSdkClient(nullptr);
  }
  client.reset();
  frame.Stop();
  service.Stop();
}

}  // namespace
}  // namespace nuvix::test
