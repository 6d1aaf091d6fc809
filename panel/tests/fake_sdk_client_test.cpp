#include "panel/core/fake_sdk_client.h"

#include <gtest/gtest.h>

namespace nuvix {
namespace {

constexpr uint32_t kId = 7;

struct FakeSdkClientTest : ::testing::Test {
  // The device starts with port 3333, the value the tests expect back whenever a change is
  // dropped.
  FakeSdkClientTest() {
    DeviceInfo info{};
    info.deviceId = kId;
    info.deviceState = 2;
    info.runState = 4;
    FakeConfigCopy config;
    config.settings.tuioPort = 3333;
    device = &client.AddDevice(info, config);
  }
  // Only the id and the port are set; the other fields stay zero. Tests that write these settings
  // therefore differ from one another by the port alone.
  DeviceSettingConfig Settings(uint16_t port) {
    DeviceSettingConfig s{};
    s.deviceId = kId;
    s.tuioPort = port;
    return s;
  }
  FakeSdkClient client;
  // Points at the record AddDevice returned, so a test can read the copies, the owner and the
  // write count, or set them directly.
  FakeDevice* device;
};

// Follows the port through both copies: after the held write working is 4000 and applied is still
// 3333, the apply makes applied 4000 with one frame write, and the persisting write of 5000 makes
// it two.
TEST_F(FakeSdkClientTest, PersistZeroHoldsPersistingWriteReleases) {
  ASSERT_EQ(client.SetDeviceSettingsConfig(Settings(4000), 0), 0);
  EXPECT_EQ(device->owner, kFakeThisClient);
  EXPECT_EQ(device->working.settings.tuioPort, 4000);
  EXPECT_EQ(device->applied.settings.tuioPort, 3333);
  EXPECT_EQ(device->frameWrites, 0);

  ASSERT_EQ(client.ApplyTouchDeviceConfig(kId), 0);
  EXPECT_EQ(device->owner, kFakeNoOwner);
  EXPECT_EQ(device->applied.settings.tuioPort, 4000);
  EXPECT_EQ(device->frameWrites, 1);

  ASSERT_EQ(client.SetDeviceSettingsConfig(Settings(5000), 1), 0);
  EXPECT_EQ(device->applied.settings.tuioPort, 5000);
  EXPECT_EQ(device->frameWrites, 2);
  // A persisting write that changes nothing does not go to the frame.
  ASSERT_EQ(client.SetDeviceSettingsConfig(Settings(5000), 1), 0);
  EXPECT_EQ(device->frameWrites, 2);
}

TEST_F(FakeSdkClientTest, RecoverAndLostConnectionPutTheAppliedCopyBack) {
  ASSERT_EQ(client.SetDeviceSettingsConfig(Settings(4000), 0), 0);
  ASSERT_EQ(client.RecoverTouchDeviceConfig(kId), 0);
  EXPECT_EQ(device->working.settings.tuioPort, 3333);
  EXPECT_EQ(device->owner, kFakeNoOwner);

  ASSERT_EQ(client.SetDeviceSettingsConfig(Settings(4000), 0), 0);
  // Losing the connection has the effect of a recover on a held change, and later writes fail as
  // not connected.
  client.InjectConnectState(0);
  EXPECT_EQ(device->working.settings.tuioPort, 3333);
  EXPECT_EQ(device->owner, kFakeNoOwner);
  EXPECT_EQ(client.SetDeviceSettingsConfig(Settings(4000), 0), SDK_ERR_NOT_CONNECTED);
}

TEST_F(FakeSdkClientTest, AnotherHolderRefusesChanges) {
  // Set directly on the record, as this client has no call here that would make another client the
  // owner.
  device->owner = kFakeOtherClient;
  EXPECT_EQ(client.SetDeviceSettingsConfig(Settings(4000), 1), kSdkHeld);
  EXPECT_EQ(client.SetDeviceSettingsConfig(Settings(4000), 0), kSdkHeld);
  EXPECT_EQ(client.ApplyTouchDeviceConfig(kId), kSdkHeld);
  EXPECT_EQ(client.RecoverTouchDeviceConfig(kId), kSdkHeld);
  DeviceState s{};
  s.deviceId = kId;
  EXPECT_EQ(client.StopTouchDevice(&s), kSdkHeld);
  EXPECT_EQ(device->working.settings.tuioPort, 3333);
  // Reads still work.
  DeviceSettingConfig read{};
  read.deviceId = kId;
  EXPECT_EQ(client.GetDeviceSettingConfig(&read), 0);
}

TEST_F(FakeSdkClientTest, ScriptedFailuresTimeOutsAndTheCallLog) {
  // A time-out is used up by one call, so the second GetDeviceInfo succeeds. A script with a count
  // of -1 keeps answering, as the two failed GetDeviceState calls show.
  client.TimeOut("GetDeviceInfo");
  client.Script("GetDeviceState", kSdkFailed, -1);
  DeviceInfo info{};
  info.deviceId = kId;
  EXPECT_EQ(client.GetDeviceInfo(&info), SDK_ERR_TIMEOUT);
  EXPECT_EQ(client.GetDeviceInfo(&info), 0);
  DeviceState s{};
  s.deviceId = kId;
  EXPECT_EQ(client.GetDeviceState(&s), kSdkFailed);
  EXPECT_EQ(client.GetDeviceState(&s), kSdkFailed);
  // An unknown id is refused but still logged: the last entry in the call log carries 99.
  info.deviceId = 99;
  EXPECT_EQ(client.GetDeviceInfo(&info), kSdkNoDevice);
  const std::vector<std::string> names = {"GetDeviceInfo", "GetDeviceInfo", "GetDeviceState",
                                          "GetDeviceState", "GetDeviceInfo"};
  EXPECT_EQ(client.CallNames(), names);
  EXPECT_EQ(client.calls().back().deviceId, 99u);
}

TEST_F(FakeSdkClientTest, StatusCodeSizeQueryAndCopy) {
  device->statusCode = {1, 2, 3, 4, 5, 6};
  // With no buffer the call just reports the size. With one, size goes in as the room available,
  // so 4 of the 6 bytes are asked for and the last one copied is 4.
  uint32_t size = 0;
  ASSERT_EQ(client.GetDeviceStatusCode(kId, nullptr, &size), 0);
  EXPECT_EQ(size, 6u);
  uint8_t buffer[4] = {};
  size = 4;
  ASSERT_EQ(client.GetDeviceStatusCode(kId, buffer, &size), 0);
  EXPECT_EQ(buffer[3], 4);
  // The reported size can be set apart from the data, which lets a test claim 1 GiB without
  // holding it.
  device->reportedStatusSize = 1u << 30;
  ASSERT_EQ(client.GetDeviceStatusCode(kId, nullptr, &size), 0);
  EXPECT_EQ(size, 1u << 30);
}

// Turns each event into a short text, so one comparison checks the kinds, their values and their
// order.
struct RecordingSink final : SdkEventSink {
  void OnConnectState(int c) override { events.push_back("connect " + std::to_string(c)); }
  void OnDevicePlugin(int p, const DeviceInfo& i) override {
    events.push_back("plug " + std::to_string(p) + " " + std::to_string(i.deviceId));
  }
  void OnDeviceState(const DeviceState& s) override {
    events.push_back("state " + std::to_string(s.runState));
  }
  void OnTouchFrame(const TouchPointFrame& f) override {
    events.push_back("frame " + std::to_string(f.pointCount));
  }
  std::vector<std::string> events;
};

TEST_F(FakeSdkClientTest, EventsReachTheSink) {
  RecordingSink sink;
  client.SetEventSink(&sink);
  client.InjectConnectState(1);
  DeviceInfo info{};
  info.deviceId = 9;
  client.InjectDevicePlugin(1, info);
  DeviceState s{};
  s.deviceId = kId;
  s.runState = 1;
  client.InjectDeviceState(s);
  TouchPointFrame frame{};
  frame.pointCount = 2;
  client.InjectTouchFrame(frame);
  const std::vector<std::string> expected = {"connect 1", "plug 1 9", "state 1", "frame 2"};
  EXPECT_EQ(sink.events, expected);
  EXPECT_EQ(device->info.runState, 1);  // the state event is the device's new state
}

}  // namespace
}  // namespace nuvix
