// touchlink-monitor as a new user runs it: NuvixServiceV7 on a sim folder of its own, framesim
// playing the "hold" scene, and the monitor listing, watching, reading the configuration,
// changing outputs, uploading a scan pattern and recording.
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/kd_file.h"
#include "sdk/tests/run_program.h"
#include "tools/testsupport/framesim_process.h"
#include "tools/testsupport/service_process.h"
#include "tools/testsupport/temp_folder.h"
#include "tools/testsupport/wait_until.h"

namespace {

using namespace std::chrono_literals;
using touchlink_test::RunProgram;

// Every wait for the simulated frame pairs this serial with "state=2", so a listed device that
// lacks either text is polled again.
constexpr char kSerial[] = "ZSIM00000000001";

// A file that cannot be opened gives an empty vector and no error, so callers check for emptiness
// or for a failed parse.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Line ends are dropped and a final newline adds no empty entry: "a\nb\n" gives two lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Each test gets a fresh fixture. Members are destroyed in reverse order, the frame first, then
// the service, then the folder, so the declaration order keeps the folder in place while the
// processes are taken down.
class MonitorEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked before anything is started; a skip here also keeps the test body from running.
    if (::access(test_monitor_, X_OK) != 0 || ::access(nuvix::test::FramesimPath().c_str(), X_OK) != 0)
      GTEST_SKIP() << "touchlink-monitor or framesim is not built";
    port_ = nuvix::test::FreeUdpPort();
    ASSERT_NE(port_, 0);
    ASSERT_TRUE(service_.Start(root_.Path(), port_));
    // The monitor must not run before the service listens, so setup ends only once this log line
    // is seen.
    ASSERT_TRUE(service_.WaitForStderr("SDK listen thread startup!"));
  }

  std::string Sim() const { return root_.Path() + "/sim"; }
  bool StartFrame() { return frame_.Start({nuvix::test::FramesimPath(), "--dir", Sim(), "--scene", "hold"}); }
  // Puts the service address ahead of the caller's arguments, so a test names only the subcommand.
  // The result is RunProgram's, which is 0 for success.
  int Monitor(const std::vector<std::string>& args, std::string* out) const {
    std::vector<std::string> argv = {test_monitor_, "--service", "127.0.0.1:" + std::to_string(port_)};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, out);
  }
  // The device line of `list` once it holds every piece of text, up to 60 s.
  std::string WaitForDevice(const std::vector<std::string>& texts) const {
    std::string last, found;
    const bool listed = nuvix::test::WaitUntil(
        [&] {
          std::string out;
          // A failed run counts as "not yet" and is tried again; its output does not reach the
          // failure message.
          if (Monitor({"list"}, &out) != 0) return false;
          for (const std::string& line : Lines(out)) {
            // rfind with position 0 matches only at the start of the line, so it is a prefix test.
            // Every text must then occur somewhere in that same line.
            bool all = line.rfind("device ", 0) == 0;
            for (const std::string& t : texts) all = all && line.find(t) != std::string::npos;
            if (all) {
              found = line;
              return true;
            }
          }
          last = out;
          return false;
        },
        60s, 200ms);
    if (listed) return found;
    // This marks the test failed but does not stop it. Callers compare the result with "" to
    // decide whether to go on.
    ADD_FAILURE() << "no device line with the texts; last list:\n" << last;
    return {};
  }

  const char* test_monitor_ = TOUCHLINK_MONITOR;
  nuvix::test::TempFolder root_{"touchlink-monitor-e2e"};
  nuvix::test::ServiceProcess service_;
  nuvix::test::FramesimProcess frame_;
  uint16_t port_ = 0;
};

TEST_F(MonitorEndToEnd, ListWatchAndTheConfiguration) {
  // The watcher is connected before the frame comes, so it sees the scene from its start.
  std::string watched;
  // The thread writes this and the output string; both are read only after join, so they need no
  // lock. The -1 cannot pass for a successful run.
  int watchRc = -1;
  std::thread watcher([&] { watchRc = Monitor({"watch", "--seconds", "15"}, &watched); });
  ASSERT_TRUE(service_.WaitForStderr("SDK client(touchlink-monitor) connect to the server"));
  ASSERT_TRUE(StartFrame());
  watcher.join();
  EXPECT_EQ(watchRc, 0) << watched;

  // One finger: one down, moves, one up, all with one identifier.
  std::vector<std::vector<std::string>> touches;
  // Only lines whose first word is "touch" are kept, so whatever else the watch prints does not
  // disturb the counts.
  for (const std::string& line : Lines(watched)) {
    std::istringstream in(line);
    std::vector<std::string> words{std::istream_iterator<std::string>(in),
                                   std::istream_iterator<std::string>()};
    if (!words.empty() && words[0] == "touch") touches.push_back(words);
  }
  ASSERT_GE(touches.size(), 3u) << watched;
  std::set<std::string> ids;
  int downs = 0, moves = 0, ups = 0;
  for (const auto& t : touches) {
    // Checked before indexing: word 2 is the identifier and word 3 the event.
    ASSERT_EQ(t.size(), 6u);
    ids.insert(t[2]);
    downs += t[3] == "down";
    moves += t[3] == "move";
    ups += t[3] == "up";
  }
  EXPECT_EQ(ids.size(), 1u) << watched;
  EXPECT_EQ(downs, 1) << watched;
  EXPECT_GE(moves, 1) << watched;
  EXPECT_EQ(ups, 1) << watched;
  // The counts alone would accept any order, so the first and last events are checked too.
  EXPECT_EQ(touches.front()[3], "down");
  EXPECT_EQ(touches.back()[3], "up");

  EXPECT_NE(WaitForDevice({kSerial, "state=2"}), "");

  // The configuration comes back by transfer: the whole record.
  const std::string file = root_.Path() + "/config.bin";
  std::string out;
  ASSERT_EQ(Monitor({"get-config", "0", file}, &out), 0) << out;
  EXPECT_EQ(std::filesystem::file_size(file), 15728u);
}

