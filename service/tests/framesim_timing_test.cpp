// A scene played by framesim stamps its scan frames at the frame rate it was given: a reader
// that asks for frames as fast as it can gets frames whose own time stamps step by one
// period (5 ms at 200 frames a second), never by less. How fast the frames reach the reader
// by its own clock depends on the machine and is measured by tools/bench/framesim_rate_bench.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/interface_kind.h"
#include "platform/sim/sim_backend.h"
#include "service/device/device_link.h"
#include "sim/frame/sim_frame_state.h"
#include "tools/testsupport/framesim_process.h"
#include "tools/testsupport/temp_folder.h"
#include "tools/testsupport/wait_until.h"

namespace nuvix {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::u16string WaitForBulkInterface(DeviceBackend& backend) {
  std::u16string bulk;
  test::WaitUntil(
      [&] {
        for (auto path : backend.Enumerate(InterfaceClass::WinUsb))
          if (bulk.empty() && GetInterfaceKind(path) == InterfaceKind::WinUsbBulk) bulk = path;
        return !bulk.empty();
      },
      5s, 20ms);
  return bulk;
}

TEST(FramesimTiming, SceneFramesAreStampedTwoHundredASecond) {
  if (kSanitized) GTEST_SKIP() << "frame timing is followed in the optimised build";
  if (access(test::FramesimPath().c_str(), X_OK) != 0) GTEST_SKIP() << "framesim is not built";
  test::TempFolder dir("fstiming");
  ASSERT_TRUE(dir.Valid());
  test::FramesimProcess framesim;
  ASSERT_TRUE(framesim.Start({test::FramesimPath(), "--dir", dir.Path(), "--mode", "bulk", "--core-type", "1",
                              "--fps", "200", "--no-state", "--scene", "drag"}));
  auto backend = MakeSimDeviceBackend(dir.Path());
  const std::u16string bulk = WaitForBulkInterface(*backend);
  ASSERT_FALSE(bulk.empty());
  CDeviceLink link(*backend);
  ASSERT_EQ(link.Open(bulk), 0);

  uint32_t size = 0;
  ASSERT_EQ(link.GetDeviceHardwareData(nullptr, size), DE_OK);
  std::vector<uint8_t> hw(size);
  ASSERT_EQ(link.GetDeviceHardwareData(hw.data(), size), DE_OK);
  const uint16_t beams = sim::HardwareDataBeamCount(hw);
  ASSERT_GT(beams, 0u);

  std::vector<uint8_t> buffer(beams + 64u);
  ScanFrame f;
  f.buffer = buffer.data();
  f.receiveCapacity = uint16_t(buffer.size());
  constexpr int kFrames = 400;  // 2 s at 200 frames a second
  constexpr uint32_t kPeriodMs = 5;
  std::vector<uint32_t> steps;
  uint32_t last = 0;
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_EQ(link.ReadFrame(f), DE_OK) << "frame " << i;
    ASSERT_EQ(f.payloadLength, beams) << "frame " << i;
    if (i > 0) steps.push_back(f.frameValue - last);
    last = f.frameValue;
  }
  link.Close();

  // Never faster than the rate; a frame asked for late is stamped when it is scanned, so a
  // step may be longer, but the frame's schedule is the period: most steps are exactly one.
  EXPECT_GE(*std::min_element(steps.begin(), steps.end()), kPeriodMs) << "a frame came early";
  std::vector<uint32_t> sorted = steps;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  EXPECT_EQ(sorted[sorted.size() / 2], kPeriodMs) << "median step of the frame time stamps";
}

}  // namespace
}  // namespace nuvix
