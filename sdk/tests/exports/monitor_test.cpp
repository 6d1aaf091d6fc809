// touchlink-monitor against a scripted service: its lines and its exit status.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sdk/tests/run_program.h"
#include "sdk/tests/scripted_service.h"
#include "tools/testsupport/temp_folder.h"

namespace {

using touchlink_test::Bytes;
using touchlink_test::ReplyMessage;
using touchlink_test::Request;
using touchlink_test::RunProgram;
using touchlink_test::ScriptedService;

Bytes DeviceRecord(uint32_t id, const char* serial, const std::u16string& path) {
  Bytes r(85, 0);
  nuvix::StoreU32(&r[0], id);
  std::memcpy(&r[4], serial, 15);
  nuvix::StoreU32(&r[52], 2048);
  nuvix::StoreU32(&r[56], 1024);
  r[64] = 4;
  r[65] = 2;
  nuvix::StoreU32(&r[70], uint32_t(path.size() + 1));
  for (char16_t c : path + u'\0') {
    r.push_back(uint8_t(c));
    r.push_back(uint8_t(c >> 8));
  }
  return r;
}

class MonitorTest : public ::testing::Test {
 protected:
  std::string Service() const { return "127.0.0.1:" + std::to_string(service_.Port()); }
  ScriptedService service_;
};

TEST_F(MonitorTest, ListPrintsOneLinePerDevice) {
  service_.SetHandler([](const Request& r) -> std::optional<Bytes> {
    if (r.command != 1) return ReplyMessage(r.command, 9);
    Bytes list = {1};
    const Bytes d = DeviceRecord(0, "ZSIM00000000001", u"\\\\?\\sim#frame0");
    list.insert(list.end(), d.begin(), d.end());
    return ReplyMessage(1, 0, list);
  });
  std::string out;
  EXPECT_EQ(RunProgram({TOUCHLINK_MONITOR, "--service", Service(), "list"}, &out), 0) << out;
  EXPECT_EQ(out, "device 0 ZSIM00000000001 run=4 state=2 status=0 frame=2048x1024 \\\\?\\sim#frame0\n");
}

TEST_F(MonitorTest, GetConfigWritesTheWholeRecordAndFailuresGiveTheirCode) {
  Bytes config(15728);
  for (size_t i = 0; i < config.size(); ++i) config[i] = uint8_t(i * 3);
  service_.SetHandler([&](const Request& r) -> std::optional<Bytes> {
    if (r.command == 61) return ReplyMessage(61, 0, config);
    return ReplyMessage(r.command, 11);
  });
  nuvix::test::TempFolder dir("monitor");
  const std::string file = dir.Path() + "/config.bin";
  std::string out, err;
  ASSERT_EQ(RunProgram({TOUCHLINK_MONITOR, "--service", Service(), "get-config", "0", file}, &out, &err), 0)
      << err;
  std::string written;
  ASSERT_EQ(RunProgram({"cat", file}, &written), 0);
  EXPECT_EQ(Bytes(written.begin(), written.end()), config);

  EXPECT_EQ(RunProgram({TOUCHLINK_MONITOR, "--service", Service(), "record", "3", "0"}, &out, &err), 11);
  EXPECT_EQ(RunProgram({TOUCHLINK_MONITOR, "--service", Service(), "settings", "x"}, &out, &err), 1);
}

TEST(Monitor, NoServiceGivesNotConnected) {
  std::string out, err;
  // A port nobody listens on: the hellos go unanswered.
  touchlink_test::ScriptedService silent;
  silent.AcceptHellos(false);
  EXPECT_EQ(RunProgram({TOUCHLINK_MONITOR, "--service", "127.0.0.1:" + std::to_string(silent.Port()), "list"},
                       &out, &err),
            5);
  EXPECT_NE(err.find("no service"), std::string::npos) << err;
}

}  // namespace
