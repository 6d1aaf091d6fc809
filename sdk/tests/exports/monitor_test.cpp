// touchlink-monitor against a scripted service: its lines and its exit status.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "result_text.h"  // of sdk/examples
#include "sdk/tests/run_program.h"
#include "sdk/tests/scripted_service.h"
#include "tools/testsupport/temp_folder.h"
#include "tools/testsupport/wait_until.h"

namespace {

using touchlink_test::Bytes;
using touchlink_test::ReplyMessage;
using touchlink_test::Request;
using touchlink_test::RunProgram;
using touchlink_test::ScriptedService;

// Builds the record the monitor prints from: 85 fixed bytes, then the path in two-byte units.
// Exactly 15 bytes are copied from serial, without a terminator, so a shorter string must not be
// passed.
Bytes DeviceRecord(uint32_t id, const char* serial, const std::u16string& path) {
  Bytes r(85, 0);
  nuvix::StoreU32(&r[0], id);
  std::memcpy(&r[4], serial, 15);
  nuvix::StoreU32(&r[52], 2048);
  nuvix::StoreU32(&r[56], 1024);
  r[64] = 4;
  r[65] = 2;
  // The stated length includes the closing zero, which the loop below appends as well; the two
  // have to agree.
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
  // Ties the printed fields to the record: run is byte 64, state is byte 65, and the frame size
  // comes from the values stored at 52 and 56.
  EXPECT_EQ(out, "device 0 ZSIM00000000001 run=4 state=2 status=0 frame=2048x1024 \\\\?\\sim#frame0\n");
}

TEST_F(MonitorTest, GetConfigWritesTheWholeRecordAndFailuresGiveTheirCode) {
  Bytes config(15728);
  // A pattern that changes from byte to byte, so that shifted or missing data would not compare
  // equal.
  for (size_t i = 0; i < config.size(); ++i) config[i] = uint8_t(i * 3);
  service_.SetHandler([&](const Request& r) -> std::optional<Bytes> {
    if (r.command == 61) return ReplyMessage(61, 0, config);
    // Everything except reading the configuration fails with 11, which the record command below
    // runs into.
    return ReplyMessage(r.command, 11);
  });
  nuvix::test::TempFolder dir("monitor");
  const std::string file = dir.Path() + "/config.bin";
  std::string out, err;
  ASSERT_EQ(RunProgram({TOUCHLINK_MONITOR, "--service", Service(), "get-config", "0", file}, &out, &err), 0)
      << err;
  std::string written;
  // The file is fetched through cat into a string, which keeps zero bytes, so the comparison
  // covers the full 15728 bytes.
  ASSERT_EQ(RunProgram({"cat", file}, &written), 0);
  EXPECT_EQ(Bytes(written.begin(), written.end()), config);

  // The monitor exits with the code the library returned, here the service's 11, and names the
  // function and the meaning on stderr. A mistake on the command line exits 1 instead, as the
  // settings call shows.
  EXPECT_EQ(RunProgram({TOUCHLINK_MONITOR, "--service", Service(), "record", "3", "0"}, &out, &err), 11);
  EXPECT_EQ(err, "touchlink-monitor: StartTouchDeviceRecord failed: 11 (no device with that identifier)\n");
  EXPECT_EQ(RunProgram({TOUCHLINK_MONITOR, "--service", Service(), "settings", "x"}, &out, &err), 1);
}

// A file that cannot be opened gives an empty string and no error, so callers have to check that
// they found something.
std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(NUVIX_SOURCE_DIR) + "/" + relative);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The numbers a pattern's first group captures in a text.
std::set<int> Codes(const std::string& text, const std::string& pattern) {
  // Repeated numbers collapse into one. The pattern's first group must match digits only, because
  // std::stoi throws on text that is not a number.
  std::set<int> out;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    out.insert(std::stoi((*it)[1]));
  return out;
}

