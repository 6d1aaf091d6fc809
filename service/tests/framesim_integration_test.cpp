// framesim as its own process, driven through the device link as the service drives a frame:
// switch it to bulk mode, find the control interface, read identity, configuration, status,
// HardwareData and scan frames; its storage outlives a restart and its sockets its exit.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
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

using test::FramesimProcess;
using namespace std::chrono_literals;

// Drives two framesim processes, one after the other, on the same folder through a single backend.
// The first starts HID-only and is switched to bulk mode; after that a data link on the bulk
// interface and a control link on its HID sibling read its blocks and scan frames. A changed
// configuration is then written, the process is stopped, and the second process must return the
// changed value. Interfaces appear some time after a start or a mode switch, so WaitForBulk()
// polls the enumeration for up to 5 s and returns an empty path on a time-out, which callers must
// check before opening a link.
std::u16string WaitForBulk(DeviceBackend& backend) {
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

TEST(FramesimIntegration, ServiceSideReadsEverythingFromAFrameProcess) {
  const std::string exe = std::string(NUVIX_BINARY_DIR) + "/sim/framesim";
  if (access(exe.c_str(), X_OK) != 0) GTEST_SKIP() << "framesim is not built";
  test::TempFolder tmp("framesim");
  ASSERT_TRUE(tmp.Valid());
  const std::string dir = tmp.Path();
  const std::vector<std::string> args = {
      exe, "--dir", dir, "--mode", "hid-only", "--fps", "250", "--reenumerate-ms", "50"};
  // Made once, outside both process scopes, so the same backend has to notice the first frame
  // leave and the second arrive.
  auto backend = MakeSimDeviceBackend(dir);
  {
    FramesimProcess framesim;
    ASSERT_TRUE(framesim.Start(args));

    // A HID-only frame is told to switch to bulk mode, as the service does on its arrival.
    auto hids = backend->Enumerate(InterfaceClass::Hid);
    ASSERT_EQ(hids.size(), 1u);
    std::u16string hidOnly = hids[0];
    ASSERT_EQ(GetInterfaceKind(hidOnly), InterfaceKind::HidControl);
    CDeviceLink control(*backend);
    ASSERT_EQ(control.Open(hidOnly), 0);
    // This also closes the link, so the same object can be opened again below on the control path
    // of the bulk-mode frame.
    control.SwitchModeAndClose(1);

    std::u16string bulkPath = WaitForBulk(*backend);
    ASSERT_FALSE(bulkPath.empty());
    std::u16string ctrlPath;
    // The sibling is looked up from the bulk path, so this has to wait until that path is known.
    ASSERT_TRUE(FindHidSibling(*backend, bulkPath, ctrlPath));
    CDeviceLink data(*backend);
    ASSERT_EQ(data.Open(bulkPath), 0);
    ASSERT_EQ(data.Kind(), 3);
    ASSERT_EQ(control.Open(ctrlPath), 0);
    ASSERT_EQ(control.Kind(), 2);

    std::vector<uint8_t> info(kDeviceInfoBlockSize);
    // The length goes in as the room in the buffer and comes back as the bytes read.
    uint32_t length = uint32_t(info.size());
    ASSERT_EQ(data.ReadData(DC_DEVICE_INFO, info.data(), length), DE_OK);
    ASSERT_EQ(length, kDeviceInfoBlockSize);
    DeviceInfoBlock id = DecodeDeviceInfoBlock(
        std::span<const uint8_t, kDeviceInfoBlockSize>(info.data(), kDeviceInfoBlockSize));
    EXPECT_TRUE(id.Valid());
    // The arguments name no serial, so this is the one framesim takes by default.
    EXPECT_EQ(std::string(id.serial.begin(), id.serial.end()), "ZSIM00000000001");

    HardwareDevConfig config{};
    ASSERT_EQ(data.GetDeviceHardwareConfig(config), DE_OK);
    EXPECT_EQ(config.FunSettings, 0x101F05u);
    EXPECT_EQ(config.MaxPointSizeMM, 2500);

    uint32_t statusSize = 0;
    // A null buffer with size 0 asks only for the size; the second call fetches the block into a
    // vector of that size. HardwareData is read below in the same two steps.
    ASSERT_EQ(control.ReadData(DC_DEVICE_STATUS, nullptr, statusSize), DE_OK);
    ASSERT_GT(statusSize, 0u);
    std::vector<uint8_t> status(statusSize);
    ASSERT_EQ(control.ReadData(DC_DEVICE_STATUS, status.data(), statusSize), DE_OK);
    auto block = DecodeDeviceStatusBlock(std::span<const uint8_t>(status.data(), statusSize));
    ASSERT_TRUE(block);
    EXPECT_FALSE(block->HasFault());

    uint32_t hwSize = 0;
    ASSERT_EQ(data.GetDeviceHardwareData(nullptr, hwSize), DE_OK);
    std::vector<uint8_t> hw(hwSize);
    ASSERT_EQ(data.GetDeviceHardwareData(hw.data(), hwSize), DE_OK);
    ASSERT_EQ(hwSize, hw.size());
    // The beam count from HardwareData is the payload length each scan frame must have in the loop
    // below.
    const uint16_t beams = sim::HardwareDataBeamCount(hw);
    ASSERT_GT(beams, 0u) << "the generated HardwareData has a beam table";

    std::vector<uint8_t> buffer(beams + 64);
    ScanFrame f;
    f.buffer = buffer.data();
    f.receiveCapacity = uint16_t(buffer.size());
    uint32_t first = 0, last = 0;
    for (int i = 0; i < 100; ++i) {
      // The loop index sits in the low bits of word 0 and the top byte of word 3, so no two
      // requests are alike: i = 5 gives 0xE0000005 and 0x05000000. Both words must read the same
      // after ReadFrame(), which ties the frame to its request. An index below 100 fits the 8 bits
      // left by the shift.
      f.scanRequest = {0xE0000000u | uint32_t(i), 1, 2, uint32_t(i) << 24};
      ASSERT_EQ(data.ReadFrame(f), DE_OK) << i;
      ASSERT_EQ(f.payloadLength, beams);
      ASSERT_EQ(f.scanRequest[0], 0xE0000000u | uint32_t(i));
      ASSERT_EQ(f.scanRequest[3], uint32_t(i) << 24);
      if (i == 0) {
        first = f.frameValue;
      } else {
        // Strictly greater, so a frame delivered twice fails here.
        ASSERT_GT(f.frameValue, last);
      }
      last = f.frameValue;
    }
    // 99 intervals at 250 frames per second: at least about 396 ms of frame time; a loaded
    // machine may read late, which only stretches it.
    EXPECT_GE(last - first, 356u);
    // About five times the nominal 396 ms: wide enough for a slow reader, yet stamps in a finer
    // unit such as microseconds would go far past it.
    EXPECT_LE(last - first, 2000u);

    // A configuration written now is in the frame's storage after its restart.
    config.MaxPointSizeMM = 4321;
    // The whole block is written, so the change is made on the configuration read earlier and the
    // other fields keep their values. It goes out over the control link, while both reads of it
    // use a data link.
    ASSERT_EQ(SetDeviceHardwareConfig(control, config), DE_OK);
    // The process must have ended before the checks that its interfaces and sockets are gone.
    EXPECT_EQ(framesim.Stop(), 0);
    EXPECT_TRUE(backend->Enumerate(InterfaceClass::Hid).empty());
    EXPECT_TRUE(backend->Enumerate(InterfaceClass::WinUsb).empty());
    for (const auto& e : std::filesystem::directory_iterator(dir))
      EXPECT_NE(e.path().extension(), ".sock") << e.path();
  }
  {
    FramesimProcess framesim;
    // Started in bulk mode at once, so no switch is needed; the same --dir leads it to the stored
    // configuration.
    ASSERT_TRUE(framesim.Start({exe, "--dir", dir, "--mode", "bulk"}));
    std::u16string bulkPath = WaitForBulk(*backend);
    ASSERT_FALSE(bulkPath.empty());
    CDeviceLink data(*backend);
    ASSERT_EQ(data.Open(bulkPath), 0);
    HardwareDevConfig config{};
    ASSERT_EQ(data.GetDeviceHardwareConfig(config), DE_OK);
    // The first process reported 2500 before the write, so 4321 shows that the written value was
    // kept.
    EXPECT_EQ(config.MaxPointSizeMM, 4321);
  }
  // The links were built on this backend and went out of scope with their blocks, so none of them
  // outlives it.
  backend.reset();
}

}  // namespace
}  // namespace nuvix
