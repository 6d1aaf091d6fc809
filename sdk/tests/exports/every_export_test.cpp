// Every one of the 39 functions, through the shared library, against a scripted service
// that answers each command as the command table says: each request goes out with its
// command code and data length, and each call returns 0.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

#include "common/device_config_block.h"
#include "common/hardware_dev_config.h"
#include "sdk/include/TouchLinkV7.h"
#include "sdk/tests/scripted_service.h"

namespace {

using touchlink_test::Bytes;
using touchlink_test::ReplyMessage;
using touchlink_test::Request;

std::mutex g_mutex;
std::condition_variable g_cv;
// Written by the callback and read by the waiting test, both under g_mutex.
bool g_connected = false;
// The flag changes under the lock before the notify, so a waiter cannot check the old value and
// then miss the wake-up.
void OnConnect(int connected, uint32_t) {
  std::lock_guard lock(g_mutex);
  g_connected = connected != 0;
  g_cv.notify_all();
}
// These three do nothing: the test needs them only as valid arguments for the registration calls.
void OnPlug(int, DeviceInfo*, uint32_t) {}
void OnState(DeviceState*, uint32_t) {}
void OnFrame(TouchPointFrame*, uint32_t) {}

// The record is 87 bytes long: 85 bytes that are zero except for the 32-bit value 1 stored at
// offset 70, then two more zero bytes.
Bytes DeviceRecord() {
  Bytes r(85, 0);
  nuvix::StoreU32(&r[70], 1);
  r.push_back(0);
  r.push_back(0);
  return r;
}

// The reply data of a successful command, and its reply code.
std::optional<Bytes> Answer(const Request& r) {
  // The lengths here go with the table of calls in the test: a getter's reply must have the size
  // its function expects, or the call would not return 0.
  switch (r.command) {
    case 1:
      return ReplyMessage(1, 0, Bytes{0});
    case 2:
      return ReplyMessage(2, 0, DeviceRecord());
    case 3:
    case 35:
    case 36:
    case 37:
      return ReplyMessage(r.command, 0, Bytes(8, 0));
    case 4:
      return ReplyMessage(4, 0, Bytes(14, 0));
    case 5:
      return ReplyMessage(5, 0, Bytes(290, 0));
    case 6:
      return ReplyMessage(6, 0, Bytes(1633, 0));
    case 7:
      return ReplyMessage(7, 0, Bytes(8, 0));
    case 8:
      return ReplyMessage(8, 0, Bytes(2, 0));
    case 42:
      return ReplyMessage(42, 0, Bytes{0});
    case 56: {
      // The reply length follows the request: 4 bytes plus the 32-bit number at offset 4, so a
      // request with 16 there gets 20 bytes. This reads data up to offset 7, which the 8-byte
      // request of this command covers.
      Bytes d(4 + nuvix::LoadU32(&r.data[4]), 0);
      return ReplyMessage(56, 0, d);
    }
    case 57:
      // For commands 57 to 60 the reply code is passed explicitly, and it equals the command
      // number: 0x39 is 57 and 0x3C is 60.
      return ReplyMessage(57, 0, {}, 0x39);
    case 58:
      return ReplyMessage(58, 0, {}, 0x3A);
    case 59:
      return ReplyMessage(59, 0, Bytes{100}, 0x3B);
    case 60:
      return ReplyMessage(60, 0, {}, 0x3C);
    case 61:
      return ReplyMessage(61, 0, Bytes(15728, 0));
    default:
      // Commands not named above, such as the setters and the restart, are answered with success
      // and no data.
      return ReplyMessage(r.command, 0);
  }
}

TEST(EveryExport, EachCallSendsItsCommandAndSucceeds) {
  touchlink_test::ScriptedService service;
  // Set before the client is created, so no request can arrive without an answer ready.
  service.SetHandler(Answer);
  SdkUser* u = nullptr;
  ASSERT_EQ(InitSdkUser(touchlink_test::Loopback(), service.Port(), nullptr, &u), 0);
  ASSERT_EQ(SetOnConnectStateChangePro(OnConnect, 1, u), 0);
  ASSERT_EQ(SetOnDevicePluginChangePro(OnPlug, 2, u), 0);
  ASSERT_EQ(SetOnDeviceStateChangePro(OnState, 3, u), 0);
  ASSERT_EQ(SetOnRecvTouchPointFramePro(OnFrame, 4, u), 0);
  ServiceInfo version{};
  {
    std::unique_lock lock(g_mutex);
    // Either sign ends the wait, since the connection may come up before the callback is
    // registered. The outcome is not tested here; the assertion after the block fails if the five
    // seconds ran out.
    g_cv.wait_for(lock, std::chrono::seconds(5),
                  [&] { return g_connected || GetServiceInfo(&version, u) == 0; });
  }
  ASSERT_EQ(GetServiceInfo(&version, u), 0);
  EXPECT_EQ(version.versionMajor, 7u);
  EXPECT_EQ(version.versionRevision, 1u);

  DeviceInfo list[2];
  // Goes in as the capacity of the list, as statusSize does for the status buffer.
  int count = 2;
  DeviceInfo info{};
  DeviceState state{};
  uint8_t status[16];
  uint32_t statusSize = sizeof status;
  uint8_t percent = 0;
  DeviceSettingConfig settings{};
  DeviceTouchConfig touch{};
  DeviceCalibrationConfig cal{};
  DeviceAdvanceConfig advance{};
  DeviceFunctionConfig function{};
  FineTuneRequest tune{};
  auto config = std::make_unique<HardwareDevConfig>();
  nuvix::EncodeHardwareDevConfig(
      nuvix::MakeDefaultHardwareDevConfig(),
      std::span<uint8_t, nuvix::kHardwareDevConfigSize>(config->bytes, sizeof config->bytes));
  std::vector<uint8_t> block;
  // Only the size of this block is used: command 62 must carry 4 bytes more than it.
  nuvix::EncodeDeviceConfigBlock(nuvix::MakeDefaultHardwareDevConfig(), block);
  const uint8_t file[100] = {1, 2, 3};
  char16_t path[255];
  SdkClientInfo client{};
  client.name[0] = u'x';

  // One row per function: the call, the command code it must send and the length of that request's
  // data.
  struct Call {
    const char* name;
    std::function<int()> call;
    uint8_t command;
    size_t length;
  };
  // The lambdas capture by reference, so rows share the variables above and their order matters:
  // each configuration is read before it is set. A setter for one of the five configurations sends
  // 5 bytes more than its getter receives, for example 290 in and 295 out for touch. The file
  // uploads send 8 bytes plus the 100 of the file, which makes 108.
  const std::vector<Call> calls = {
      {"SetClientSettings", [&] { return SetClientSettings(&client, u); }, 20, 131},
      {"GetDeviceList", [&] { return GetDeviceList(list, &count, u); }, 1, 0},
      {"GetDeviceInfo", [&] { return GetDeviceInfo(&info, u); }, 2, 4},
      {"GetDeviceState", [&] { return GetDeviceState(&state, u); }, 3, 4},
      {"StartTouchDevice", [&] { return StartTouchDevice(&state, u); }, 35, 4},
      {"PauseTouchDevice", [&] { return PauseTouchDevice(&state, u); }, 37, 4},
      {"StopTouchDevice", [&] { return StopTouchDevice(&state, u); }, 36, 4},
      {"RestartTouchDevice", [&] { return RestartTouchDevice(0, u); }, 38, 4},
      {"GetDeviceStatusCode", [&] { return GetDeviceStatusCode(0, status, &statusSize, u); }, 56, 8},
      {"GetDeviceProcess", [&] { return GetDeviceProcess(0, &percent, u); }, 59, 4},
      {"GetDeviceSettingConfig", [&] { return GetDeviceSettingConfig(&settings, u); }, 4, 4},
      {"GetDeviceTouchConfig", [&] { return GetDeviceTouchConfig(&touch, u); }, 5, 4},
      {"GetDeviceCalibrationConfig", [&] { return GetDeviceCalibrationConfig(&cal, u); }, 6, 4},
      {"GetDeviceAdvanceConfig", [&] { return GetDeviceAdvanceConfig(&advance, u); }, 7, 4},
      {"GetDeviceFunctionConfig", [&] { return GetDeviceFunctionConfig(&function, u); }, 8, 4},
      {"SetDeviceSettingsConfig", [&] { return SetDeviceSettingsConfig(&settings, 1, u); }, 22, 19},
      {"SetDeviceTouchConfig", [&] { return SetDeviceTouchConfig(&touch, 1, u); }, 24, 295},
      {"SetDeviceCalibrationConfig", [&] { return SetDeviceCalibrationConfig(&cal, 1, u); }, 25, 1638},
      {"SetDeviceAdvanceConfig", [&] { return SetDeviceAdvanceConfig(&advance, 1, u); }, 26, 13},
      {"SetDeviceFunctionConfig", [&] { return SetDeviceFunctionConfig(&function, 1, u); }, 27, 7},
      {"DeviceCalibrationFineTuning", [&] { return DeviceCalibrationFineTuning(&tune, u); }, 28, 7},
      {"RecoverTouchDeviceConfig", [&] { return RecoverTouchDeviceConfig(0, u); }, 29, 4},
      {"ApplyTouchDeviceConfig", [&] { return ApplyTouchDeviceConfig(0, u); }, 30, 4},
      {"GetDeviceHardwareDevConfig", [&] { return GetDeviceHardwareDevConfig(0, config.get(), u); }, 61, 4},
      {"SetDeviceHardwareDevConfig", [&] { return SetDeviceHardwareDevConfig(0, config.get(), u); }, 62,
       4 + block.size()},
      {"RecoverDeviceHardwareDevConfig", [&] { return RecoverDeviceHardwareDevConfig(0, u); }, 64, 4},
      {"SetDeviceTouchSystemFile", [&] { return SetDeviceTouchSystemFile(0, file, sizeof file, u); }, 57,
       108},
      {"SetDeviceScanPatternFile", [&] { return SetDeviceScanPatternFile(0, file, sizeof file, u); }, 58,
       108},
      {"InitDeviceSSP", [&] { return InitDeviceSSP(0, u); }, 60, 4},
      {"StartTouchDeviceRecord", [&] { return StartTouchDeviceRecord(0, u); }, 40, 4},
      {"CancelTouchDeviceRecord", [&] { return CancelTouchDeviceRecord(0, u); }, 41, 4},
      {"FinishTouchDeviceRecord", [&] { return FinishTouchDeviceRecord(0, path, u); }, 42, 4},
  };
  for (const Call& c : calls) {
    // Counting first shows that each call adds exactly one request; a call that sends nothing or
    // sends twice fails below.
    const size_t before = service.Requests().size();
    EXPECT_EQ(c.call(), 0) << c.name;
    const auto requests = service.Requests();
    // Stops the test on a mismatch, because the last request would then not reliably belong to
    // this call.
    ASSERT_EQ(requests.size(), before + 1) << c.name;
    EXPECT_EQ(requests.back().command, c.command) << c.name;
    EXPECT_EQ(requests.back().data.size(), c.length) << c.name;
  }
  // The table has 32 rows and the seven functions called outside it make 39, so a row added or
  // removed fails here until the count is brought up to date.
  EXPECT_EQ(calls.size() + 7, 39u) << "with InitSdkUser, FreeSdkUser, the four callbacks and GetServiceInfo";
  FreeSdkUser(&u);
  // The free takes the address of the handle and must reset it, so the caller is not left with a
  // stale pointer.
  EXPECT_EQ(u, nullptr);
}

}  // namespace
