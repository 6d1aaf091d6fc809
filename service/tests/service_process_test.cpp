// The NuvixServiceV7 binary on a simulated frame: discovery, the mode switch, device
// records, stop by signal, single instance and restart after a crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/utf16.h"
#include "sim/frame/sim_frame.h"
#include "tools/testsupport/service_process.h"
#include "tools/testsupport/temp_folder.h"
#include "tools/testsupport/wait_until.h"

extern char** environ;

namespace nuvix {
namespace {

using namespace std::chrono_literals;

const std::string kBinary = std::string(NUVIX_BINARY_DIR) + "/service/NuvixServiceV7";

const std::string kFramesim = std::string(NUVIX_BINARY_DIR) + "/sim/framesim";

// How long a signalled process may take to end before the test gives up on it: a limit
// against a hang, not a measure of speed (a loaded machine may take seconds).
constexpr auto kExitLimit = 10s;

// framesim as a child process; killed at the end of the test when still running.
class Process {
 public:
  Process() = default;
  ~Process() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  bool Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view v(*e);
      bool replaced = false;
      for (const auto& x : extraEnv) replaced |= v.starts_with(x.substr(0, x.find('=') + 1));
      if (!replaced) env.emplace_back(v);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& x : env) envp.push_back(x.data());
    envp.push_back(nullptr);
    std::vector<std::string> a = args;
    std::vector<char*> argv;
    for (auto& x : a) argv.push_back(x.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    if (rc != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
  }
  // Only a child that is still ours: kill() with -1 or 0 would reach other processes.
  void Signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
  }
  // The exit status (or 128 + signal); -1 when it has not ended within the time.
  int Wait(std::chrono::milliseconds limit = 10s) {
    if (pid_ <= 0) return lastStatus_;
    const bool ended = test::WaitUntil(
        [&] {
          int st = 0;
          if (waitpid(pid_, &st, WNOHANG) != pid_) return false;
          pid_ = -1;
          lastStatus_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
          return true;
        },
        limit, 1ms);
    return ended ? lastStatus_ : -1;
  }

