// Every one of the 39 functions, through the shared library and its header only, against
// NuvixServiceV7 with a simulated frame: each call gets the service's answer, and the
// configurations read are written back unchanged.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sdk/include/TouchLinkV7.h"
#include "sdk/tests/run_program.h"
#include "tools/testsupport/framesim_process.h"
#include "tools/testsupport/service_process.h"
#include "tools/testsupport/temp_folder.h"

namespace {

using namespace std::chrono_literals;

// The service's status for a calibration rectangle the configuration does not have.
constexpr int kBadFineTune = 18;
// Its status for a finish with no recording to save.
constexpr int kNothingToSave = 16;

// Counters shared by the library's callbacks and the test, all guarded by g_mutex. Each callback
// is registered with its own context, 1 to 4, and counts a call only when that number comes back,
// so a mixed-up context shows as a missing count. Each notifies g_cv, which wakes WaitFor.
std::mutex g_mutex;
std::condition_variable g_cv;
int g_connects = 0, g_plugs = 0, g_adds = 0, g_states = 0, g_frames = 0;
// Only connections are counted, not losses; the end of the test expects exactly one.
void OnConnect(int connected, uint32_t context) {
  std::lock_guard lock(g_mutex);
  if (connected != 0 && context == 1) ++g_connects;
  g_cv.notify_all();
}
// g_plugs counts arrivals and departures, g_adds arrivals alone. The restart needs the second,
// because a frame leaving the bus must not pass for its return.
void OnPlug(int plugged, DeviceInfo*, uint32_t context) {
  std::lock_guard lock(g_mutex);
  if (context == 2) ++g_plugs;
  if (context == 2 && plugged != 0) ++g_adds;
  g_cv.notify_all();
}
void OnState(DeviceState*, uint32_t context) {
  std::lock_guard lock(g_mutex);
  if (context == 3) ++g_states;
  g_cv.notify_all();
}
void OnFrame(TouchPointFrame*, uint32_t context) {
  std::lock_guard lock(g_mutex);
  if (context == 4) ++g_frames;
  g_cv.notify_all();
}

// Tests the condition at once and again after each notification, and returns false when the limit
// passes. The condition runs with g_mutex held, so it may read the counters directly but must not
// lock the mutex itself.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::seconds limit = 60s) {
  std::unique_lock lock(g_mutex);
  return g_cv.wait_for(lock, limit, pred);
}