TEST(MonitorResultTexts, EveryCodeTheLibraryReturnsIsInTheHeaderWithAText) {
  const std::string header = ReadSource("sdk/include/TouchLinkV7.h");
  const std::set<int> own = Codes(header, R"(#define SDK_ERR_\w+\s+(\d+))");
  const std::set<int> statuses = Codes(header, R"(\bSDK_ST_\w+\s*=\s*(\d+))");
  EXPECT_EQ(own, (std::set<int>{2, 3, 4, 5, 8, 12, 13, 14}));
  // The service's status codes, which the functions return unchanged.
  const std::set<int> service = Codes(ReadSource("common/sdk_status.h"), R"(SDK_ST_\w+\s*=\s*(\d+);)");
  // Without this, two texts in which nothing matched would compare equal and the test would pass
  // without checking anything.
  ASSERT_FALSE(service.empty());
  EXPECT_EQ(statuses, service);
  for (const std::set<int>* codes : {&own, &statuses}) {
    for (int code : *codes) EXPECT_NE(touchlink_monitor::KnownResultText(code), nullptr) << code;
  }
  // 7 is in neither set, so the lookup finds nothing and the printed text falls back to a general
  // one.
  EXPECT_EQ(touchlink_monitor::KnownResultText(7), nullptr);
  EXPECT_STREQ(touchlink_monitor::ResultText(7), "unknown result code");
}

TEST(Monitor, TheCommandLineIsReadBeforeAnythingConnects) {
  // Nobody answers the hellos: a monitor that connected first would wait and exit 5.
  touchlink_test::ScriptedService silent;
  silent.AcceptHellos(false);
  const std::string service = "127.0.0.1:" + std::to_string(silent.Port());
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* said;  // in stdout for status 0, else in stderr
  };
  // Each row gives the arguments, the exit status and a piece of the expected text. The two port
  // ranges differ: the service's own port may go up to 65535, while the TUIO and flash ports stop
  // at 32767, so 40000 is refused there.
  const Case cases[] = {
      {{"--help"}, 0, "usage: touchlink-monitor [--service ADDR:PORT] COMMAND"},
      {{"--service", service, "watch", "--help"}, 0, "  watch [--seconds N]"},
      {{"--service", "localhost:7550", "list"}, 1, "bad address 'localhost' in 'localhost:7550'"},
      {{"--service", "127.0.0.1:75500", "list"}, 1, "bad port '75500' in '127.0.0.1:75500' (1..65535)"},
      {{"--service", "127.0.0.1", "list"}, 1, "'127.0.0.1' is not ADDR:PORT"},
      {{"--service"}, 1, "--service takes ADDR:PORT"},
      {{"--service", service}, 1, "no command given"},
      {{"--service", service, "--verbose", "list"}, 1, "unknown option '--verbose'"},
      {{"--service", service, "lst"}, 1, "unknown command 'lst'"},
      {{"--service", service, "list", "extra"}, 1, "unexpected argument 'extra'"},
      {{"--service", service, "watch", "--seconds", "soon"}, 1, "'soon' is not a number of seconds"},
      {{"--service", service, "settings", "x"}, 1, "'x' is not a device ID"},
      {{"--service", service, "settings", "0", "--hid", "maybe"}, 1, "--hid takes on or off, not 'maybe'"},
      {{"--service", service, "settings", "0", "--tuio", "10.0.0.300:3333"},
       1,
       "--tuio: bad address '10.0.0.300'"},
      {{"--service", service, "settings", "0", "--flash", "40000"}, 1, "--flash: bad port '40000'"},
      {{"--service", service, "record", "0"}, 1, "record takes ID SECONDS"},
      {{"--service", service, "set-config", "0", "/nonexistent/config.bin"},
       1,
       "cannot read /nonexistent/config.bin"},
      {{"--service", service, "set-config", "0", "/etc"}, 1, "cannot read /etc: is a folder, not a file"},
      {{"--service", service, "upload-ksp", "0", "/etc"}, 1, "cannot read /etc: is a folder, not a file"},
      {{"--service", service, "upload-ksp", "0", "/dev/zero"},
       1,
       "cannot read /dev/zero: not a regular file"},
      {{"--service", service, "settings", "0", "--tuio", "10.0.0.1:40000"},
       1,
       "--tuio: bad port '40000' in '10.0.0.1:40000' (1..32767)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {TOUCHLINK_MONITOR};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string out, err;
    EXPECT_EQ(RunProgram(argv, &out, &err), c.status) << c.said << "\n" << err;
    // The text is searched for, not compared whole, so a message may say more around it. On an
    // error stdout has to stay empty, which keeps messages out of piped output.
    EXPECT_NE((c.status == 0 ? out : err).find(c.said), std::string::npos) << out << err;
    if (c.status != 0) {
      EXPECT_TRUE(out.empty()) << out;
    }
  }
  // Checked after all the cases, so a single datagram from any of them fails the test.
  EXPECT_EQ(silent.ReceivedCount(), 0u) << "no hello was sent";
}

