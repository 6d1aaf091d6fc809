// A scene played by framesim streams its scan frames at the frame rate it was given: a
// reader that asks for frames as fast as it can gets 200 frames a second for 10 s, with the
// frames' own time stamps and the reader's clock both within 1% of the rate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/interface_kind.h"
#include "platform/sim/sim_backend.h"
#include "service/device/device_link.h"
#include "service/tests/framesim_process.h"
#include "sim/frame/sim_frame_state.h"

namespace nuvix {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::u16string WaitForBulkInterface(DeviceBackend& backend) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    for (auto path : backend.Enumerate(InterfaceClass::WinUsb))
      if (GetInterfaceKind(path) == InterfaceKind::WinUsbBulk) return path;
    std::this_thread::sleep_for(20ms);
  }
  return {};
}

TEST(FramesimTiming, SceneStreamsTwoHundredFramesASecondForTenSeconds) {
  if (kSanitized) GTEST_SKIP() << "frame timing is measured in the optimised build";
  if (access(test::FramesimPath().c_str(), X_OK) != 0) GTEST_SKIP() << "framesim is not built";
  char tmpl[] = "/tmp/nuvix-fstiming-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  {
    test::FramesimProcess framesim;
    ASSERT_TRUE(framesim.Start({test::FramesimPath(), "--dir", dir, "--mode", "bulk", "--core-type", "1",
                                "--fps", "200", "--no-state", "--scene", "drag"}));
    auto backend = MakeSimDeviceBackend(dir);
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
    constexpr int kFrames = 2000;  // 10 s at 200 frames a second
    uint32_t firstValue = 0;
    std::chrono::steady_clock::time_point firstRead;
    for (int i = 0; i < kFrames; ++i) {
      ASSERT_EQ(link.ReadFrame(f), DE_OK) << "frame " << i;
      ASSERT_EQ(f.payloadLength, beams) << "frame " << i;
      if (i == 0) {
        firstValue = f.frameValue;
        firstRead = std::chrono::steady_clock::now();
      }
    }
    const double stamped = double(f.frameValue - firstValue);
    const double measured =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - firstRead).count();
    const double expected = (kFrames - 1) * 5.0;
    EXPECT_NEAR(stamped, expected, expected * 0.01) << "frame time stamps";
    EXPECT_NEAR(measured, expected, expected * 0.01) << "frames as the reader received them";
    link.Close();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace nuvix
