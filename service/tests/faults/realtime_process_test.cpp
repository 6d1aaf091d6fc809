// --realtime: the device, frame and output threads of a frame run under SCHED_FIFO on one
// processor and no other thread of the service changes; where the system refuses, the log says so once and
// the frame is served as before.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/device_config_block.h"
#include "platform/thread_scheduling.h"
#include "service/tests/faults/service_child.h"
#include "service/tests/tuio_flash/flash_client.h"
#include "sim/frame/sim_frame.h"
#include "sim/frame/sim_output_config.h"
#include "sim/ksp/ksp_generator.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kRefusedLine[] = "Real-time scheduling refused";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The scheduling of every thread of a process.
struct ProcessSchedules {
  int threads = 0;
  int fifoAtFramePriority = 0;  // SCHED_FIFO at priority 10
  int fifoOnOneProcessor = 0;   // ...kept to one processor, the same for all of them
  int normal = 0;               // SCHED_OTHER on every processor the process has
};

ProcessSchedules ReadProcessSchedules(pid_t pid) {
  ProcessSchedules s;
  const int processors = ReadThreadSchedule(pid).processors;  // the main thread's
  int fifoProcessor = -1;
  bool sameProcessor = true;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    const ThreadSchedule t = ReadThreadSchedule(pid_t(std::atoi(e.path().filename().c_str())));
    if (t.policy < 0) continue;  // ended meanwhile
    ++s.threads;
    if (t.policy == SCHED_FIFO && t.priority == kFramePathRealtimePriority) {
      ++s.fifoAtFramePriority;
      if (t.onlyProcessor >= 0) {
        ++s.fifoOnOneProcessor;
        sameProcessor &= fifoProcessor < 0 || fifoProcessor == t.onlyProcessor;
        fifoProcessor = t.onlyProcessor;
      }
    }
    if (t.policy == SCHED_OTHER && t.priority == 0 && t.processors == processors) ++s.normal;
  }
  if (!sameProcessor) s.fifoOnOneProcessor = -1;
  return s;
}

bool RealtimeAllowedHere() {
  int result = -1;
  std::thread t([&] { result = SetCurrentThreadRealtime(kFramePathRealtimePriority); });
  t.join();
  return result == 0;
}

// A service child and a frame in bulk mode whose configuration starts a FLASH server: its
// port accepts once the device's output thread has set its outputs up, so the three
// threads of the frame path have all started by then, and the server's accept thread is
// one started by the output thread.
class RealtimeProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(test::ServiceBinaryPath().c_str(), X_OK) != 0) GTEST_SKIP() << "the service is not built";
    ASSERT_TRUE(tmp_.Valid());
    for (const char* sub : {"", "/sim", "/docs", "/run"}) {
      fs::create_directories(dir_ + sub);
      ::chmod((dir_ + sub).c_str(), 0777);  // also for a service run as another user
    }
    port_ = test::FreeTcpPort();
    ASSERT_NE(port_, 0);
  }
  void TearDown() override { frame_.reset(); }

  void StartFrame() {
    sim::SimFrameOptions f;
    f.dir = dir_ + "/sim";
    f.mode = sim::SimMode::Bulk;
    sim::KspProfile profile;
    profile.coreType = 1;
    sim::KspResult ksp = sim::GenerateKsp(profile);
    ASSERT_TRUE(ksp.ok) << ksp.error;
    f.hardwareData = ksp.blob;
    HardwareDevConfig config = sim::DefaultSimConfig();
    std::string why;
    ASSERT_TRUE(sim::ApplyOutputList("flash=" + std::to_string(port_), config, &why)) << why;
    ASSERT_GT(EncodeDeviceConfigBlock(config, f.configBlock), 0);
    frame_ = std::make_unique<sim::SimFrame>(f);
    // Sockets any user may connect to.
    const mode_t old = ::umask(0);
    const bool started = frame_->Start(&why);
    ::umask(old);
    ASSERT_TRUE(started) << why;
  }

  void Spawn(std::vector<std::string> args, std::vector<std::string> wrapper = {}) {
    test::ServiceOptions o;
    o.docs = dir_ + "/docs";
    o.runDir = dir_ + "/run";
    o.simDir = dir_ + "/sim";
    o.stderrPath = dir_ + "/stderr.txt";
    args.push_back("--virtual-hid=none");
    o.args = std::move(args);
    o.wrapper = std::move(wrapper);
    ASSERT_TRUE(service_.Start(o));
  }

  // True once the device's output thread has set up its FLASH server.
  bool OutputsUp() const {
    test::FlashClientSocket client;
    return client.Connect(port_);
  }

  std::string Log() const { return test::ReadServiceLog(dir_ + "/docs/NuvixV7"); }

  void StopService() {
    service_.Signal(SIGTERM);
    EXPECT_EQ(service_.Wait(20s), 0);
  }

  test::TempFolder tmp_{"realtime"};
  std::string dir_ = tmp_.Path();
  uint16_t port_ = 0;
  std::unique_ptr<sim::SimFrame> frame_;
  test::ServiceProcess service_;
};