// The event of device 0 plugged in.
Bytes DeviceAddedEvent() {
  // The event is its code, 0x34, directly followed by a device record.
  Bytes added = {0x34};
  const Bytes d = DeviceRecord(0, "ZSIM00000000001", u"\\\\?\\sim#frame0");
  added.insert(added.end(), d.begin(), d.end());
  return added;
}

// Starts watch against the service and plugs in a device until the monitor prints it: it is
// then connected and watching.
void StartWatching(ScriptedService& service, touchlink_test::RunningProgram& monitor) {
  ASSERT_TRUE(monitor.Start(
      {TOUCHLINK_MONITOR, "--service", "127.0.0.1:" + std::to_string(service.Port()), "watch"}));
  // Wait until the service has heard from the monitor before sending it events.
  ASSERT_TRUE(service.WaitFor([](const Bytes& d) { return d.size() == 136 && d[0] == 5; }, 0, 10000));
  const Bytes added = DeviceAddedEvent();
  // The event is repeated because the monitor may not yet be watching when the first one arrives;
  // one printed line is enough to go on.
  ASSERT_TRUE(nuvix::test::WaitUntil([&] {
    service.SendEvent(added);
    return monitor.WaitForOutput("added device 0 ZSIM00000000001", std::chrono::milliseconds(100));
  })) << monitor.Output();
}

TEST(Monitor, WatchSaysGoodbyeOnAStopSignal) {
  // Each signal gets a new service and a new process, since the monitor has ended after the first.
  // The trace names the signal in a failure.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    ScriptedService service;
    touchlink_test::RunningProgram monitor;
    // An ASSERT inside StartWatching leaves only that function; this wrapper stops the test as
    // well, rather than signalling a monitor that never started.
    ASSERT_NO_FATAL_FAILURE(StartWatching(service, monitor));
    // Noted before the signal, so that a goodbye sent at once still falls in the range searched.
    const size_t from = service.ReceivedCount();
    monitor.Signal(sig);
    // The goodbye is three bytes ending in the slot the service gave this client, so the slot is
    // needed to recognise it.
    const uint8_t slot = service.Slot();
    EXPECT_TRUE(service.WaitFor(
        [slot](const Bytes& b) {
          return b == Bytes{6, 0, slot};
        },
        from, 10000))
        << "no goodbye";
    EXPECT_EQ(monitor.Wait(), 0);
  }
}

// watch | head: once the reader is gone, the next line fails to write and watch ends with
// a goodbye, as on SIGTERM, not killed by SIGPIPE.
TEST(Monitor, WatchSaysGoodbyeWhenItsReaderGoes) {
  ScriptedService service;
  touchlink_test::RunningProgram monitor;
  ASSERT_NO_FATAL_FAILURE(StartWatching(service, monitor));
  const Bytes added = DeviceAddedEvent();
  const size_t from = service.ReceivedCount();
  monitor.CloseOutput();
  const uint8_t slot = service.Slot();
  // Each event is a line to write; the first after the close fails.
  EXPECT_TRUE(nuvix::test::WaitUntil([&] {
    service.SendEvent(added);
    return service.WaitFor([slot](const Bytes& b) { return b == Bytes{6, 0, slot}; }, from, 100).has_value();
  })) << "no goodbye";
  EXPECT_EQ(monitor.Wait(), 0) << "ended by a signal (-1) or with an error";
}

TEST(Monitor, NoServiceGivesNotConnected) {
  std::string out, err;
  // A port nobody listens on: the hellos go unanswered.
  touchlink_test::ScriptedService silent;
  silent.AcceptHellos(false);
  // The exit status is 5, and stderr has to say in words that there was no service.
  EXPECT_EQ(RunProgram({TOUCHLINK_MONITOR, "--service", "127.0.0.1:" + std::to_string(silent.Port()), "list"},
                       &out, &err),
            5);
  EXPECT_NE(err.find("no service"), std::string::npos) << err;
}

}  // namespace
