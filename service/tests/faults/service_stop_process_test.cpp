// Stopping the service binary while something holds it up: a frame that answers its
// HardwareData slowly, and a reader of standard error that has stopped reading.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/le_bytes.h"
#include "service/device/device_protocol.h"
#include "service/tests/faults/service_child.h"
#include "sim/frame/sim_frame.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

class ServiceStop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(test::ServiceBinaryPath().c_str(), X_OK) != 0) GTEST_SKIP() << "the service is not built";
    ASSERT_TRUE(tmp_.Valid());
    for (const char* sub : {"/sim", "/docs/NuvixV7", "/run"}) fs::create_directories(dir_ + sub);
    // A port of its own: a panel or client of another test looking for the default port must
    // not reach this service and act on its frames.
    const uint16_t port = test::FreeUdpPort();
    ASSERT_NE(port, 0);
    std::ofstream(dir_ + "/docs/NuvixV7/ServiceConfig.ini") << "<SDK Port=\"" << port << "\" />\n";
  }
  test::ServiceOptions Options() const {
    test::ServiceOptions o;
    o.docs = dir_ + "/docs";
    o.runDir = dir_ + "/run";
    o.simDir = dir_ + "/sim";
    o.stderrPath = dir_ + "/stderr.txt";
    return o;
  }
  std::string Log() const { return test::ReadServiceLog(dir_ + "/docs/NuvixV7"); }
  bool LogHas(const std::string& what) const { return Log().find(what) != std::string::npos; }

  test::TempFolder tmp_{"stop"};
  std::string dir_ = tmp_.Path();
};

// Frames whose every HardwareData chunk comes 900 ms late (within the 1 s chunk time-out)
// hold identification for many seconds; a stop in the middle ends the transfers at their
// next chunk, all at once, and still switches every frame back to HID-only mode.
TEST_F(ServiceStop, StopDuringSlowHardwareDataReadsEndsWithinAChunk) {
  constexpr uint32_t kBlobBytes = 16 * 64 * 1024;  // sixteen chunks: about 15 s in all
  std::vector<uint8_t> blob(kBlobBytes, 0x5A);
  StoreU32(&blob[2], kBlobBytes);
  std::string why;
  auto rule = sim::ParseFaultRule("delay:cmd=0xb2,step=read-chunk,param=900", &why);
  ASSERT_TRUE(rule) << why;
  std::vector<std::unique_ptr<sim::SimFrame>> frames;
  for (const char* serial : {"ZSIM00000000001", "ZSIM00000000002", "ZSIM00000000003"}) {
    sim::SimFrameOptions o;
    o.dir = dir_ + "/sim";
    o.mode = sim::SimMode::Bulk;
    o.identity.serial = serial;
    o.hardwareData = blob;
    o.faults.push_back(*rule);
    frames.push_back(std::make_unique<sim::SimFrame>(o));
    ASSERT_TRUE(frames.back()->Start(&why)) << why;
  }

  test::ServiceProcess service;
  ASSERT_TRUE(service.Start(Options()));
  // Chunks of the blob asked for after the first: the read is under way.
  auto chunksAsked = [](sim::SimFrame& frame) {
    const auto packets = frame.Firmware().Packets();
    return std::count_if(packets.begin(), packets.end(), [](const sim::SimPacket& p) {
      return p.command == DC_HARDWARE_DATA && p.step == sim::SimStep::ReadChunk &&
             (p.argument & 0xFFFF) >= 1 && (p.argument >> 16) == 0;
    });
  };
  for (auto& f : frames) ASSERT_TRUE(test::WaitUntil([&] { return chunksAsked(*f) >= 1; }, 30s)) << Log();

  std::vector<long> asked;
  for (auto& f : frames) asked.push_back(chunksAsked(*f));
  const auto stopAt = Clock::now();
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(60s), 0);
  const auto took = Clock::now() - stopAt;
  EXPECT_LT(took, 3s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n"
                      << Log();

  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(chunksAsked(*frames[i]), asked[i] + 1);  // at most the chunk under way when the stop came
    // The frame stores report protocol 1: switched back to HID-only mode at the stop.
    EXPECT_TRUE(frames[i]->WaitForMode(sim::SimMode::HidOnly, 5000));
  }
  const std::string log = Log();
  EXPECT_NE(log.find("System control thread shutdown!"), std::string::npos) << log;
  EXPECT_EQ(log.find("Restart Device"), std::string::npos) << log;
}

// With --foreground every log line is copied to standard error; a pipe nobody reads must
// not hold the threads that log, nor the stop.
TEST_F(ServiceStop, StalledStandardErrorDoesNotHoldTheStop) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Fill the pipe, then make it blocking again, as a reader that stopped leaves it.
  ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  const std::string chunk(4096, 'x');
  while (write(fds[1], chunk.data(), chunk.size()) > 0) {
  }
  while (write(fds[1], "x", 1) > 0) {
  }
  ASSERT_EQ(fcntl(fds[1], F_SETFL, 0), 0);

  test::ServiceOptions o = Options();
  o.args = {"--foreground"};
  o.stderrFd = fds[1];
  test::ServiceProcess service;
  ASSERT_TRUE(service.Start(o));
  close(fds[1]);
  ASSERT_TRUE(test::WaitUntil([&] { return LogHas("System control thread startup!"); })) << Log();
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(20s), 0);
  EXPECT_TRUE(LogHas("System control thread shutdown!")) << Log();
  close(fds[0]);
}

}  // namespace
}  // namespace nuvix