TEST_F(MonitorEndToEnd, OutputSettingsSurviveARestartOfTheFrame) {
  ASSERT_TRUE(StartFrame());
  ASSERT_NE(WaitForDevice({kSerial, "state=2"}), "");
  std::string out;
  ASSERT_EQ(Monitor({"settings", "0", "--tuio", "127.0.0.1:3333"}, &out), 0) << out;
  EXPECT_NE(out.find("tuio=on 127.0.0.1:3333"), std::string::npos) << out;

  frame_.Stop();
  ASSERT_TRUE(StartFrame());
  ASSERT_NE(WaitForDevice({kSerial, "state=2"}), "");
  // The first call left the same tuio text in the string. Clearing it makes the next match prove
  // that the setting was read back after the restart.
  out.clear();
  ASSERT_EQ(Monitor({"settings", "0"}, &out), 0) << out;
  EXPECT_NE(out.find("tuio=on 127.0.0.1:3333"), std::string::npos) << out;
}

TEST_F(MonitorEndToEnd, AnUploadedScanPatternSetsTheFrameSizeAndGoesIntoARecording) {
  const std::string ksp = root_.Path() + "/wide.ksp";
  std::string out;
  ASSERT_EQ(
      RunProgram({std::string(NUVIX_BINARY_DIR) + "/sim/kspgen", "--emitters", "48x20", "-o", ksp}, &out), 0)
      << out;
  const std::vector<uint8_t> blob = ReadAll(ksp);
  // The recording is compared with these bytes at the end, and an empty pattern would make that
  // comparison worthless.
  ASSERT_FALSE(blob.empty());

  ASSERT_TRUE(StartFrame());
  const std::string before = WaitForDevice({kSerial, "state=2"});
  ASSERT_NE(before, "");
  const size_t at = before.find(" frame=");
  ASSERT_NE(at, std::string::npos);
  // Cuts out the whole field with its leading space: " frame=AxB state=2" gives " frame=AxB". The
  // search starts at at + 1 to pass that space, and if no space follows, substr stops at the end
  // of the line.
  const std::string oldSize = before.substr(at, before.find(' ', at + 1) - at);

  ASSERT_EQ(Monitor({"upload-ksp", "0", ksp}, &out), 0) << out;
  // After the restart the frame runs on the new pattern: another size.
  std::string after;
  nuvix::test::WaitUntil(
      [&] {
        after = WaitForDevice({kSerial, "state=2"});
        // An empty line means the inner wait has already used its 60 s and reported a failure, so
        // polling ends instead of starting over.
        return after.empty() || after.find(oldSize) == std::string::npos;
      },
      60s, 200ms);
  ASSERT_NE(after, "");
  // The result of the wait is not used, so a size that never changed is caught here.
  EXPECT_EQ(after.find(oldSize), std::string::npos) << before << "\n" << after;

  out.clear();
  ASSERT_EQ(Monitor({"record", "0", "1"}, &out), 0) << out;
  ASSERT_EQ(out.rfind("kd ", 0), 0u) << out;
  // Drops the three characters of "kd "; the loop below strips the newlines, leaving just the
  // path.
  std::string path = out.substr(3);
  while (!path.empty() && path.back() == '\n') path.pop_back();
  const std::vector<uint8_t> kd = ReadAll(path);
  const nuvix::KdFileInfo info = nuvix::ReadKdFile(kd);
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_FALSE(info.sections.empty());
  const nuvix::KdSectionInfo& s = info.sections.front();
  ASSERT_EQ(s.type, nuvix::KdSection::HardwareData);
  // The length includes two leading bytes that are skipped below. Without this check a shorter
  // section would give a reversed iterator range.
  ASSERT_GE(s.length, 2u);
  // A section at offset 100 with length 10 gives bytes 102 to 109, which must equal the uploaded
  // file exactly.
  const std::vector<uint8_t> section(kd.begin() + s.offset + 2, kd.begin() + s.offset + s.length);
  EXPECT_EQ(section, blob);
}

TEST_F(MonitorEndToEnd, AStoppedWatchLeavesTheServiceWithAGoodbye) {
  touchlink_test::RunningProgram watch;
  // Started directly and not through Monitor(), because the program must still be running when the
  // signal is sent.
  ASSERT_TRUE(watch.Start({test_monitor_, "--service", "127.0.0.1:" + std::to_string(port_), "watch"}));
  ASSERT_TRUE(service_.WaitForStderr("SDK client(touchlink-monitor) connect to the server"));
  ASSERT_TRUE(StartFrame());
  // Printed once the monitor is connected and watching.
  ASSERT_TRUE(watch.WaitForOutput("added device ")) << watch.Output();
  watch.Signal(SIGTERM);
  EXPECT_EQ(watch.Wait(), 0);
  // The goodbye, not the loss of its heartbeats five seconds on.
  EXPECT_TRUE(service_.WaitForStderr("SDK client(touchlink-monitor) disconnect from server!"))
      << service_.Stderr();
  EXPECT_EQ(service_.Stderr().find("SDK Client(touchlink-monitor) Lost"), std::string::npos);
}

}  // namespace
