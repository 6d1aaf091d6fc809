// The panel's touch-frame handler at the frame's rate: frames of 10 points from a device
// with its mouse output on and a calibration entry off the desktop's origin, through
// PanelMainWindow::OnTouchFrame on the General page (dots) and on the exclusion sub-page
// with the wizard running (areas). On the General page the mouse emulation follows the
// first touch; the wizard switches the device's outputs off, so there it sends nothing.
//
// Counters: p50_us and p99_us (the handler's time per frame), sdk_calls (requests to the
// service per frame once the device is known). Target: p99_us <= 500 with sdk_calls 0.
#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "panel/core/fake_sdk_client.h"
#include "panel/ui/main_window.h"
#include "platform/input_injector.h"

namespace {

using namespace nuvix;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kDevice = 0x51;
constexpr int kPoints = 10;

// Counts the pointer events and keeps none (a recorder would grow for the whole run).
class CountingInjector final : public InputInjector {
 public:
  int MovePointer(int32_t, int32_t) override { return ++events, 0; }
  int PointerButtonEvent(PointerButton, bool) override { return ++events, 0; }
  long events = 0;
};

QApplication& App() {
  static int argc = 1;
  static char name[] = "panel_frame_bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

struct Panel {
  Panel() {
    App();
    DeviceInfo info{};
    info.deviceId = kDevice;
    std::memcpy(info.serialNumber, "ZBENCH000000001", 15);
    info.xRange = 16000;
    info.yRange = 9000;
    info.frameWidth = 1000;
    info.frameHeight = 560;
    info.runState = 4;
    info.deviceState = 2;
    info.maxTouches = 10;
    FakeConfigCopy config;
    config.settings.mouseOutput = config.settings.hidOutput = 1;
    config.calibration.count = 1;
    config.calibration.entries[0].monitorId = 1;
    config.calibration.entries[0].monitorVirtualX = 1920;
    config.calibration.entries[0].monitorVirtualWidth = 1920;
    config.calibration.entries[0].monitorVirtualHeight = 1080;
    client.AddDevice(info, config);
    auto manual = std::make_unique<ManualPanelTimers>();
    timers = manual.get();
    window.SetTimers(std::move(manual));
    window.SetDisplaySource(std::make_unique<FakeDisplaySource>());
    window.SetSdkClient(&client);
    window.BuildUi(690, 470);
    window.SetServiceConnected(true);
    window.SelectDevice(kDevice);
    SetInputInjector(injector);
  }
  ~Panel() { SetInputInjector(nullptr); }

  // Frame n: ten fingers, the first dragging across the calibrated display.
  TouchPointFrame Frame(long n) {
    for (int i = 0; i < kPoints; ++i) {
      TouchPointInfo& p = points[static_cast<size_t>(i)];
      p = TouchPointInfo{};
      p.touchId = static_cast<uint8_t>(i);
      p.state = n == 0 ? 0 : 1;
      p.monitorId = 1;
      p.rawX = static_cast<int16_t>(1000 + 1400 * i + (n % 200) * 5);
      p.rawY = static_cast<int16_t>(4000 + (n % 100) * 10);
      p.rawWidth = p.rawHeight = 300;
      p.x = 1920 + 100 + static_cast<int32_t>(n % 1000);
      p.y = 200 + 50 * i;
    }
    return TouchPointFrame{kDevice, kPoints, points.data()};
  }

  FakeSdkClient client;
  PanelMainWindow window;
  ManualPanelTimers* timers = nullptr;
  std::shared_ptr<CountingInjector> injector = std::make_shared<CountingInjector>();
  std::vector<TouchPointInfo> points = std::vector<TouchPointInfo>(kPoints);
};

void Run(benchmark::State& state, bool exclusion) {
  Panel panel;
  if (exclusion) {
    panel.window.ShowPage(kPageDiagnosis, 1);
    panel.window.diagnosis().StartExclusionWizard();
  } else {
    panel.window.ShowPage(kPageGeneral);
  }
  panel.window.OnTouchFrame(panel.Frame(0));  // the emulation meets the device
  panel.client.ClearCalls();
  std::vector<double> us;
  long n = 1;
  for (auto _ : state) {
    const TouchPointFrame frame = panel.Frame(n);
    const auto t0 = Clock::now();
    panel.window.OnTouchFrame(frame);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    // Timer 2 ticks every 33 ms, about every 7th frame at 200 frames a second; its
    // painting is not the handler's time.
    if (n % 7 == 0) {
      state.PauseTiming();
      panel.timers->Advance(33);
      state.ResumeTiming();
    }
    ++n;
  }
  std::sort(us.begin(), us.end());
  auto at = [&us](double q) { return us.empty() ? 0.0 : us[static_cast<size_t>(q * (us.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["sdk_calls"] =
      static_cast<double>(panel.client.calls().size()) / static_cast<double>(std::max<size_t>(us.size(), 1));
  state.counters["pointer_events"] = static_cast<double>(panel.injector->events);
}

void BM_GeneralPage(benchmark::State& state) { Run(state, false); }
void BM_ExclusionSubPage(benchmark::State& state) { Run(state, true); }

BENCHMARK(BM_GeneralPage)->Iterations(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExclusionSubPage)->Iterations(4000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