 private:
  pid_t pid_ = -1;
  int lastStatus_ = -1;
};

class ServiceProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kBinary.c_str(), X_OK) != 0) GTEST_SKIP() << kBinary << " is not built";
    ASSERT_TRUE(tmp_.Valid());
    for (const char* sub : {"/sim", "/docs", "/run"}) std::filesystem::create_directories(dir_ + sub);
  }

  test::ServiceOptions Options() const {
    test::ServiceOptions o;
    o.docs = dir_ + "/docs";
    o.runDir = dir_ + "/run";
    o.simDir = dir_ + "/sim";
    return o;
  }
  bool Spawn(test::ServiceProcess& p) { return p.Start(Options()); }
  bool SpawnFramesim(Process& p, const std::string& mode) {
    return p.Spawn({kFramesim, "--dir", dir_ + "/sim", "--mode", mode}, {});
  }
  // Whether a socket whose name starts with prefix lies in the sim folder.
  bool HasSocket(const std::string& prefix) const {
    for (const auto& e : std::filesystem::directory_iterator(dir_ + "/sim"))
      if (e.path().filename().string().starts_with(prefix) && e.path().extension() == ".sock") return true;
    return false;
  }
  // Polls the folder until the socket's presence is `present`.
  bool WaitForSocket(const std::string& prefix, bool present, std::chrono::milliseconds limit = 10s) const {
    return test::WaitUntil([&] { return HasSocket(prefix) == present; }, limit, 1ms);
  }

  std::string Log() const {
    std::ifstream in(dir_ + "/docs/NuvixV7/ServiceLog.txt", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Utf16ToUtf8(ReadUtf16Le(bytes, false));
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // Waits until the log holds `what` at least `times` times.
  bool WaitForLog(const std::string& what, size_t times = 1, std::chrono::milliseconds limit = 10s) const {
    return test::WaitUntil([&] { return Count(Log(), what) >= times; }, limit);
  }

  sim::SimFrameOptions FrameOptions(sim::SimMode mode) const {
    sim::SimFrameOptions o;
    o.dir = dir_ + "/sim";
    o.mode = mode;
    return o;
  }

  test::TempFolder tmp_{"svcproc"};
  std::string dir_ = tmp_.Path();
};

// Socket name prefixes of the simulated frame's interfaces (vendor E1F0): the HID-only
// control interface (product C021) and the bulk interface of bulk mode (product C020).
const std::string kHidOnlySocket = "h_e1f0_c021_00_";
const std::string kBulkSocket = "u_e1f0_c020_01_";

TEST_F(ServiceProcessTest, HidOnlyFrameIsSwitchedToBulkAndBecomesADeviceUntilUnpluggedAndStopped) {
  if (access(kFramesim.c_str(), X_OK) != 0) GTEST_SKIP() << kFramesim << " is not built";
  test::ServiceProcess service;
  ASSERT_TRUE(Spawn(service));
  ASSERT_TRUE(WaitForLog("System control thread startup!"));

  // The HID-only interface arrives; the service answers with the switch to bulk mode (at
  // least 100 ms later: the in-process test measures that on the frame's packet log), and
  // the frame leaves the bus to come back in bulk mode.
  Process frame;
  ASSERT_TRUE(SpawnFramesim(frame, "hid-only"));
  ASSERT_TRUE(WaitForSocket(kHidOnlySocket, true));
  ASSERT_TRUE(WaitForSocket(kHidOnlySocket, false));
  ASSERT_TRUE(WaitForSocket(kBulkSocket, true));
  // The service logs the bulk arrival after it added the device: wait for that line itself.
  ASSERT_TRUE(WaitForLog("Device is Added!"));
  ASSERT_TRUE(WaitForLog("Bulk Device plug in:"));
  std::string log = Log();
  EXPECT_EQ(Count(log, "Hid Device plug in:\\\\?\\hid#vid_e1f0&pid_c021&mi_00#"), 1u);
  EXPECT_EQ(Count(log, "Try switch device to BULK mode!"), 1u);
  EXPECT_EQ(Count(log, "Bulk Device plug in:\\\\?\\usb#vid_e1f0&pid_c020&mi_01#"), 1u);
  EXPECT_EQ(Count(log, "CTRL device path is:\\\\?\\hid#vid_e1f0&pid_c020&mi_00#"), 1u);
  EXPECT_EQ(Count(log, "[E]"), 0u);

  // Unplugged (framesim ends and takes its sockets away): the device goes.
  frame.Signal(SIGTERM);
  EXPECT_EQ(frame.Wait(kExitLimit), 0);
  ASSERT_TRUE(WaitForLog("Device is Removed!"));
  EXPECT_TRUE(WaitForLog("Bulk Device plug out:\\\\?\\usb#vid_e1f0&pid_c020&mi_01#"));

  // Plugged in again, in bulk mode this time.
  Process again;
  ASSERT_TRUE(SpawnFramesim(again, "bulk"));
  ASSERT_TRUE(WaitForLog("Device is Added!", 2));

  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(kExitLimit), 0);
  log = Log();
  EXPECT_EQ(Count(log, "SDK HEARTBEAT Thread is shutdown!"), 1u);
  EXPECT_EQ(Count(log, "System control thread shutdown!"), 1u);

  // Switched back as the applied configuration's report protocol says: the simulated
  // frame stores protocol 1, so mode 0 (HID only) once the device thread has read it; a
  // device whose configuration was never read keeps its mode.
  if (Count(log, "Get DeviceInfo finished!") > 0) {
    EXPECT_TRUE(WaitForSocket(kHidOnlySocket, true, 10s));
  } else {
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(HasSocket(kBulkSocket));
    EXPECT_FALSE(HasSocket(kHidOnlySocket));
  }
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(kExitLimit), 0);
}