TEST(ServiceExports, EachOfThe39OnTheService) {
  const std::string kspgen = std::string(NUVIX_BINARY_DIR) + "/sim/kspgen";
  // The frame and the pattern both come from separate programs; where either cannot be run, the
  // test is skipped rather than failed.
  if (::access(nuvix::test::FramesimPath().c_str(), X_OK) != 0 || ::access(kspgen.c_str(), X_OK) != 0)
    GTEST_SKIP() << "framesim or kspgen is not built";
  nuvix::test::TempFolder root("touchlink-exports");
  const uint16_t port = nuvix::test::FreeUdpPort();
  ASSERT_NE(port, 0);
  nuvix::test::ServiceProcess service;
  ASSERT_TRUE(service.Start(root.Path(), port));
  // Waits for the service to report its listening thread before the first client is made.
  ASSERT_TRUE(service.WaitForStderr("SDK listen thread startup!"));

  SdkClientInfo client{};
  const char16_t name[] = u"exports";
  // Copies the closing zero too. The service repeats this name in the disconnect message checked
  // at the end.
  std::copy(std::begin(name), std::end(name), client.name);
  client.receiveTouchFrames = 1;
  SdkUser* u = nullptr;
  // In memory on a little-endian host the value is the bytes 7F 00 00 01.
  ASSERT_EQ(InitSdkUser(0x0100007Fu, port, &client, &u), 0);  // 127.0.0.1, network order
  ASSERT_EQ(SetOnConnectStateChangePro(OnConnect, 1, u), 0);
  ASSERT_EQ(SetOnDevicePluginChangePro(OnPlug, 2, u), 0);
  ASSERT_EQ(SetOnDeviceStateChangePro(OnState, 3, u), 0);
  ASSERT_EQ(SetOnRecvTouchPointFramePro(OnFrame, 4, u), 0);
  ServiceInfo version{};
  // The first successful answer marks the connection as usable. The connect callback's
  // notification is one of the events that cause another attempt.
  ASSERT_TRUE(WaitFor([&] { return GetServiceInfo(&version, u) == 0; }, 10s));
  EXPECT_EQ(version.versionMajor, 7u);

  nuvix::test::FramesimProcess frame;
  // Started after the callbacks are registered, so that its plug-in event is counted.
  ASSERT_TRUE(frame.Start({nuvix::test::FramesimPath(), "--dir", root.Path() + "/sim", "--scene", "hold"}));
  // The frame comes: a plug-in event, then touch frames.
  EXPECT_TRUE(WaitFor([] { return g_plugs > 0 && g_frames > 0; }));

  const std::string ksp = root.Path() + "/pattern.ksp";
  std::string out;
  ASSERT_EQ(touchlink_test::RunProgram({kspgen, "-o", ksp}, &out), 0) << out;
  std::ifstream kspFile(ksp, std::ios::binary);
  const std::vector<uint8_t> pattern{std::istreambuf_iterator<char>(kspFile),
                                     std::istreambuf_iterator<char>()};

  DeviceInfo list[4];
  // The room in the list on entry; after the calls it has to be 1, the single simulated frame.
  int count = 4;
  // Zeroed structures name device 0, the same device the calls with an explicit number use.
  DeviceInfo info{};
  DeviceState state{};
  uint8_t status[64];
  uint32_t statusSize = sizeof status;
  uint8_t percent = 0;
  DeviceSettingConfig settings{};
  DeviceTouchConfig touch{};
  DeviceCalibrationConfig cal{};
  DeviceAdvanceConfig advance{};
  DeviceFunctionConfig function{};
  FineTuneRequest tune{};
  auto config = std::make_unique<HardwareDevConfig>();
  char16_t path[255] = {};

  struct Call {
    const char* name;
    std::function<int()> call;
    int expected;
  };
  // The order matters. The reads fill the structures which the writes then send back, the device
  // is paused and started again before the recordings, and stopping it comes last, because the
  // steps before need a running frame.
  const std::vector<Call> calls = {
      {"SetClientSettings", [&] { return SetClientSettings(&client, u); }, 0},
      {"GetDeviceList", [&] { return GetDeviceList(list, &count, u); }, 0},
      {"GetDeviceInfo", [&] { return GetDeviceInfo(&info, u); }, 0},
      {"GetDeviceState", [&] { return GetDeviceState(&state, u); }, 0},
      {"PauseTouchDevice", [&] { return PauseTouchDevice(&state, u); }, 0},
      {"StartTouchDevice", [&] { return StartTouchDevice(&state, u); }, 0},
      {"GetDeviceStatusCode", [&] { return GetDeviceStatusCode(0, status, &statusSize, u); }, 0},
      {"GetDeviceProcess", [&] { return GetDeviceProcess(0, &percent, u); }, 0},
      {"GetDeviceSettingConfig", [&] { return GetDeviceSettingConfig(&settings, u); }, 0},
      {"GetDeviceTouchConfig", [&] { return GetDeviceTouchConfig(&touch, u); }, 0},
      {"GetDeviceCalibrationConfig", [&] { return GetDeviceCalibrationConfig(&cal, u); }, 0},
      {"GetDeviceAdvanceConfig", [&] { return GetDeviceAdvanceConfig(&advance, u); }, 0},
      {"GetDeviceFunctionConfig", [&] { return GetDeviceFunctionConfig(&function, u); }, 0},
      {"SetDeviceSettingsConfig", [&] { return SetDeviceSettingsConfig(&settings, 1, u); }, 0},
      {"SetDeviceTouchConfig", [&] { return SetDeviceTouchConfig(&touch, 1, u); }, 0},
      {"SetDeviceCalibrationConfig", [&] { return SetDeviceCalibrationConfig(&cal, 1, u); }, 0},
      {"SetDeviceAdvanceConfig", [&] { return SetDeviceAdvanceConfig(&advance, 1, u); }, 0},
      {"SetDeviceFunctionConfig", [&] { return SetDeviceFunctionConfig(&function, 1, u); }, 0},
      // The stored configuration has no calibration rectangle to tune: the service says so.
      {"DeviceCalibrationFineTuning",
       [&] {
         // Status 18 is turned into 0 only if the calibration read earlier was empty. With a
         // rectangle present, 18 would be a real failure and is passed on.
         const int rc = DeviceCalibrationFineTuning(&tune, u);
         return cal.count == 0 && rc == kBadFineTune ? 0 : rc;
       },
       0},
      {"ApplyTouchDeviceConfig", [&] { return ApplyTouchDeviceConfig(0, u); }, 0},
      {"RecoverTouchDeviceConfig", [&] { return RecoverTouchDeviceConfig(0, u); }, 0},
      {"GetDeviceHardwareDevConfig", [&] { return GetDeviceHardwareDevConfig(0, config.get(), u); }, 0},
      {"SetDeviceHardwareDevConfig", [&] { return SetDeviceHardwareDevConfig(0, config.get(), u); }, 0},
      {"RecoverDeviceHardwareDevConfig", [&] { return RecoverDeviceHardwareDevConfig(0, u); }, 0},
      {"StartTouchDeviceRecord", [&] { return StartTouchDeviceRecord(0, u); }, 0},
      {"CancelTouchDeviceRecord", [&] { return CancelTouchDeviceRecord(0, u); }, 0},
      {"StartTouchDeviceRecord again", [&] { return StartTouchDeviceRecord(0, u); }, 0},
      {"FinishTouchDeviceRecord",
       [&] {
         // The device thread takes the recorder up on its own time: until it has, a finish
         // finds nothing to save (16) and the recording goes on. Frames pass, then it is asked.
         int rc = -1;
         // At most 20 attempts, each after at least ten more frames. Only 16 leads to another
         // attempt; success or any other status ends the loop and is the result.
         for (int attempt = 0; attempt < 20; ++attempt) {
           int seen = 0;
           {
             // The inner block releases the mutex before WaitFor locks it again; holding on to it
             // here would block this thread on itself.
             std::lock_guard lock(g_mutex);
             seen = g_frames;
           }
           if (!WaitFor([&] { return g_frames >= seen + 10; })) return -1;
           rc = FinishTouchDeviceRecord(0, path, u);
           if (rc != kNothingToSave) break;
         }
         return rc;
       },
       0},
      {"SetDeviceTouchSystemFile",
       [&] { return SetDeviceTouchSystemFile(0, pattern.data(), uint32_t(pattern.size()), u); }, 0},
      {"SetDeviceScanPatternFile",
       [&] { return SetDeviceScanPatternFile(0, pattern.data(), uint32_t(pattern.size()), u); }, 0},
      {"InitDeviceSSP", [&] { return InitDeviceSSP(0, u); }, 0},
      {"RestartTouchDevice",
       [&] {
         // Counted before the restart, so that the plug-in from the start of the test cannot be
         // taken for the frame's return.
         int adds = 0;
         {
           std::lock_guard lock(g_mutex);
           adds = g_adds;
         }
         const int rc = RestartTouchDevice(0, u);
         // The frame leaves the bus and comes back.
         if (rc == 0 && !WaitFor([&] { return g_adds > adds; })) return -1;
         return rc;
       },
       0},
      {"StopTouchDevice", [&] { return StopTouchDevice(&state, u); }, 0},
  };
  // Runs the table from top to bottom and names the function in a failure. EXPECT lets the later
  // calls run even when one has failed.
  for (const Call& c : calls) EXPECT_EQ(c.call(), c.expected) << c.name;
  EXPECT_EQ(count, 1);
  EXPECT_NE(path[0], 0);
  EXPECT_GT(g_states, 0);
  // One connection has lasted through all the calls, the device's restart included.
  EXPECT_EQ(g_connects, 1);
  // The table has 33 rows, and 7 functions are called outside it. That makes 40, one more than 39
  // because StartTouchDeviceRecord appears twice.
  EXPECT_EQ(calls.size() + 7, 40u) << "with InitSdkUser, FreeSdkUser, the four callbacks and GetServiceInfo "
                                      "(StartTouchDeviceRecord twice)";
  FreeSdkUser(&u);
  EXPECT_EQ(u, nullptr);
  // Freeing the user has to tell the service, which logs the departure under the name given at the
  // start.
  EXPECT_TRUE(service.WaitForStderr("SDK client(exports) disconnect from server!"));
}

}  // namespace
