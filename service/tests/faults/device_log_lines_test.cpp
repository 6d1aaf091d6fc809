// Ends of a device that a user reads about in the log: a fault word at identification and
// the last reconnect attempt.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "common/utf16.h"
#include "platform/timing.h"
#include "service/base/service_log.h"
#include "service/tests/threads/device_harness.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::test {
namespace {

using namespace std::chrono_literals;

class DeviceLogLines : public ::testing::Test {
 protected:
  // The scale holds for the whole process, so it is set back to 100 after the suite. At 3 percent
  // a scaled wait of 10 s takes 0.3 s.
  static void SetUpTestSuite() { timing::SetScalePercent(3); }
  static void TearDownTestSuite() { timing::SetScalePercent(100); }
  void SetUp() override {
    InstallFakeCore(1);
    ASSERT_TRUE(tmp_.Valid());
    LogSettings s;
    s.truncate = true;
    s.path = dir_ + "/ServiceLog.txt";
    ASSERT_TRUE(LogOpen(s));
  }
  void TearDown() override {
    LogClose();
    RemoveFakeCore(1);
  }
  std::string Log() const {
    std::ifstream in(dir_ + "/ServiceLog.txt", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::u16string text;
    // The log is UTF-16 with the low byte first. Reading starts after the first two bytes, and an
    // odd byte at the end, as from a half-written unit, is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    return Utf16ToUtf8(text);
  }
  test::TempFolder tmp_{"devlog"};
  // This is initialised from tmp_, so it has to stay declared after it.
  std::string dir_ = tmp_.Path();
};

TEST_F(DeviceLogLines, FaultWordAtIdentificationIsNamed) {
  SimDevice sd;
  sd.Options().firmware.faultWord = 0x10;
  ASSERT_TRUE(sd.Start());
  ASSERT_TRUE(sd.Device().StartThread());
  ASSERT_TRUE(EventRecorder::WaitFor([&] { return sd.Device().runState == RunState::NotStarted; }, 20s));
  // The thread is stopped before the log is read, so none of its lines can still be on the way.
  ASSERT_TRUE(sd.Device().StopThread());
  const std::string log = Log();
  EXPECT_NE(log.find("fault word 0x00000010"), std::string::npos) << log;
  EXPECT_NE(log.find("Device is shutdown!"), std::string::npos) << log;
}

TEST_F(DeviceLogLines, LastReconnectAttemptSaysTheDeviceIsGivenUp) {
  SimDevice sd;
  ASSERT_TRUE(sd.Start());
  // Unplugging before the thread starts means that it never meets a working device and goes
  // through its reconnect attempts.
  sd.Frame().Unplug();
  ASSERT_TRUE(sd.Device().StartThread());
  ASSERT_TRUE(EventRecorder::WaitFor([&] { return sd.Device().runState == RunState::NotStarted; }, 20s));
  ASSERT_TRUE(sd.Device().StopThread());
  const std::string log = Log();
  const size_t last = log.find("Try reconnecting to the device(10)!");
  ASSERT_NE(last, std::string::npos) << log;
  const size_t givenUp = log.find("the device is given up!");
  ASSERT_NE(givenUp, std::string::npos) << log;
  // Both lines being present is not enough: the device may be given up only after the tenth
  // attempt is logged.
  EXPECT_GT(givenUp, last);
}

}  // namespace
}  // namespace nuvix::test