TEST_F(ServiceProcessTest, OnlyOneInstanceRunsAndAKilledServiceCanStartAgain) {
  test::ServiceProcess first;
  ASSERT_TRUE(Spawn(first));
  ASSERT_TRUE(WaitForLog("System control thread startup!"));

  // Refused at once: it ends while the first still holds the mark, instead of waiting for it.
  test::ServiceProcess second;
  ASSERT_TRUE(Spawn(second));
  int status = second.Wait(kExitLimit);
  EXPECT_NE(status, 0);
  EXPECT_NE(status, -1);
  EXPECT_EQ(first.Wait(0ms), -1) << "the first instance is still running";
  EXPECT_EQ(Count(Log(), "System Startup"), 1u);  // the second one never started the service

  // Four starts at the same moment: the test and the take of the mark are one step, so
  // exactly one of them keeps running.
  {
    std::vector<std::unique_ptr<test::ServiceProcess>> racers;
    first.Signal(SIGTERM);
    ASSERT_EQ(first.Wait(kExitLimit), 0);
    for (int i = 0; i < 4; ++i) {
      racers.push_back(std::make_unique<test::ServiceProcess>());
      ASSERT_TRUE(Spawn(*racers.back()));
    }
    // Waits for the three that end, then for the one that runs to have started the service.
    std::vector<int> status(racers.size(), -1);
    int ended = 0;
    test::WaitUntil(
        [&] {
          for (size_t i = 0; i < racers.size(); ++i) {
            if (status[i] == -1 && (status[i] = racers[i]->Wait(0ms)) != -1) ++ended;
          }
          return ended >= 3;
        },
        10s, 1ms);
    EXPECT_TRUE(WaitForLog("System control thread startup!", 2));
    int running = 0, refused = 0;
    for (size_t i = 0; i < racers.size(); ++i) {
      if (status[i] == -1) status[i] = racers[i]->Wait(0ms);
      if (status[i] == -1) ++running;
      if (status[i] == 1) ++refused;
    }
    EXPECT_EQ(running, 1);
    EXPECT_EQ(refused, 3);
    for (auto& r : racers) r->Signal(SIGKILL);  // a crash: the mark must not stay taken
    for (auto& r : racers) r->Wait(kExitLimit);
  }

  test::ServiceProcess third;
  ASSERT_TRUE(Spawn(third));
  ASSERT_TRUE(WaitForLog("System control thread startup!", 3));
  third.Signal(SIGINT);
  EXPECT_EQ(third.Wait(kExitLimit), 0);
  EXPECT_EQ(Count(Log(), "SDK HEARTBEAT Thread is shutdown!"), 2u);  // the first and this one
}

TEST_F(ServiceProcessTest, FramePresentAtStartIsQueuedAndBadOptionsAreRefused) {
  sim::SimFrame frame(FrameOptions(sim::SimMode::Bulk));
  std::string why;
  ASSERT_TRUE(frame.Start(&why)) << why;
  test::ServiceProcess service;
  ASSERT_TRUE(Spawn(service));
  // "Bulk Device plug in:" follows "Device is Added!" in the log: wait for the line counted.
  const std::string plugIn = "Bulk Device plug in:" + Utf16ToUtf8(frame.BulkPath());
  ASSERT_TRUE(WaitForLog(plugIn));
  ASSERT_TRUE(WaitForLog("Device is Added!"));
  EXPECT_EQ(Count(Log(), plugIn), 1u);
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(kExitLimit), 0);

  for (const char* bad : {"--backend=usb", "--frobnicate"}) {
    test::ServiceOptions o = Options();
    o.simDir.clear();
    o.args = {bad};
    test::ServiceProcess refused;
    ASSERT_TRUE(refused.Start(o));
    EXPECT_EQ(refused.Wait(kExitLimit), 2) << bad;
  }
}

}  // namespace
}  // namespace nuvix
