// The panel's touch-frame handler on the real client library, against the touch service
// on a simulated frame scanning 200 frames a second: one finger held 10 s, then a drag.
// The handler must see the frames with the touch down and one down and one up per touch,
// in order; the delay from the library's callback to the handler is printed (a figure,
// not a limit). With a calibration entry for a display off the desktop's origin and the
// mouse output on, the pointer events show one drag. Last, a diagnosis recording is saved
// and the copy passes kdinfo.
#include <unistd.h>

#include <QApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/utf16.h"
#include "panel/link/touchlink_sdk_client.h"
#include "panel/ui/main_window.h"
#include "platform/input_injector.h"
#include "tools/testsupport/framesim_process.h"
#include "tools/testsupport/service_process.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kHoldFrames = 2000;  // 10 s at 200 frames a second
// The warm-up leaves the panel time to connect and to set the device up before the touches.
constexpr const char* kScene =
    "scene warmup=1600 tail=100\n"
    "hold at=0 len=2000 x=0.4 y=0.6 r=5\n"
    "drag at=2200 len=300 path=0.2,0.3;0.8,0.3;0.8,0.7 r=5\n";

// Between the library's callbacks and the window's queue: notes when each frame came.
class TimingSink final : public SdkEventSink {
 public:
  explicit TimingSink(SdkEventSink* next) : next_(next) {}
  void OnConnectState(int connected) override { next_->OnConnectState(connected); }
  void OnDevicePlugin(int plugged, const DeviceInfo& info) override { next_->OnDevicePlugin(plugged, info); }
  void OnDeviceState(const DeviceState& state) override { next_->OnDeviceState(state); }
  void OnTouchFrame(const TouchPointFrame& frame) override {
    {
      std::lock_guard lock(mutex_);
      arrivals_.push_back(Clock::now());
    }
    next_->OnTouchFrame(frame);
  }
  // The arrival of the oldest frame not yet handled.
  Clock::time_point Pop() {
    std::lock_guard lock(mutex_);
    if (arrivals_.empty()) return Clock::now();
    const Clock::time_point t = arrivals_.front();
    arrivals_.pop_front();
    return t;
  }

 private:
  SdkEventSink* next_;
  std::mutex mutex_;
  std::deque<Clock::time_point> arrivals_;
};

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