TEST_F(RealtimeProcess, OnlyTheThreeFramePathThreadsOfADeviceRunUnderFifoOnOneProcessor) {
  if (!RealtimeAllowedHere()) GTEST_SKIP() << "SCHED_FIFO is not allowed to this test";
  // Without --realtime no thread changes; with it exactly the three threads of the frame,
  // on one processor, and they go with the frame.
  for (const bool realtime : {false, true}) {
    SCOPED_TRACE(realtime ? "--realtime" : "no option");
    std::vector<std::string> args;
    if (realtime) args.push_back("--realtime");
    Spawn(args);
    StartFrame();
    ASSERT_TRUE(test::WaitUntil([&] { return OutputsUp(); }, 20s)) << Log();
    const int wanted = realtime ? 3 : 0;
    // The output thread keeps to its processor once its outputs are up.
    ASSERT_TRUE(
        test::WaitUntil([&] { return ReadProcessSchedules(service_.Pid()).fifoOnOneProcessor == wanted; }));
    const ProcessSchedules s = ReadProcessSchedules(service_.Pid());
    EXPECT_EQ(s.fifoAtFramePriority, wanted);
    EXPECT_EQ(s.fifoOnOneProcessor, wanted);
    // The control, heartbeat, signal and watch threads and the FLASH accept thread at least.
    EXPECT_GT(s.threads, wanted + 3);
    EXPECT_EQ(s.normal, s.threads - wanted);
    EXPECT_EQ(Count(Log(), kRefusedLine), 0u);

    frame_->Stop();
    ASSERT_TRUE(test::WaitUntil([&] { return Count(Log(), "Device is Removed!") == 1; }, 20s)) << Log();
    // A joined thread may linger in /proc a moment after the join.
    EXPECT_TRUE(
        test::WaitUntil([&] { return ReadProcessSchedules(service_.Pid()).fifoAtFramePriority == 0; }));
    StopService();
    frame_.reset();
    fs::remove_all(dir_ + "/docs/NuvixV7");
  }
}

TEST_F(RealtimeProcess, ARefusalIsLoggedOnceAndTheFrameIsServedAsBefore) {
  // A real-time limit of 0 and, for root, another user without capabilities.
  for (const char* tool : {"/usr/bin/prlimit", "/usr/bin/setpriv"}) {
    if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is missing";
  }
  std::vector<std::string> wrapper = {"/usr/bin/prlimit", "--rtprio=0:0", "--"};
  if (::geteuid() == 0) {
    wrapper.insert(wrapper.end(),
                   {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  }
  Spawn({"--realtime"}, wrapper);
  StartFrame();
  ASSERT_TRUE(test::WaitUntil([&] { return OutputsUp(); }, 20s)) << Log();
  const std::string log = Log();
  EXPECT_EQ(Count(log, kRefusedLine), 1u) << log;
  EXPECT_NE(log.find("Real-time scheduling refused(1:"), std::string::npos) << log;  // EPERM
  const ProcessSchedules s = ReadProcessSchedules(service_.Pid());
  EXPECT_EQ(s.fifoAtFramePriority, 0);
  EXPECT_EQ(s.normal, s.threads);
  // Frames keep being read.
  const uint32_t served = frame_->Firmware().FramesServed();
  EXPECT_TRUE(test::WaitUntil([&] { return frame_->Firmware().FramesServed() >= served + 20; }));
  EXPECT_EQ(Count(Log(), kRefusedLine), 1u);
  StopService();
}

}  // namespace
}  // namespace nuvix
