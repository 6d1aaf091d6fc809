// Frame rate of framesim as a reader receives it: a scene streamed at 200 frames a second
// for 10 s, read through the device link as fast as the frame answers. Counters: `fps`
// by the reader's clock, `stamped_fps` by the frames' own time stamps, `late_%` the share
// of frames stamped more than one period after the one before (asked for late).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/interface_kind.h"
#include "platform/sim/sim_backend.h"
#include "service/device/device_link.h"
#include "sim/frame/sim_frame_state.h"
#include "tools/testsupport/framesim_process.h"
#include "tools/testsupport/temp_folder.h"

namespace {

using namespace nuvix;
using namespace std::chrono_literals;

std::u16string WaitForBulkInterface(DeviceBackend& backend) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    for (auto path : backend.Enumerate(InterfaceClass::WinUsb))
      if (GetInterfaceKind(path) == InterfaceKind::WinUsbBulk) return path;
    std::this_thread::sleep_for(20ms);
  }
  return {};
}

void BM_FramesimRate(benchmark::State& state) {
  const int fps = int(state.range(0));
  test::TempFolder dir("fsrate");
  test::FramesimProcess framesim;
  if (!dir.Valid() || access(test::FramesimPath().c_str(), X_OK) != 0 ||
      !framesim.Start({test::FramesimPath(), "--dir", dir.Path(), "--mode", "bulk", "--core-type", "1",
                       "--fps", std::to_string(fps), "--no-state", "--scene", "drag"})) {
    state.SkipWithError("framesim did not start");
    return;
  }
  auto backend = MakeSimDeviceBackend(dir.Path());
  CDeviceLink link(*backend);
  const std::u16string bulk = WaitForBulkInterface(*backend);
  uint32_t size = 0;
  if (bulk.empty() || link.Open(bulk) != 0 || link.GetDeviceHardwareData(nullptr, size) != DE_OK) {
    state.SkipWithError("no bulk interface");
    return;
  }
  std::vector<uint8_t> buffer(65536);
  ScanFrame f;
  f.buffer = buffer.data();
  f.receiveCapacity = uint16_t(buffer.size() - 1);
  if (link.ReadFrame(f) != DE_OK) {
    state.SkipWithError("no frame");
    return;
  }
  const uint32_t first = f.frameValue;
  const uint32_t periodMs = uint32_t(1000 / fps);
  uint32_t last = first, late = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    if (link.ReadFrame(f) != DE_OK) {
      state.SkipWithError("read failed");
      break;
    }
    if (f.frameValue - last > periodMs) ++late;
    last = f.frameValue;
    ++frames;
  }
  link.Close();
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  if (last != first) state.counters["stamped_fps"] = 1000.0 * double(frames) / double(last - first);
  state.counters["late_%"] = frames ? 100.0 * late / double(frames) : 0.0;
}
BENCHMARK(BM_FramesimRate)->Arg(200)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