TEST(PanelTouchFramesEndToEnd, FramesAt200PerSecondReachTheHandlerAndDriveOneDrag) {
  if (::access(FramesimPath().c_str(), X_OK) != 0) GTEST_SKIP() << "framesim is not built";
  int argc = 1;
  char name[] = "panel_touch_frames_e2e_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);

  TempFolder root("panel-frames-e2e");
  const uint16_t port = nuvix::test::FreeUdpPort();
  ASSERT_NE(port, 0);
  nuvix::test::ServiceProcess service;
  ASSERT_TRUE(service.Start(root.Path(), port));
  ASSERT_TRUE(service.WaitForStderr("SDK listen thread startup!"));
  const std::string scene = root / "hold_drag.scene";
  std::ofstream(scene) << kScene;
  FramesimProcess frame;
  ASSERT_TRUE(frame.Start({FramesimPath(), "--dir", root.Path() + "/sim", "--fps", "200", "--scene", scene}));

  auto client = TouchLinkSdkClient::Start(0x0100007Fu, port);
  ASSERT_NE(client, nullptr);
  auto recorder = std::make_shared<RecordingInputInjector>();
  SetInputInjector(recorder);
  PanelMainWindow window;
  window.SetTimers(std::make_unique<ManualPanelTimers>());
  window.SetDisplaySource(std::make_unique<FakeDisplaySource>());
  ScriptedDialogs dialogs;
  window.SetDialogs(&dialogs);
  window.SetSdkClient(client.get());
  window.BuildUi(690, 470);
  std::mutex m;
  std::condition_variable cv;
  bool woken = false;
  window.StartSdkEvents([&] {
    std::lock_guard lock(m);
    woken = true;
    cv.notify_one();
  });
  TimingSink timing(window.sdkEvents());
  client->SetEventSink(&timing);

  // Every frame as the handler saw it: the states of each touch, in order.
  std::map<uint8_t, std::vector<uint8_t>> states;
  std::map<uint8_t, size_t> firstSeen;  // the frame each touch first came in
  std::vector<double> delaysUs;
  int framesWithTouch = 0, handled = 0;
  window.hooks().touchFrame = [&](const TouchPointFrame& f) {
    delaysUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - timing.Pop()).count());
    ++handled;
    bool down = false;
    for (int i = 0; i < f.pointCount; ++i) {
      firstSeen.try_emplace(f.points[i].touchId, static_cast<size_t>(handled));
      states[f.points[i].touchId].push_back(f.points[i].state);
      down = down || f.points[i].state != 2;
    }
    framesWithTouch += down;
  };
  auto pump = [&](auto done, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (!done() && Clock::now() < end) {
      {
        std::unique_lock lock(m);
        cv.wait_for(lock, 100ms, [&] { return woken; });
        woken = false;
      }
      window.DrainSdkEvents();
    }
    return done();
  };

  // The library may have connected before the sink was there (a slow build of the window):
  // a service that answers is then taken as the connection.
  ASSERT_TRUE(pump(
      [&] {
        ServiceInfo si{};
        if (!window.serviceConnected() && client->GetServiceInfo(&si) == 0)
          window.OnConnectStateChanged(true);
        return window.deviceModel().loaded && window.deviceModel().info.runState == 4;
      },
      60s))
      << "no running device: connected " << window.serviceConnected() << ", loaded "
      << window.deviceModel().loaded << ", run state " << int(window.deviceModel().info.runState);
  const uint32_t id = window.deviceModel().deviceId;
  // The whole frame is one calibration tile of display 1, right of the one at the origin.
  DeviceCalibrationConfig cal{};
  cal.deviceId = id;
  cal.count = 1;
  CalibrationEntry& e = cal.entries[0];
  e.touchRectId = 0;
  e.monitorId = 1;
  e.monitorVirtualX = e.virtualCoordinateX = 1920;
  e.monitorVirtualWidth = e.virtualCoordinateWidth = 1920;
  e.monitorVirtualHeight = e.virtualCoordinateHeight = 1080;
  e.touchCoordinateX = e.touchCoordinateY = 16384;
  e.touchHorCoordinateDx = 16384;
  e.touchVerCoordinateDy = 16384;
  ASSERT_EQ(client->SetDeviceCalibrationConfig(cal, 1), 0);
  DeviceSettingConfig settings{};
  settings.deviceId = id;
  ASSERT_EQ(client->GetDeviceSettingConfig(&settings), 0);
  settings.mouseOutput = 1;
  ASSERT_EQ(client->SetDeviceSettingsConfig(settings, 1), 0);
  // The panel's reload after its own writes.
  window.SelectDevice(id);
  ASSERT_TRUE(window.deviceModel().loaded);
  ASSERT_EQ(framesWithTouch, 0) << "the touches began before the device was set up";

  // Until both touches were lifted (two ups).
  auto ups = [&] {
    int n = 0;
    for (const auto& [touch, s] : states) n += static_cast<int>(std::count(s.begin(), s.end(), 2));
    return n;
  };
  EXPECT_TRUE(pump([&] { return ups() >= 2; }, 90s)) << "frames handled: " << handled;
  pump([] { return false; }, std::chrono::seconds(1));

  std::printf("frames handled %d, with a touch down %d; callback to handler: p50 %.0f us, p99 %.0f us\n",
              handled, framesWithTouch, Percentile(delaysUs, 0.5), Percentile(delaysUs, 0.99));
  for (const auto& [touch, s] : states) std::printf("touch %u: %zu frames\n", touch, s.size());
  // Two touches, in the scene's order: the hold, then the drag, each with one down and one
  // up. The hold is seen down in at least 99 % of its 2,000 frames (the drag's first and
  // last frames go to the core's finding and losing a moving finger, so it is not counted).
  ASSERT_EQ(states.size(), 2u);
  std::vector<std::pair<size_t, const std::vector<uint8_t>*>> touches;  // first frame, states
  for (const auto& [touch, s] : states) touches.emplace_back(firstSeen[touch], &s);
  std::sort(touches.begin(), touches.end());
  for (size_t t = 0; t < touches.size(); ++t) {
    SCOPED_TRACE(t);
    const std::vector<uint8_t>& s = *touches[t].second;
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.front(), 0);
    EXPECT_EQ(s.back(), 2);
    EXPECT_EQ(std::count(s.begin(), s.end(), 0), 1);
    EXPECT_EQ(std::count(s.begin(), s.end(), 2), 1);
    if (t == 0) {
      EXPECT_GE(static_cast<int>(s.size()) - 1, kHoldFrames * 99 / 100);
    }
  }

  // The hold right-clicks, the drag holds the left button once while the cursor moves.
  const auto events = recorder->Events();
  int leftDowns = 0, movesWhileHeld = 0;
  bool held = false, released = false;
  for (const auto& ev : events) {
    if (ev.kind == RecordingInputInjector::Event::Button && ev.button == PointerButton::Left) {
      if (ev.down) {
        ++leftDowns;
        held = true;
      } else if (held) {
        held = false;
        released = true;
      }
    } else if (ev.kind == RecordingInputInjector::Event::Move && held) {
      ++movesWhileHeld;
      EXPECT_GE(ev.x, 1920);
    }
  }
  EXPECT_EQ(leftDowns, 1);
  EXPECT_TRUE(released);
  EXPECT_GT(movesWhileHeld, 50);

  // A short diagnosis recording; its saved copy is a KD file kdinfo reads.
  window.ShowPage(kPageDiagnosis, 2);
  window.diagnosis().StartDiagnosisRecord();
  ASSERT_EQ(window.diagnosis().recordModel().recordState, kRecordRunning)
      << "selected loaded " << window.deviceModel().loaded << " record model loaded "
      << window.diagnosis().recordModel().loaded;
  const int before = handled;
  pump([&] { return handled > before + 200; }, 10s);
  window.diagnosis().FinishDiagnosisRecord();
  ASSERT_EQ(window.diagnosis().recordModel().recordState, kRecordFinished);
  dialogs.fileAnswers.push_back(root / "saved");
  window.diagnosis().SaveDiagnosisReport();
  ASSERT_EQ(window.diagnosis().copyPath(), root / "saved.kd");
  QProcess kdinfo;
  kdinfo.start(QStringLiteral(NUVIX_BINARY_DIR "/sim/kdinfo"),
               {QString::fromStdString(window.diagnosis().copyPath())});
  ASSERT_TRUE(kdinfo.waitForFinished(30000));
  EXPECT_EQ(kdinfo.exitCode(), 0) << kdinfo.readAllStandardError().toStdString();

  window.StopSdkEvents();
  client->SetEventSink(nullptr);
  window.SetSdkClient(nullptr);
  client.reset();
  SetInputInjector(nullptr);
  frame.Stop();
  service.Stop();
}

}  // namespace
}  // namespace nuvix::test
